// Jumps: 'L' goes to a line number, 'S' and 'G' set and use ten bookmarks.
#include <cstdlib>

#include "kalotxt.h"

namespace kalotxt {

using namespace con;

int bookmarks[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

// Asks on the key line; returns the answer in s (at most max characters), or
// nullptr after Esc, when the key line has already been restored.
char* ask(char* s, int max, const char* label) {
    keyline_prompt(label, Colors::highlight);
    s[0] = static_cast<char>(max);
    char* answer = _cgets(s);
    if (!answer) restore_keyline();
    return answer;
}

} // namespace

int goto_line(int line) {
    char s[8];
    const char* answer = ask(s, 5, "Line \x1a ");
    if (!answer) return line;

    // The whole value counts: 65536 must not come back as 0.
    long number = std::atol(answer);
    if (number == 0) {
        bell();
        number = line + 1;
    }
    if (number > tot_lines + 1 || number < 1) {
        bell();
        number = line + 1;
    }
    restore_keyline();
    return static_cast<int>(number - 1);
}

int bookmark(int cmd, int line) {
    char s[8];
    const char* answer = ask(s, 1, cmd == 0 ? "Bookmark Find (0 - 9) \x1a " : "Bookmark Set (0 - 9) \x1a ");
    if (!answer) return line;

    if (answer[0] < '0' || answer[0] > '9') {
        bell();
        restore_keyline();
        return line;
    }
    const int n = answer[0] - '0';
    if (cmd == 0) {
        if (bookmarks[n] == -1) {
            bell();
            restore_keyline();
            return line;
        }
        restore_keyline();
        return bookmarks[n];
    }
    bookmarks[n] = line;
    restore_keyline();
    return line;
}

} // namespace kalotxt
