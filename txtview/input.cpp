// The one-line input field of every prompt, and the cheap look at the keyboard
// that long commands (search, printing, writing) make between lines.
#include <chrono>
#include <cstring>
#include <string_view>

#include "console_control.h"
#include "kalotxt.h"
#include "unicode.h"

namespace kalotxt {

using namespace con;

namespace {

// Whether the echo of a character cells columns wide at the cursor would
// reach the bottom right corner of the active window, after which the window
// would scroll: the field takes no such character.
bool reaches_corner(int cells) {
    text_info ti;
    gettextinfo(&ti);
    const int width = ti.winright - ti.winleft + 1;
    const int height = ti.winbottom - ti.wintop + 1;
    return wherey() >= height && wherex() + cells - 1 >= width;
}

// The field in a UTF-8 view. Keys arrive as the bytes of UTF-8 characters;
// max counts characters (a combining mark counts too, but Backspace removes a
// character with its marks at once), and the text takes at most size - 3
// bytes. Each character's place on the screen is kept, so that Backspace
// blanks the cells it took, wide ones and those moved by a wrap included.
char* cgets_utf8(char* s, int size) {
    const int max = static_cast<signed char>(s[0]);
    char* text = s + 2;
    const int room = size - 3;
    struct Typed {
        int begin; // where its bytes start in text
        int chars; // characters typed before it
        int x, y;  // where it was echoed
        int cells; // columns it took there
    };
    Typed typed[128];
    int chars = 0; // characters, marks included, counted against max
    int loc = 0;   // characters with their marks, as Backspace removes them
    int bytes = 0;
    int pending = -1; // a key read while looking for the rest of a character

    for (;;) {
        const int key = pending >= 0 ? pending : getscan();
        pending = -1;
        if (key >= 256) continue;
        if (key == 27 || key == 13) {
            s[1] = static_cast<char>(chars);
            text[bytes] = 0;
            return key == 13 ? text : nullptr;
        }
        if (key == 8) {
            if (loc > 0) {
                const Typed& t = typed[--loc];
                chars = t.chars;
                bytes = t.begin;
                gotoxy(t.x, t.y);
                for (int k = 0; k < t.cells; ++k) cputs(" ");
                gotoxy(t.x, t.y);
            }
            continue;
        }
        if (key < 32) continue; // Tab, Ctrl-C, Ctrl-J and the like mean nothing here

        // The rest of the character, which the terminal sent with its first
        // byte; a byte that does not belong to it is the next key.
        char ch[4] = {static_cast<char>(key)};
        const int need = key < 0x80 ? 0 : key >= 0xF0 ? 3 : key >= 0xE0 ? 2 : 1;
        int n = 1;
        while (n <= need && kbhit()) {
            const int more = getscan();
            if (more >= 256 || (more & 0xC0) != 0x80) {
                pending = more;
                break;
            }
            ch[n++] = static_cast<char>(more);
        }
        const unicode::Decoded d = unicode::decode(std::string_view(ch, static_cast<size_t>(n)));
        if (!d.valid || d.size != n) continue;
        const unicode::Shape shape = unicode::shape(d.cp);
        const bool mark = shape.width == 0;
        if (shape.width < 0 || (mark && loc == 0) || chars >= max || bytes + n > room) continue;
        if (!mark && reaches_corner(shape.width)) continue;
        std::memcpy(text + bytes, ch, static_cast<size_t>(n));
        if (mark) {
            // Drawn again with its character, marks and all.
            const Typed& t = typed[loc - 1];
            const int x = wherex(), y = wherey();
            gotoxy(t.x, t.y);
            cputs_utf8(std::string_view(text + t.begin, static_cast<size_t>(bytes + n - t.begin)));
            gotoxy(x, y);
        } else {
            const int x = wherex(), y = wherey();
            cputs_utf8(std::string_view(ch, static_cast<size_t>(n)));
            Typed& t = typed[loc++];
            t = {bytes, chars, x, y, shape.width == 2 && x < txt_info.screenwidth ? 2 : 1};
        }
        bytes += n;
        ++chars;
    }
}

} // namespace

// Pre: the cursor stands where the text is to appear and the echo colours are
// selected. s[0] (signed) is the most characters, s has room for s[0] + 3
// bytes, or for size bytes in a UTF-8 view when size is given.
char* _cgets(char* s, int size) {
    if (utf8_view) return cgets_utf8(s, size > 0 ? size : static_cast<signed char>(s[0]) + 3);
    const int max = static_cast<signed char>(s[0]);
    char* text = s + 2;
    int loc = 0;

    for (;;) {
        const int key = getscan();
        if (key >= 256) continue; // arrows, function keys and the like mean nothing here
        if (key >= 32) {
            if (loc < max && !reaches_corner(1)) {
                text[loc++] = static_cast<char>(key);
                cprintf("%c", key);
            }
        } else if (key == 8) {
            if (loc > 0) {
                --loc;
                int x = wherex();
                int y = wherey();
                // Undo a wrap: the character stood in the last column of the
                // row above.
                if (x == 1) {
                    x = txt_info.screenwidth;
                    --y;
                } else {
                    --x;
                }
                gotoxy(x, y);
                cputs(" ");
                gotoxy(x, y);
            }
        } else if (key == 27 || key == 13) {
            s[1] = static_cast<char>(loc);
            text[loc] = 0;
            return key == 13 ? text : nullptr;
        }
        // Other control keys (Tab, Ctrl-C, Ctrl-J, ...) are ignored.
    }
}

namespace {

using clock = std::chrono::steady_clock;

// Between two looks at the keyboard. Short enough that Esc feels immediate,
// long enough that a search over a large text makes only a few hundred looks
// instead of one system call per line.
constexpr auto watch_period = std::chrono::milliseconds(4);
// The clock itself is read only every few lines.
constexpr unsigned watch_stride = 8;

clock::time_point watch_next;
unsigned watch_calls;

} // namespace

void watch_start() {
    watch_next = clock::time_point::min();
    watch_calls = 0;
}

int watch_end() { return take_escape() ? 1 : 0; }

int watch_escape() {
    if (watch_calls++ % watch_stride != 0) return 0;
    const auto now = clock::now();
    if (now < watch_next) return 0;
    watch_next = now + watch_period;
    if (!kbhit()) return 0;
    return getscan() == 27;
}

} // namespace kalotxt
