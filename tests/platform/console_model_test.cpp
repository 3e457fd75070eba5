// The console's teletype, window and block-move semantics, through the conio
// functions on the headless device.
#include "console.h"
#include "console_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace con;

// Screen rows as text, '.' for the blank cells, for compact expectations.
std::string rows(int from, int to) {
    // Builds one string from row_text for each row from `from` to `to`, changing every space to
    // '.' and joining rows with '|'. For example, a 3-wide screen with "ab" on row 1 gives
    // "ab.|..." for rows(1, 2). A drawn space and a blank cell read the same here.
    std::string s;
    for (int y = from; y <= to; ++y) {
        std::string r = row_text(y);
        for (char& ch : r)
            if (ch == ' ') ch = '.';
        s += r;
        if (y != to) s += '|';
    }
    return s;
}

// One scripted scene on a fresh width x height screen. `act` runs the conio calls. `x` and `y` are
// absolute screen coordinates from cursor_x/cursor_y, not window-relative ones.
struct TeletypeCase {
    const char* name;
    int width, height;
    std::function<void()> act;
    std::string screen; // all rows, '|' between them
    int x, y;           // screen cursor afterwards
};

TEST(ConsoleModel, TeletypeRules) {
    // Trace of "line feed keeps the column": after "ab" the cursor is at column 3, LF moves it to
    // row 2 at the same column, and "cd" fills columns 3-4, ending at 5,2. In "the last cell
    // scrolls at once" on 3x2, 'f' fills the bottom-right cell and the screen scrolls at once, so
    // row 1 reads "def" and the cursor waits at 1,2.
    const TeletypeCase cases[] = {
        {"line feed keeps the column", 6, 3, [] { cputs("ab\ncd"); }, "ab....|..cd..|......", 5, 2},
        {"CR LF starts the next row", 6, 3, [] { cputs("ab\r\ncd"); }, "ab....|cd....|......", 3, 2},
        {"a full row wraps to column 1", 4, 3, [] { cputs("abcd"); }, "abcd|....|....", 1, 2},
        {"wrapping continues on the next row", 4, 3, [] { cputs("abcdef"); }, "abcd|ef..|....", 3, 2},
        {"the last cell scrolls at once", 3, 2, [] { cputs("abcdef"); }, "def|...", 1, 2},
        {"line feed on the last row scrolls", 3, 2, [] { cputs("ab\r\ncd\r\nx"); }, "cd.|x..", 2, 2},
        {"backspace moves left and then draws over", 5, 1, [] { cputs("abc\b\bX"); }, "aXc..", 3, 1},
        {"backspace stops at column 1", 5, 1, [] { cputs("a\b\b\bX"); }, "X....", 2, 1},
        {"bell draws nothing", 5, 1, [] { cputs("a\ab"); }, "ab...", 3, 1},
        {"other control bytes are glyphs", 5, 1, [] { cputs("\x1b\t\x01"); }, "\x1b\t\x01..", 4, 1},
        {"a zero byte from %c is drawn", 5, 1, [] { cprintf("%c%c", 'a', 0); }, std::string("a\0...", 5), 3, 1},
        {"cprintf formats", 8, 1, [] { cprintf("%3d|%s", 7, "x"); }, "..7|x...", 6, 1},
        {"gotoxy outside the window is ignored", 5, 3,
         [] {
             // This call is inside the 5x3 screen. The next three (column 6, row 4, column 0) each
             // fall outside and are ignored, so the 'x' lands at 2,2 and the cursor ends at 3,2.
             gotoxy(2, 2);
             gotoxy(6, 1);
             gotoxy(1, 4);
             gotoxy(0, 1);
             putch('x');
         },
         ".....|.x...|.....", 3, 2},
        {"window that does not fit is ignored", 5, 3,
         [] {
             // The right edge 6 exceeds the width of 5, the next call has left greater than right,
             // and the third has left 0. All are refused, the full screen stays the window, and
             // "ab" starts at 1,1.
             window(2, 2, 6, 3);
             window(3, 2, 2, 3);
             window(0, 1, 2, 2);
             cputs("ab");
         },
         "ab...|.....|.....", 3, 1},
        {"output wraps and scrolls only inside the window", 6, 5,
         [] {
             // Filling rows 1-4 first makes any write outside the later window visible in the
             // expected screen.
             for (int y = 1; y <= 4; ++y) {
                 gotoxy(1, y);
                 cputs("ABCDEF");
             }
             // The window is columns 2-4 by rows 2-3, which is 6 cells. Trace: "abc" fills row 2
             // and "def" fills row 3. Writing 'f' scrolls, so row 2 becomes "def". Then "ghi"
             // fills row 3 and scrolls again, leaving "ghi" on row 2 and the cursor at window 1,2,
             // which is screen 2,3.
             window(2, 2, 4, 3);
             cputs("abcdefghi");
         },
         "ABCDEF|AghiEF|A...EF|ABCDEF|......", 2, 3},
        {"CR goes to the window's first column, BS stops there", 6, 2,
         [] {
             // Window columns 3-6: "ab" lands at 3-4 and CR returns to column 3. 'X' covers 'a',
             // and the first BS goes back to 3. The second BS stays at the window's first column,
             // so 'Y' covers 'X'.
             window(3, 1, 6, 2);
             cputs("ab\rX\b\bY");
         },
         "..Yb..|......", 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new headless device per case resets the screen, window, colours and cursor, so cases
        // cannot affect each other.
        use_headless(c.width, c.height);
        c.act();
        EXPECT_EQ(rows(1, c.height), c.screen);
        EXPECT_EQ(cursor_x(), c.x);
        EXPECT_EQ(cursor_y(), c.y);
    }
}

TEST(ConsoleModel, Utf8TextTakesCellsByWidth) {
    // Same shape as TeletypeCase, but the height is fixed at 2 and rows are compared as UTF-8.
    struct Case {
        const char* name;
        int width;
        std::function<void()> act;
        std::string screen; // rows as UTF-8, '.' for blanks, '|' between them
        int x, y;
    };
    // In "abc日d" at width 4, only column 4 is left for the two-cell 日. The expectation shows that
    // column blank, 日 nowhere, and 'd' starting row 2. Each invalid byte becomes its own U+FFFD,
    // so the two-byte truncated sequence yields two of them.
    const Case cases[] = {
        {"accented letters take a cell each", 6, [] { cputs_utf8("Café"); }, "Café..|......", 5, 1},
        {"wide characters take two", 5, [] { cputs_utf8("日本"); }, "日本.|.....", 5, 1},
        {"a wide character at the right edge is a blank and output goes on below", 4, [] { cputs_utf8("abc日d"); },
         "abc.|d...", 2, 2},
        {"a mark joins the cell before", 4, [] { cputs_utf8("e\u0301x"); }, "e\u0301x..|....", 3, 1},
        {"a mark at the start stands on a blank", 4, [] { cputs_utf8("\u0301a"); }, ".\u0301a..|....", 3, 1},
        {"invalid bytes are one U+FFFD each", 10, [] { cputs_utf8("\xe6\x97 \xc0\xaf \xed\xa0\x80"); },
         "\uFFFD\uFFFD.\uFFFD\uFFFD.\uFFFD\uFFFD\uFFFD.|..........", 10, 1},
        {"control bytes are glyphs, not controls", 5, [] { cputs_utf8("\a\b\n\x1b"); }, "•◘◙←.|.....", 5, 1},
        {"invisible characters take no cell", 5, [] { cputs_utf8("a\u200db\u202e\ufeff"); }, "ab...|.....", 3, 1},
        {"a narrow character over half a wide one blanks the other half", 5,
         [] {
             // 日本 fills columns 1-4. The 'x' at column 2 lands on 日's right half, so column 1 is
             // blanked. On row 2, 語 takes columns 3-4, then 'y' at column 4 blanks column 3. The
             // expected result is ".x本.|...y.".
             cputs_utf8("日本");
             gotoxy(2, 1);
             cputs("x");
             gotoxy(3, 2);
             cputs_utf8("語");
             gotoxy(4, 2);
             cputs_utf8("y");
         },
         ".x本.|...y.", 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use_headless(c.width, 2);
        c.act();
        // row_utf8 renders each cell as its UTF-8 text, so wide and combined characters compare as
        // strings.
        std::string screen = row_utf8(1) + "|" + row_utf8(2);
        for (char& ch : screen)
            if (ch == ' ') ch = '.';
        EXPECT_EQ(screen, c.screen);
        EXPECT_EQ(cursor_x(), c.x);
        EXPECT_EQ(cursor_y(), c.y);
        // The control bytes passed through cputs_utf8 become glyphs, so none of them may ring.
        EXPECT_EQ(bell_count(), 0);
        // This checks the cell invariant: every width-2 cell is followed by a width-0 cell, and
        // every width-0 cell sits right after a width-2 cell.
        for (int y = 1; y <= 2; ++y)
            for (int x = 1; x <= c.width; ++x) {
                const Cell cell = cell_at(x, y);
                if (cell.width == 2) {
                    EXPECT_TRUE(x < c.width && cell_at(x + 1, y).width == 0) << x << "," << y;
                }
                if (cell.width == 0) {
                    EXPECT_TRUE(x > 1 && cell_at(x - 1, y).width == 2) << x << "," << y;
                }
            }
    }
    // Code page 437 output reads back as its bytes.
    use_headless(4, 1);
    // Plain cputs takes bytes as code page 437, and row_text gives those bytes back. The fourth
    // column is the trailing blank.
    cputs("\xb0\xdb\x01");
    EXPECT_EQ(row_text(1), "\xb0\xdb\x01 ");
}

// Counts six bells from five paths: two from cputs, then putch, cprintf's %c, bell() and
// write_stream. The row shows that only "ab" was drawn.
TEST(ConsoleModel, BellsAreCountedFromEveryOutputPath) {
    use_headless(10, 2);
    cputs("a\a\ab");
    putch(7);
    cprintf("%c", 7);
    bell();
    write_stream("\a");
    EXPECT_EQ(bell_count(), 6);
    EXPECT_EQ(row_text(1), "ab        ");
}

TEST(ConsoleModel, ColoursAndClearing) {
    use_headless(6, 3);
    textcolor(14);
    textbackground(1);
    cputs("ab");
    // Foreground 14 and background 1 pack as 0x10 + 0x0E = 0x1E.
    EXPECT_EQ(cell_at(1, 1).attr, 0x1E);

    // The expected 0x94 is 0x80 + 0x10 + 0x04: the blink bit, background 1 kept from before, and
    // foreground 4.
    textcolor(4 + BLINK);
    EXPECT_EQ(wherex(), 3);
    clreol(); // blanks from the cursor in the current colours; the cursor stays
    EXPECT_EQ(wherex(), 3);
    // Column 2, left of the cursor, keeps the colour it was drawn in.
    EXPECT_EQ(cell_at(2, 1).attr, 0x1E);
    for (int x = 3; x <= 6; ++x) EXPECT_EQ(cell_at(x, 1).attr, 0x94) << x;
    EXPECT_EQ(cell_at(1, 2).attr, 0x07);

    textattr(0x2F);
    window(2, 2, 4, 3);
    // clrscr fills only the 3x2 window with 0x2F. It homes the cursor to window 1,1, which is
    // screen 2,2, as the next checks show.
    clrscr();
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 1);
    EXPECT_EQ(cursor_x(), 2);
    EXPECT_EQ(cursor_y(), 2);
    EXPECT_EQ(cell_at(1, 2).attr, 0x07);
    EXPECT_EQ(cell_at(2, 2).attr, 0x2F);
    EXPECT_EQ(cell_at(4, 3).attr, 0x2F);
    EXPECT_EQ(cell_at(5, 3).attr, 0x07);

    // clreol stops at the window's right edge.
    gotoxy(2, 1);
    // gotoxy(2, 1) is window-relative, so the cursor is at screen 3,2. clreol then colours columns
    // 3-4 and stops before 5.
    textattr(0x40);
    clreol();
    EXPECT_EQ(cell_at(3, 2).attr, 0x40);
    EXPECT_EQ(cell_at(4, 2).attr, 0x40);
    EXPECT_EQ(cell_at(5, 2).attr, 0x07);

    // Scrolling fills the new row with the current colours.
    textattr(0x30);
    // Row 2 is the window's bottom row, so this LF scrolls the window and paints the new bottom
    // row with 0x30.
    gotoxy(1, 2);
    cputs("\n");
    EXPECT_EQ(cell_at(2, 3).attr, 0x30);

    // curx and cury stay window-relative: the LF kept column 1, and the scroll kept the cursor on
    // window row 2. The win* fields are screen coordinates.
    text_info ti{};
    gettextinfo(&ti);
    EXPECT_EQ(ti.attribute, 0x30);
    EXPECT_EQ(ti.normattr, 0x07);
    EXPECT_EQ(ti.screenwidth, 6);
    EXPECT_EQ(ti.screenheight, 3);
    EXPECT_EQ(ti.winleft, 2);
    EXPECT_EQ(ti.wintop, 2);
    EXPECT_EQ(ti.winright, 4);
    EXPECT_EQ(ti.winbottom, 3);
    EXPECT_EQ(ti.curx, 1);
    EXPECT_EQ(ti.cury, 2);
    EXPECT_EQ(ti.currmode, C80);
}

TEST(ConsoleModel, MovetextCopiesCharactersAndColoursWithOverlap) {
    // The source rectangle is l,t to r,b, the destination top-left is dl,dt, and `result` is
    // movetext's return value, 1 or 0.
    struct Move {
        const char* name;
        int l, t, r, b, dl, dt;
        int result;
        const char* screen;
    };
    // Start screen: rows "abcd", "efgh", "ijkl", "mnop".
    const Move moves[] = {
        {"band up by one row", 1, 2, 4, 4, 1, 1, 1, "efgh|ijkl|mnop|mnop"},
        {"band down by one row", 1, 1, 4, 3, 1, 2, 1, "abcd|abcd|efgh|ijkl"},
        {"overlapping to the right", 1, 1, 3, 2, 2, 1, 1, "aabc|eefg|ijkl|mnop"},
        {"overlapping to the left and up", 2, 2, 4, 4, 1, 1, 1, "fghd|jklh|nopl|mnop"},
        {"single cell", 4, 4, 4, 4, 1, 1, 1, "pbcd|efgh|ijkl|mnop"},
        {"source outside the screen", 1, 1, 5, 1, 1, 2, 0, "abcd|efgh|ijkl|mnop"},
        {"destination outside the screen", 1, 1, 2, 2, 4, 1, 0, "abcd|efgh|ijkl|mnop"},
        {"reversed rectangle", 3, 1, 2, 2, 1, 1, 0, "abcd|efgh|ijkl|mnop"},
    };
    for (const auto& mv : moves) {
        SCOPED_TRACE(mv.name);
        use_headless(4, 5); // a spare row: writing the last cell would scroll
        const char* text = "abcdefghijklmnop";
        for (int i = 0; i < 16; ++i) {
            gotoxy(i % 4 + 1, i / 4 + 1);
            textattr(0x10 + i);
            cprintf("%c", text[i]);
        }
        EXPECT_EQ(movetext(mv.l, mv.t, mv.r, mv.b, mv.dl, mv.dt), mv.result);
        EXPECT_EQ(rows(1, 4), mv.screen);
        // Colours travel with their characters.
        for (int y = 1; y <= 4; ++y)
            for (int x = 1; x <= 4; ++x) {
                Cell cell = cell_at(x, y);
                EXPECT_EQ(cell.attr, 0x10 + (cell.ch - 'a')) << x << "," << y;
            }
    }
}

// The window covers columns 3-5 and rows 2-3, so 'x' goes to screen 3,2. The stream then writes
// "ab" at 4-5, and the tab carries 'c' to the next row. The CR LF on the bottom row scrolls the
// whole screen, moving the 'x' row up to row 1.
TEST(ConsoleModel, StreamOutputUsesTheWholeScreenAndKeepsTheWindow) {
    use_headless(8, 3);
    window(3, 2, 5, 3);
    cputs("x");
    write_stream("ab\tc\r\n");
    // The stream wraps at the screen's edge, not the window's, and scrolls the
    // whole screen.
    EXPECT_EQ(rows(1, 3), "..xab...|c.......|........");
    EXPECT_EQ(cursor_y(), 3);
    // Window output carries on inside the window.
    cputs("yz");
    text_info ti{};
    gettextinfo(&ti);
    EXPECT_EQ(ti.winleft, 3);
    EXPECT_EQ(ti.winright, 5);
}

TEST(ConsoleModel, ScriptedKeysAndUnderflow) {
    use_headless(10, 2);
    EXPECT_EQ(kbhit(), 0);
    // 'a' is followed by 0 and 'H' (72), which getch hands back one byte at a time.
    push_keys(std::string("a\0H", 3));
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 72);
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(key_underflows(), 0);
    // With the queue empty, getch returns 27 and counts one underflow.
    EXPECT_EQ(getch(), 27);
    EXPECT_EQ(key_underflows(), 1);
}

TEST(ConsoleModel, TextModesOnTheHeadlessScreen) {
    use_headless(80, 25);
    cputs("hello");
    // On an 80x25 screen, C4350 switches to 50 rows.
    textmode(C4350);
    text_info ti{};
    gettextinfo(&ti);
    EXPECT_EQ(ti.screenheight, 50);
    EXPECT_EQ(ti.currmode, C4350);
    EXPECT_EQ(row_text(1).substr(0, 5), "hello"); // switching rows keeps the text
    textmode(C4350);                              // a second switch changes nothing
    gettextinfo(&ti);
    EXPECT_EQ(ti.screenheight, 50);

    textcolor(4);
    // Going back to C80 gives 25 rows, clears the screen and resets the attribute to 0x07,
    // dropping the earlier textcolor(4).
    textmode(C80);
    gettextinfo(&ti);
    EXPECT_EQ(ti.screenheight, 25);
    EXPECT_EQ(ti.currmode, C80);
    EXPECT_EQ(ti.attribute, 0x07);
    EXPECT_EQ(row_text(1), std::string(80, ' '));

    use_headless(100, 30); // not 80 x 25: nothing changes
    textmode(C4350);
    gettextinfo(&ti);
    EXPECT_EQ(ti.screenheight, 30);
    EXPECT_EQ(ti.screenwidth, 100);
}

} // namespace

namespace {

// `keys` is the scripted input, `lines` is the result of each read_keyboard call in order, `ended`
// is the flag after the last read, and `screen` is the echo left on a 6x3 screen.
struct TypedCase {
    const char* name;
    std::string keys;
    std::vector<std::string> lines; // what each read returns
    bool ended;
    std::string screen;
};

// The keyboard read as a text: each read returns one typed line with its
// LF, echoed from where the last echo stopped, whatever moved the cursor.
TEST(ConsoleModel, KeyboardReadAsText) {
    // In the tab case, "ab", BS, 'c' gives "ac". The tab echoes blanks and one BS removes them
    // all, then 'd' gives "acd". In the wrap case, "abcdef" fills row 1 and 'g' goes on row 2. Two
    // BS erase 'g' and 'f' across the wrap. Esc and Ctrl-C return pending text without LF.
    const TypedCase cases[] = {
        {"lines, then Ctrl-Z at a line start", "ab\rcd\r\x1a", {"ab\n", "cd\n", ""}, true, "ab....|cd....|......"},
        {"Ctrl-D ends too", "ab\r\x04", {"ab\n", ""}, true, "ab....|......|......"},
        {"Backspace erases, also a tab's blanks", "ab\bc\t\bd\r\x1a", {"acd\n", ""}, true, "acd...|......|......"},
        {"Backspace at a line start does nothing", "\bx\r\x1a", {"x\n", ""}, true, "x.....|......|......"},
        {"extended keys, Ctrl-Z in a line are ignored",
         std::string("a\0H\x1a"
                     "b\r\x1a",
                     7),
         {"ab\n", ""},
         true,
         "ab....|......|......"},
        {"a wrapped line erased back over the wrap",
         "abcdefg\b\b\r\x1a",
         {"abcde\n", ""},
         true,
         "abcde.|......|......"},
        {"Esc ends after what was typed", "ab\rcd\x1b", {"ab\n", "cd"}, true, "ab....|cd....|......"},
        {"Ctrl-C ends after what was typed", "x\x03", {"x"}, true, "x.....|......|......"},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.name);
        use_headless(6, 3);
        push_keys(c.keys);
        bool ended = false;
        for (const std::string& want : c.lines) {
            char buf[64];
            // read_keyboard returns the byte count and sets `ended` once an end key is read.
            const std::size_t n = read_keyboard(buf, sizeof buf, ended);
            EXPECT_EQ(std::string(buf, n), want);
            // Moving the cursor elsewhere must not move the echo. No case's expected screen shows
            // anything at 4,3.
            gotoxy(4, 3); // somewhere else: the echo goes on where it stopped
        }
        EXPECT_EQ(ended, c.ended);
        // Zero underflows shows that no read went past the scripted keys.
        EXPECT_EQ(key_underflows(), 0);
        EXPECT_EQ(rows(1, 3), c.screen);
    }
}

} // namespace
