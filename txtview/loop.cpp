// The command loop: one key at a time, then the matching key command of the
// page, then the least redrawing that shows the new view (nothing, a one-row
// scroll, or the whole page).
#include <cstdlib>
#include <cstring>

#include "dos.h"
#include "kalotxt.h"
#include "pc_keys.h"

namespace kalotxt {

using namespace con;

const char* keys = "Keys: cursor, Find Case Next Back, Print All, block: +-*, Get Set, Line F1=Help";
int16_t block_begin = block_unset;
int16_t block_end = block_unset;

namespace {

constexpr int ext = 256; // extended keys: 256 + scan code

enum : int {
    key_esc = 27,
    key_f1 = ext + pc::scan::f1,
    key_f7 = ext + pc::scan::f7,
    key_f8 = ext + pc::scan::f8,
    key_f9 = ext + pc::scan::f9,
    key_f10 = ext + pc::scan::f10,
    key_home = ext + pc::scan::home,
    key_up = ext + pc::scan::up,
    key_pgup = ext + pc::scan::pgup,
    key_left = ext + pc::scan::left,
    key_right = ext + pc::scan::right,
    key_end = ext + pc::scan::end,
    key_down = ext + pc::scan::down,
    key_pgdn = ext + pc::scan::pgdn,
    key_ctrl_left = ext + pc::scan::ctrl_left,
    key_ctrl_pgdn = ext + pc::scan::ctrl_pgdn,
    key_ctrl_pgup = ext + pc::scan::ctrl_pgup,
};

constexpr int max_column = 2048; // the column stays below this, in steps of 20

// Whether the key command of a matching binding is to run. With the policy
// "ask" the user sees the command and answers first; a binding with nothing
// to run is then no binding at all, so the key keeps its own meaning.
bool may_run(const char* command) {
    switch (key_commands) {
    case KeyCommands::run: return true;
    case KeyCommands::off: return false;
    case KeyCommands::ask: break;
    }
    if (command[0] == 0) return false;
    const int answer = ask_yna("Run", command);
    restore_keyline();
    if (answer == 'a') key_commands = KeyCommands::run;
    return answer != 0;
}

// Position field, then the cursor parked in the bottom right corner.
void show_position(int line, int column) {
    draw_position(line, column);
    gotoxy(txt_info.screenwidth, txt_info.screenheight);
}

// The screen's size changed: the viewer takes the new size and draws the
// whole screen at it, from the same top line and column.
void lay_out(int line, int column) {
    gettextinfo(&txt_info);
    set_fillers();
    window(1, 1, txt_info.screenwidth, txt_info.screenheight);
    normal_colors();
    draw_info_line();
    restore_keyline();
    disp_page(column, line);
}

// The next key for the loop, as getscan gives it, or key_resized when the
// screen's size changed before a key came. With wheel set the mouse wheel
// scrolls (three Up or Down keys a notch).
int next_key(bool wheel) {
    const int c = getch_or_resize(wheel);
    if (c == 0) return ext + getch();
    return c;
}

} // namespace

KeyCommands key_commands = KeyCommands::ask;

void read_key_commands() {
    const char* policy = std::getenv("KALO_KEYCOMMANDS");
    if (policy && std::strcmp(policy, "run") == 0)
        key_commands = KeyCommands::run;
    else if (policy && std::strcmp(policy, "off") == 0)
        key_commands = KeyCommands::off;
    else
        key_commands = KeyCommands::ask;
}

int getscan() {
    int c = getch();
    if (c == 0) return ext + getch();
    return c;
}

void display() {
    const char* mouse = std::getenv("KALO_MOUSE");
    const bool wheel = mouse && std::strcmp(mouse, "1") == 0;

    open_kbd();
    draw_info_line();
    restore_keyline();
    int line = 0;
    int column = 0;
    bool exit = true;
    disp_page(0, 0);

    while (exit) {
        if (size_changed()) lay_out(line, column);
        show_position(line, column);
        int key = next_key(wheel);
        if (key == key_resized) continue;
        int old_line = line;
        int old_col = column;
        // The moves' steps come from the screen's height; below 3 rows,
        // where no text is shown, they are those of a 3-row screen, so that
        // no move leaves the text.
        const int rows = txt_info.screenheight < 3 ? 3 : txt_info.screenheight;

        switch (key) {
        case key_esc:
        case 'Q':
        case 'q': exit = false; break;
        case '*':
            block_begin = block_end = block_unset;
            disp_page(column, line);
            break;
        case '+':
            block_begin = static_cast<int16_t>(line);
            disp_page(column, line);
            break;
        case '-':
            block_end = static_cast<int16_t>(line);
            disp_page(column, line);
            break;
        case 'A':
        case 'a': print_all(); break;
        case 'B':
        case 'b': line = find(4, line); break;
        case 'C':
        case 'c': line = find(1, line); break;
        case 'D':
        case 'd': write_file(1); break;
        case 'E':
        case 'e': edit(); break;
        case 'F':
        case 'f': line = find(2, line); break;
        case 'G':
        case 'g': line = bookmark(0, line); break;
        case 'L':
        case 'l': line = goto_line(line); break;
        case 'N':
        case 'n': line = find(3, line); break;
        case 'P':
        case 'p': print(line, column); break;
        case 'S':
        case 's': bookmark(1, line); break;
        case 'U':
        case 'u':
            // The other character set, from the same top line and column.
            set_utf8_view(!utf8_view);
            disp_page(column, line);
            break;
        case 'W':
        case 'w': write_file(0); break;
        case key_f1: help(column, line); break;
        case key_f7: colors(column, line); break;
        case key_f8: printer(column, line); break;
        case key_f9: editor(column, line); break;
        case key_f10: write_setup(); break;
        case key_home: line = 0; break;
        case key_up: line = line >= 1 ? line - 1 : 0; break;
        case key_pgup: line = line >= rows - 3 ? line - (rows - 3) : 0; break;
        case key_left:
            if (column >= 20) column -= 20;
            break;
        case key_right:
            if (column + 20 < max_column) column += 20;
            break;
        case key_end: line = tot_lines; break;
        case key_down:
            if (line < tot_lines) ++line;
            break;
        case key_pgdn:
            // Within rows + 3 lines of the end this goes straight there.
            line = line < tot_lines - rows - 3 ? line + rows - 3 : tot_lines;
            break;
        case key_ctrl_left: column = 0; break;
        case key_ctrl_pgdn: line = line < tot_lines - rows / 2 ? line + rows / 2 : tot_lines; break;
        case key_ctrl_pgup: line = line >= rows / 2 ? line - rows / 2 : 0; break;
        default: break;
        }

        if (line == -1) line = 0;

        // At most one key command per key, after the key's own action; a
        // lower-case key byte also answers the capital letter. Bytes
        // 0x80-0xFF are negative here and match no key. A command that may
        // not run leaves the key as it was: Esc still leaves.
        bool ran = false;
        for (loopval = 0; loopval < numcommand; ++loopval) {
            int bound = static_cast<signed char>(keycommand[loopval]);
            if (bound == key || (bound >= 'a' && bound <= 'z' && key == bound - 32)) {
                if (!may_run(syscommand[loopval])) break;
                if (syscommand[loopval][0] != 0) dos::system(syscommand[loopval]);
                draw_info_line();
                restore_keyline();
                exit = true;
                disp_page(column, line);
                ran = true;
                break;
            }
        }
        if (ran) continue;

        // Below 3 rows there is no text area to draw.
        const int height = txt_info.screenheight;
        const int width = txt_info.screenwidth;
        if (column != old_col) disp_page(column, line);
        if (line != old_line && height >= 3) {
            if (line == old_line + 1) {
                movetext(1, 3, width, height - 1, 1, 2);
                putseg(line + height - 3, height - 1, column);
            } else if (line == old_line - 1) {
                movetext(1, 2, width, height - 2, 1, 3);
                putseg(line, 2, column);
            } else {
                disp_page(column, line);
            }
        }
    }
}

} // namespace kalotxt
