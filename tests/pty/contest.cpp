// contest: drives the console through its public functions, one scene per
// command-line word, for the end-to-end tests and the terminal benchmark. Every
// scene draws, then waits for keys (getch flushes the screen to the terminal).
#include "console.h"
#include "console_control.h"
#include "dos.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace con;

namespace {

const char usage[] = "usage: contest glyphs|controls|colors|keys|scroll [FILE]|wait|bell|rows|command CMD\n";

// Waits for a key (reading the second byte of an extended key too).
int key() {
    int k = getch();
    return k == 0 ? 256 + getch() : k;
}

// Ends as the viewer does: whole screen as the window, key line cleared.
[[noreturn]] void finish(int code) {
    text_info ti;
    gettextinfo(&ti);
    window(1, 1, ti.screenwidth, ti.screenheight);
    textattr(7);
    gotoxy(1, ti.screenheight);
    clreol();
    dos::exit(code);
}

// Every byte 0-255 in a 32 x 8 block at column 5, row 3: byte b in column
// 5 + b % 32 of row 3 + b / 32. The four bytes cputs takes as controls (7, 8,
// 10, 13) are left out (their cells stay blank); byte 0, which ends a C string,
// goes through putch.
void glyphs() {
    clrscr();
    cputs("glyphs");
    for (int row = 0; row < 8; ++row) {
        gotoxy(5, 3 + row);
        std::string run;
        for (int col = 0; col < 32; ++col) {
            int b = row * 32 + col;
            if (b == 0 || b == 7 || b == 8 || b == 10 || b == 13) {
                cputs(run.c_str());
                run.clear();
                if (b == 0)
                    putch(0);
                else
                    gotoxy(5 + col + 1, 3 + row);
                continue;
            }
            run += char(b);
        }
        cputs(run.c_str());
    }
    gotoxy(1, 12);
    cputs("end");
    key();
    finish(0);
}

// The control bytes of teletype output and text that looks like escape
// sequences; the cursor is left at column 30, row 20.
void controls() {
    clrscr();
    gotoxy(1, 2);
    cputs("AB\bC"); // row 2: "AC"
    gotoxy(10, 4);
    cputs("X\nY"); // X at 10,4; Y at 11,5
    gotoxy(10, 7);
    cputs("P\rQ"); // Q at 1,7; P at 10,7
    gotoxy(1, 9);
    cputs("\x1b[2J\x1b[31mRED\x9b"
          "1m"); // shown as glyphs, nothing cleared or coloured
    gotoxy(75, 11);
    cputs("0123456789");   // 012345 ends row 11, 6789 starts row 12
    window(1, 14, 20, 16); // a narrow window scrolls on its own
    cputs("one\r\ntwo\r\nthree\r\nfour");
    window(1, 1, 80, 25);
    gotoxy(1, 17);
    cputs("end");
    gotoxy(30, 20);
    key();
    finish(0);
}

// The 16 foregrounds on the 8 backgrounds: "Ab" for foreground f on
// background b at column 1 + 4 f, row 2 + b; then blinking and steady text.
void colors() {
    clrscr();
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
            gotoxy(1 + 4 * fg, 2 + bg);
            textattr(bg << 4 | fg);
            cputs("Ab");
        }
    gotoxy(1, 11);
    textattr(BLINK | 0x1E);
    cputs("blink");
    textattr(0x1E);
    cputs("steady");
    textcolor(4 + BLINK);
    textbackground(2);
    cputs("tc");
    textattr(7);
    gotoxy(1, 13);
    cputs("end");
    key();
    finish(0);
}

// Shows the codes getch returns. Row 1 counts the '.' keys seen as "[n]";
// row 2 shows the codes since the last '.', row 3 the codes that came before
// it ("last: 0 72"). Two 'q' in a row end the scene.
void keys() {
    clrscr();
    int groups = 0, last = -1;
    std::string current;
    for (;;) {
        gotoxy(1, 1);
        cprintf("[%d]", groups);
        clreol();
        gotoxy(1, 2);
        cputs(current.c_str());
        clreol();
        int k = getch();
        if (k == 'q' && last == 'q') finish(0);
        last = k;
        if (k == '.') {
            ++groups;
            gotoxy(1, 3);
            cputs(("last:" + current).c_str());
            clreol();
            current.clear();
            continue;
        }
        current += " " + std::to_string(k);
    }
}

// A viewer's page: info line, text area, key line. 'j' moves the text one
// line up (the band is moved with movetext and the new bottom row drawn), 'k'
// one line down, ' ' shows the next page (every row drawn anew), 'q' ends.
// The lines come from FILE, or are made up.
void scroll(const char* file) {
    std::vector<std::string> lines;
    if (file) {
        std::ifstream in(file);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    } else {
        for (int i = 1; i <= 1000; ++i)
            lines.push_back("Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.");
    }
    text_info ti;
    gettextinfo(&ti);
    const int w = ti.screenwidth, h = ti.screenheight, page = h - 2;
    int top = 0;
    auto draw_row = [&](int y) {
        int n = top + y - 2;
        gotoxy(1, y);
        if (n < int(lines.size())) cputs(lines[std::size_t(n)].substr(0, std::size_t(w)).c_str());
        if (wherey() == y) clreol();
    };
    auto info = [&] {
        textattr(0x70);
        gotoxy(65, 1);
        cprintf("%5i, %4i", top + 1, 1);
        textattr(7);
    };
    textattr(0x70);
    clrscr();
    cputs(file ? file : "made-up text");
    textattr(0x30);
    gotoxy(1, h);
    cputs(" j down  k up  space page  q quit");
    clreol();
    textattr(7);
    info();
    for (int y = 2; y <= h - 1; ++y) draw_row(y);
    for (;;) {
        int k = key();
        int max_top = std::max(0, int(lines.size()) - 1);
        if (k == 'q') finish(0);
        if (k == 'j' && top < max_top) {
            ++top;
            movetext(1, 3, w, h - 1, 1, 2);
            draw_row(h - 1);
        } else if (k == 'k' && top > 0) {
            --top;
            movetext(1, 2, w, h - 2, 1, 3);
            draw_row(2);
        } else if (k == ' ') {
            top = std::min(top + page, max_top);
            for (int y = 2; y <= h - 1; ++y) draw_row(y);
        } else {
            continue;
        }
        info();
    }
}

// A page in colours with the terminal left with a scroll region used and an
// unusual attribute current, the cursor at column 10, row 12.
void draw_page(const char* title) {
    textattr(0x1F);
    clrscr();
    cputs(title);
    for (int y = 2; y <= 6; ++y) {
        gotoxy(1, y);
        textattr(y << 4 | 0x0E);
        cprintf("row %d of the page", y);
    }
    movetext(1, 3, 80, 6, 1, 2); // full-width band: a terminal scroll
    textattr(BLINK | 0x4E);
    gotoxy(10, 12);
}

// Waits on the page. Keys: 'q' ends as the viewer does, 'x' calls exit(3)
// straight away, 'a' aborts.
void wait_scene() {
    draw_page("contest wait");
    for (;;) {
        int k = key();
        if (k == 'q') finish(0);
        if (k == 'x') dos::exit(3);
        if (k == 'a') std::abort();
    }
}

// Hands the terminal over: 's' runs CMD with system() and shows its status on
// row 20, 'e' replaces the program with sh -c CMD, 'q' ends.
void command_scene(const char* cmd) {
    draw_page("contest command");
    for (;;) {
        int k = key();
        if (k == 'q') finish(0);
        if (k == 's') {
            int status = dos::system(cmd);
            gotoxy(1, 20);
            cprintf("status %d", status);
            gotoxy(10, 12);
        } else if (k == 'e') {
            char sh[] = "sh", c[] = "-c";
            std::string command = cmd;
            char* args[] = {sh, c, command.data(), nullptr};
            dos::execvp("/bin/sh", args);
            gotoxy(1, 20);
            cputs("exec failed");
        }
    }
}

// Rings the bell once per key: 'p' with putch, 'c' with cputs, 'b' with bell();
// row 1 counts the rings. 'q' ends.
void bell_scene() {
    clrscr();
    int rung = 0;
    for (;;) {
        gotoxy(1, 1);
        cprintf("rung %d", rung);
        gotoxy(1, 3);
        int k = key();
        if (k == 'q') finish(0);
        if (k == 'p')
            putch(7);
        else if (k == 'c')
            cputs("\a");
        else if (k == 'b')
            bell();
        else
            continue;
        ++rung;
    }
}

// Asks for the 43/50-row mode and shows the size the console then has; a key
// goes back to 80 columns, another key ends.
void rows() {
    auto show = [](const char* what) {
        text_info ti;
        gettextinfo(&ti);
        gotoxy(1, 1);
        cprintf("%s %dx%d", what, ti.screenwidth, ti.screenheight);
        clreol();
    };
    textmode(C4350);
    clrscr();
    show("tall");
    key();
    textmode(C80);
    show("back");
    key();
    finish(0);
}

} // namespace

int main(int argc, char** argv) {
    std::string scene = argc > 1 ? argv[1] : "";
    if (scene == "glyphs")
        glyphs();
    else if (scene == "controls")
        controls();
    else if (scene == "colors")
        colors();
    else if (scene == "keys")
        keys();
    else if (scene == "scroll")
        scroll(argc > 2 ? argv[2] : nullptr);
    else if (scene == "wait")
        wait_scene();
    else if (scene == "bell")
        bell_scene();
    else if (scene == "rows")
        rows();
    else if (scene == "command" && argc > 2)
        command_scene(argv[2]);
    std::fputs(usage, stderr);
    return 2;
}
