// The frame around the text: colour pairs, the info line with its position
// field, the key line, and the bell.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos.h"
#include "kalotxt.h"

namespace kalotxt {

using namespace con;

void normal_colors() {
    textcolor(col[0]);
    textbackground(col[3]);
}

void info_colors() {
    textcolor(col[1]);
    textbackground(col[4]);
}

void highlight_colors() {
    textcolor(col[2]);
    textbackground(col[5]);
}

void blink_colors() {
    textcolor(col[2] + BLINK);
    textbackground(col[5]);
}

void select_colors(Colors pair) {
    switch (pair) {
    case Colors::normal: normal_colors(); break;
    case Colors::info: info_colors(); break;
    case Colors::highlight: highlight_colors(); break;
    case Colors::blink: blink_colors(); break;
    }
}

void cputs_cut(const char* s, int room) {
    if (room <= 0) return;
    char buf[256];
    if (room > 255) room = 255;
    size_t n = strnlen(s, static_cast<size_t>(room));
    memcpy(buf, s, n);
    buf[n] = 0;
    cputs(buf);
}

int position_column() {
    const int width = txt_info.screenwidth;
    if (width >= 75) return 65;
    return width >= 20 ? width - 10 : 0;
}

std::string cut_front(std::string_view s, int most, int keep) {
    if (static_cast<int>(s.size()) <= most) return std::string(s);
    if (keep < 1) return {};
    return "\x11\xc4\xc4" + std::string(s.substr(s.size() - static_cast<size_t>(keep)));
}

namespace {

void keyline(const char* text, int room, Colors colors, Colors fill) {
    gotoxy(1, txt_info.screenheight);
    select_colors(fill);
    clreol();
    select_colors(colors);
    cputs_cut(text, room);
    normal_colors();
}

} // namespace

void keyline_prompt(const char* text, Colors fill) { keyline(text, txt_info.screenwidth - 2, Colors::highlight, fill); }

void keyline_status(const char* text, Colors colors, Colors fill) {
    keyline(text, txt_info.screenwidth - 1, colors, fill);
}

// On a screen narrower than the texts they are cut: the info line stops
// before the position field. On a one-row screen the one row is the info
// line's.
void restore_keyline() {
    if (txt_info.screenheight < 2) {
        draw_info_line();
        return;
    }
    keyline_status(keys, Colors::info, Colors::info);
}

void draw_info_line() {
    gotoxy(1, 1);
    info_colors();
    const int field = position_column();
    // A one-row screen's last column is the bottom right corner.
    const int room = txt_info.screenheight < 2 ? txt_info.screenwidth - 1 : txt_info.screenwidth;
    cputs_cut(message, field > 0 ? std::min(field - 1, room) : room);
    if (wherey() == 1) clreol();
    normal_colors();
}

void draw_position(int line, int column) {
    if (const int at = position_column(); at > 0) {
        char field[32];
        snprintf(field, sizeof field, "%5i, %4i", line + 1, column + 1);
        gotoxy(at, 1);
        info_colors();
        cputs_cut(field, txt_info.screenwidth - at + (txt_info.screenheight < 2 ? 0 : 1));
    }
    normal_colors();
}

namespace {

// Clipped output: set once the text has passed the active window's last row.
bool clip_below = false;

} // namespace

bool clip_at(int x, int y) {
    gotoxy(x, y);
    clip_below = wherex() != x || wherey() != y;
    return !clip_below;
}

void cputs_clipped(const char* s) {
    text_info ti;
    gettextinfo(&ti);
    const int width = ti.winright - ti.winleft + 1;
    const int height = ti.winbottom - ti.wintop + 1;
    for (; *s && !clip_below; ++s) {
        switch (*s) {
        case '\r': gotoxy(1, wherey()); break;
        case '\n':
            if (wherey() < height)
                gotoxy(wherex(), wherey() + 1);
            else
                clip_below = true;
            break;
        default:
            if (wherex() < width) putch(static_cast<unsigned char>(*s));
            break;
        }
    }
}

void bell() { dos::putchar(7); }

int ask_yna(const char* label, const char* subject) {
    std::string shown;
    for (const char* p = subject; *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 32) {
            shown += '^';
            shown += static_cast<char>(b + 64);
        } else {
            shown += static_cast<char>(b);
        }
    }
    const std::string head = std::string(label) + " \"";
    const std::string tail = "\"? (y/n/a)";
    // The key line stops one column short of the bottom right corner.
    const int room = txt_info.screenwidth - 1 - static_cast<int>(head.size() + tail.size());
    const std::string question = head + cut_front(shown, room, room - 3) + tail;

    bell();
    keyline_status(question.c_str(), Colors::highlight, Colors::normal);
    for (;;) {
        switch (getscan()) {
        case 'y':
        case 'Y': return 'y';
        case 'a':
        case 'A': return 'a';
        case 'n':
        case 'N':
        case 27: return 0;
        }
    }
}

} // namespace kalotxt
