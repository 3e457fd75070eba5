// The PC colour text console: a grid of cells with PC attributes, a cursor, an
// active window and a current attribute, plus the keyboard. Bytes written are
// code page 437 glyphs; UTF-8 text has an output of its own.
//
// The programs call these plain functions (the Borland conio set). Behind them
// sits one device: the terminal device (the controlling terminal, /dev/tty) for
// real use, opened on first use, or the headless device that tests select with
// con::use_headless() before any other call.
//
// Coordinates are 1-based. Window-relative calls (gotoxy, wherex, wherey) count
// from the window's top-left cell; movetext and window take screen coordinates.
#pragma once

#include <cstdint>
#include <string_view>

namespace con {

struct text_info {
    unsigned char winleft, wintop, winright, winbottom;
    unsigned char attribute, normattr, currmode;
    unsigned char screenheight, screenwidth;
    unsigned char curx, cury;
};

enum text_modes { LASTMODE = -1, BW40 = 0, C40 = 1, BW80 = 2, C80 = 3, MONO = 7, C4350 = 64 };
enum { BLINK = 128 };

// Fills r with the console's state. A terminal larger than 255 in either
// direction is used as 255 (the record's fields are bytes).
void gettextinfo(text_info* r);

// Makes the screen rectangle (corners included) the active window and puts the
// cursor in its top-left cell; a rectangle that does not fit is ignored.
void window(int left, int top, int right, int bottom);

// Cursor to (x, y) of the active window; a position outside it is ignored.
void gotoxy(int x, int y);
int wherex();
int wherey();

void textcolor(int color);      // 0-15, +128 blink
void textbackground(int color); // 0-7
void textattr(int attr);        // whole attribute byte

void clrscr(); // blanks the window in the current attribute, cursor to its top left
void clreol(); // blanks from the cursor to the window's right edge; the cursor stays

// Teletype output at the cursor in the current attribute: 7 rings the bell,
// 8 moves one column left (not past column 1), 10 moves one row down in the
// same column, 13 moves to column 1 of the window; every other byte is drawn
// as its glyph. Past the right edge output continues at column 1 of the next
// row; past the last row the window scrolls up by one row.
int putch(int c);
int cputs(const char* s);
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Teletype output of UTF-8 text at the cursor in the current attribute: each
// character takes one cell, or two for an East Asian wide one (with only one
// column left in the window, a blank there instead); combining marks join the
// cell before them; each invalid byte shows as U+FFFD. Nothing acts as a
// control: bytes 0x00-0x1F and 0x7F show as their code page 437 glyphs.
// Past the right edge output continues at column 1 of the next row; past the
// last row the window scrolls up by one row.
void cputs_utf8(std::string_view text);

// Copies the screen rectangle (left, top)-(right, bottom) with its colours so
// that its top-left cell lands on (destleft, desttop); source and destination
// may overlap. Returns 1 on success, 0 when a rectangle does not fit.
int movetext(int left, int top, int right, int bottom, int destleft, int desttop);

// Waits for one key (flushing the screen first) and returns its code: an
// ordinary key is its byte, an extended key is 0 now and its scan code on the
// next call. kbhit is nonzero when a key (or the rest of one) is waiting.
int getch();
int kbhit();

// How typed characters arrive: off (the start), as their code page 437 byte
// (dropped when there is none); on, as the bytes of their UTF-8 form.
void utf8_keys(bool on);

// Text modes: C80 (3) is the standard 80-column colour mode; C4350 (64) the
// 43/50-row mode. On a terminal, switching to C4350 from an 80 x 25 screen asks
// the terminal to become 80 x 50; setting C80 again from 80 x 43 or 80 x 50 asks
// it to go back to 80 x 25 and clears it.
void textmode(int mode);

// Output straight into screen memory: kept for the programs that set it; our
// console always writes into its cell model.
extern int directvideo;

} // namespace con
