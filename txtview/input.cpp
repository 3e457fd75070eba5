// The one-line input field of every prompt, and the cheap look at the keyboard
// that long commands (search, printing, writing) make between lines.
#include <chrono>

#include "console_device.h"
#include "kalotxt.h"

namespace kalotxt {

using namespace con;

bool screen_scrolled = false;

// Pre: the cursor stands where the text is to appear and the echo colours are
// selected. s[0] (signed) is the most characters, s has room for s[0] + 3.
char* _cgets(char* s) {
    const int max = static_cast<signed char>(s[0]);
    char* text = s + 2;
    int loc = 0;

    for (;;) {
        const int key = getscan();
        if (key >= 256)
            continue; // arrows, function keys and the like mean nothing here
        if (key >= 32) {
            if (loc < max) {
                text[loc++] = static_cast<char>(key);
                const int y = wherey();
                cprintf("%c", key);
                // A wrap that stays on the same row scrolled the screen.
                if (wherex() == 1 && wherey() == y)
                    screen_scrolled = true;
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

int watch_end() {
    return take_escape() ? 1 : 0;
}

int watch_escape() {
    if (watch_calls++ % watch_stride != 0)
        return 0;
    const auto now = clock::now();
    if (now < watch_next)
        return 0;
    watch_next = now + watch_period;
    if (!kbhit())
        return 0;
    return getscan() == 27;
}

} // namespace kalotxt
