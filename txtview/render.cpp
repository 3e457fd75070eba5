// Drawing the text area: one row per text line from the first column shown,
// with the marked block and the embedded markup. The first byte of the piece
// drawn decides: 0xB1 highlighted line, 0xB2 blinking highlighted line, 0xB0
// key-command line (key byte, command, one dropped byte, 0xB3, message).
// Markup is a code page 437 matter: in a UTF-8 view the first column shown
// counts display columns and a marker byte is just an invalid byte.
#include <cstring>
#include <string_view>

#include "kalotxt.h"
#include "unicode.h"

namespace kalotxt {

using namespace con;

char keycommand[max_commands];
char syscommand[max_commands][command_size];
int numcommand;
char sysmessage[command_size];
char tempstring[command_size];
int loopval;

namespace {

constexpr unsigned char mark_highlight = 0xB1;
constexpr unsigned char mark_blink = 0xB2;
constexpr unsigned char mark_command = 0xB0;
constexpr char separator = '\xB3';

// Splits a key-command piece into the table. A piece with no key byte or no
// separator defines no command: it binds nothing and is drawn as it stands.
// Returns whether the row shows sysmessage. A full table binds nothing more.
bool take_command(const char* piece) {
    if (piece[1] == 0) return false;
    const char* sep = strchr(piece + 2, separator);
    if (sep == nullptr) return false;
    if (numcommand >= max_commands) {
        strcpy(sysmessage, sep + 1);
        return true;
    }
    keycommand[numcommand] = piece[1];
    strcpy(tempstring, piece + 2);
    size_t before = static_cast<size_t>(sep - (piece + 2));
    // The byte just before the separator is dropped.
    size_t keep = before > 0 ? before - 1 : 0;
    syscommand[numcommand][0] = 0;
    strncat(syscommand[numcommand], tempstring, keep);
    strcpy(sysmessage, tempstring + before + 1);
    ++numcommand;
    return true;
}

// A row of a UTF-8 view from display column start on. A wide character cut
// by the left edge shows its right half as a blank; one cut by the right edge
// shows as a blank too (the console does that).
void put_utf8_row(const char* text, int row, int start) {
    const std::string_view line(text);
    unicode::CellWalker walk(line);
    unicode::TextCell c;
    int col = 0;
    while (col < start && walk.next(c)) col += c.width;
    gotoxy(1, row);
    if (col < start) { // the line ends left of the first column shown
        clreol();
        return;
    }
    const std::size_t from = start == 0 ? 0 : c.end;
    int room = txt_info.screenwidth;
    if (col > start) {
        cputs(" ");
        --room;
    }
    unicode::CellWalker rest(line.substr(from));
    std::size_t len = 0;
    for (int used = 0; used < room && rest.next(c); used += c.width) len = c.end;
    cputs_utf8(line.substr(from, len));
    if (wherey() == row) clreol();
}

} // namespace

void strseg(char* dest, const char* src, int start, int len) {
    int i = 0;
    for (; i < len && src[start + i] != 0; ++i) dest[i] = src[start + i];
    dest[i] = 0;
}

void putseg(int loc, int line, int start) {
    if (block_begin >= 0 && block_end >= 0 && block_begin <= loc && loc <= block_end) highlight_colors();
    const char* text = ptr(loc);
    if (utf8_view) {
        put_utf8_row(text, line, start);
        normal_colors();
        return;
    }
    if (strnlen(text, static_cast<size_t>(start) + 1) <= static_cast<size_t>(start)) {
        gotoxy(1, line);
        clreol();
        normal_colors();
        return;
    }
    char piece[command_size];
    strseg(piece, text, start, txt_info.screenwidth);
    gotoxy(1, line);
    const char* shown = piece;
    switch (static_cast<unsigned char>(piece[0])) {
    case mark_blink:
        textcolor(col[2] + BLINK);
        textbackground(col[5]);
        piece[0] = ' ';
        break;
    case mark_highlight:
        textcolor(col[2]);
        textbackground(col[5]);
        piece[0] = ' ';
        break;
    case mark_command:
        if (take_command(piece)) shown = sysmessage;
        break;
    default: break;
    }
    cputs(shown);
    if (wherey() == line) clreol();
    normal_colors();
}

void disp_page(int column, int line) {
    numcommand = 0;
    sysmessage[0] = 0;
    for (loopval = 0; loopval < max_commands; ++loopval) {
        syscommand[loopval][0] = 0;
        keycommand[loopval] = 0;
    }
    for (int y = 2; y <= txt_info.screenheight - 1; ++y) putseg(line + y - 2, y, column);
}

} // namespace kalotxt
