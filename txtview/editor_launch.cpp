// Editor launch: 'E' replaces the viewer with the editor named by edit_cmd,
// every '@' standing for the viewer's file. The built-in command names a DOS
// editor that Linux systems seldom have: while the command is still that one
// and its program is not found, the user's own editor is started instead.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos.h"
#include "kalotxt.h"

namespace kalotxt {

using namespace con;

namespace {

// Splits the template at blanks (runs of blanks separate words, blanks at
// either end are ignored, tabs are part of a word) and then replaces every
// '@' inside each word with file. Splitting first keeps a file name with
// blanks in it one argument.
std::vector<std::string> expand_template(const char* tmpl, const char* file) {
    std::vector<std::string> words;
    const std::string_view t(tmpl);
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        for (; i < t.size() && t[i] != ' '; ++i) {
            if (t[i] == '@')
                word += file;
            else
                word += t[i];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Starts the program of words in place of the viewer; returns only when it
// could not be started (errno says why), or when there is no word at all.
void start(std::vector<std::string> words) {
    if (words.empty()) {
        errno = ENOENT;
        return;
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    dos::execvp(argv[0], argv.data());
}

// The user's own editor, as Linux programs find it: $VISUAL, then $EDITOR,
// then the system's choice (sensible-editor), then vi. A variable may hold
// options ("code --wait"): it is split into words at blanks like the
// template, and the file becomes one more argument. Returns only when none
// of them could be started.
void start_users_editor(const char* file) {
    const char* variables[] = {std::getenv("VISUAL"), std::getenv("EDITOR")};
    for (const char* v : variables) {
        if (v == nullptr) continue;
        // '@' for itself: the variable's words as they are.
        std::vector<std::string> words = expand_template(v, "@");
        if (words.empty()) continue;
        words.emplace_back(file);
        start(words);
    }
    for (const char* program : {"sensible-editor", "vi"}) start({program, file});
}

} // namespace

void edit() {
    if (file_r == 0) return;

    keyline_status("Loading Editor...", Colors::highlight, Colors::normal);
    flush();

    // A name that begins with '-' or '+' would be taken for an option or a
    // command by the editor: it goes in as ./name.
    const std::string arg = filename[0] == '-' || filename[0] == '+' ? std::string("./") + filename : filename;
    const char* file = arg.c_str(); // as the editor gets it, whichever starts
    start(expand_template(edit_cmd, file));
    if (errno == ENOENT && std::strcmp(edit_cmd, builtin_edit_cmd) == 0) start_users_editor(file);
    // Still here: no program word, or no program could be started.
    bell();
    restore_keyline();
}

} // namespace kalotxt
