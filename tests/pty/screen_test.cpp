// What the console draws, as a real terminal shows it: glyphs, controls,
// colours, the bell, band scrolling and the 43/50-row request.
#include "contest_session.h"

#include <gtest/gtest.h>
#include <cctype>
#include <ostream>

using namespace std::chrono_literals;
using ptyharness::PtySession;
using ptyharness::Rgb;

namespace {

// Code page 437 in Unicode, 32 bytes a row: the IBM PC graphics glyphs for the
// control range and 0x7F, the code page's letters and box drawing above 0x7F.
// 0x00 and 0xFF are blanks.
const std::u32string cp437 = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
                             U" !\"#$%&'()*+,-./0123456789:;<=>?"
                             U"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
                             U"`abcdefghijklmnopqrstuvwxyz{|}~⌂"
                             U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
                             U"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                             U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                             U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";

// The 256 bytes are drawn as an 8 x 32 block: byte b lands at row 3 + b / 32, column 5 + b % 32,
// so byte 65 is checked at row 5, column 6 and byte 255 at row 10, column 36.
TEST(Screen, EveryByteShowsAsItsGlyph) {
    // Each U"" literal row holds 32 code points, so eight rows must give exactly 256 or the
    // indexing below is off.
    ASSERT_EQ(cp437.size(), 256u);
    PtySession s(contest::options("glyphs"));
    ASSERT_TRUE(s.wait_for_text(12, "end")) << s.dump();
    // Waiting for quiet output as well as for "end" keeps the cells from being read while drawing
    // is still going on.
    ASSERT_TRUE(s.wait_quiet());
    for (int b = 0; b < 256; ++b) {
        auto c = s.cell(3 + b / 32, 5 + b % 32);
        SCOPED_TRACE("byte " + std::to_string(b));
        // These four bytes are the bell, backspace, line feed and carriage return; bells() staying
        // 0 at the end confirms that byte 7 was not sent.
        if (b == 7 || b == 8 || b == 10 || b == 13) {
            EXPECT_TRUE(c.blank()) << "left out, the cell stays blank";
        } else if (b == 0 || b == 0xFF) {
            // Either a blank or a no-break space passes for these two, which the table shows as
            // blanks.
            EXPECT_TRUE(c.blank() || c.ch == U'\u00A0') << "U+" << std::hex << unsigned(c.ch);
        } else {
            EXPECT_EQ(c.ch, cp437[std::size_t(b)]) << "U+" << std::hex << unsigned(c.ch);
            EXPECT_EQ(c.width, 1);
        }
    }
    // Nothing around the block was touched: no byte acted as a control.
    EXPECT_EQ(s.row_text(1).substr(0, 7), "glyphs ");
    // screen_lines() is 0-based, so row r is index r - 1; rows 2 and 11 are just above and just
    // below the block.
    for (int row : {2, 11}) EXPECT_EQ(s.screen_lines()[std::size_t(row - 1)], "") << s.dump();
    // Columns 1-4 and 37-38 border the block, which spans columns 5-36, and 80 is the right edge;
    // any byte acting as a cursor move would likely spill text there.
    for (int row = 3; row <= 10; ++row)
        for (int col : {1, 2, 3, 4, 37, 38, 80})
            EXPECT_TRUE(s.cell(row, col).blank()) << row << "," << col << "\n" << s.dump();
    EXPECT_FALSE(s.alt_screen());
    EXPECT_EQ(s.bells(), 0);
}

TEST(Screen, ControlBytesMoveTheCursorAndEscapeTextStaysText) {
    PtySession s(contest::options("controls"));
    ASSERT_TRUE(s.wait_for_text(17, "end")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    // Turns a 1-based screen row into an index of screen_lines().
    auto line = [&](int row) { return s.screen_lines()[std::size_t(row - 1)]; };
    EXPECT_EQ(line(2), "AC") << "backspace: one column left";
    EXPECT_EQ(line(4), "         X") << "line feed keeps the column";
    EXPECT_EQ(line(5), "          Y");
    EXPECT_EQ(line(7), "Q        P") << "carriage return: column 1";
    EXPECT_EQ(line(9), "←[2J←[31mRED¢1m") << "ESC and CSI bytes are glyphs";
    EXPECT_EQ(s.cell(9, 10).fg, contest::vga[7]) << "no colour leaked from the text";
    // On an 80-column screen, 74 spaces plus "012345" fill the row, so "6789" must continue on the
    // next row.
    EXPECT_EQ(line(11), std::string(74, ' ') + "012345") << "wraps past the right edge";
    EXPECT_EQ(line(12), "6789");
    EXPECT_EQ(line(13), "");
    EXPECT_EQ(line(14), "two") << "the window scrolled by one row";
    EXPECT_EQ(line(15), "three");
    EXPECT_EQ(line(16), "four");
    // The harness reads the cursor position off the terminal, so this checks where the console
    // leaves it after drawing.
    EXPECT_EQ(s.cursor(), (ptyharness::Pos{20, 30})) << "the terminal's cursor is the console's";
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.bells(), 0);
}

// The index of the xterm 256-colour palette (16-255) nearest to c.
int nearest_256(Rgb c) {
    // These are the six channel levels of the xterm colour cube.
    static const int level[6] = {0, 95, 135, 175, 215, 255};
    auto dist = [&](int r, int g, int b) {
        return (r - c.r) * (r - c.r) + (g - c.g) * (g - c.g) + (b - c.b) * (b - c.b);
    };
    // The start value 1 << 30 is above the largest possible distance of 3 * 255 * 255 = 195075, so
    // the first entry always replaces it.
    int best = 16, best_d = 1 << 30;
    for (int i = 16; i < 256; ++i) {
        int r, g, b;
        // Entries 16-231 form the cube, with i - 16 read as base-6 digits r, g, b; for example, i
        // = 196 gives 180 = 5*36, so r = 255, g = 0, b = 0.
        if (i < 232) {
            r = level[(i - 16) / 36];
            g = level[(i - 16) / 6 % 6];
            b = level[(i - 16) % 6];
        } else {
            // Entries 232-255 are greys from 8 up to 238 in steps of 10.
            r = g = b = 8 + 10 * (i - 232);
        }
        // The strict < keeps the lowest index on a tie, so a cube entry wins over an equally near
        // grey.
        if (int d = dist(r, g, b); d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// PC colour to ANSI colour: red and blue bits swapped.
int ansi(int pc) { return (pc & 8) | (pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2; }

// This is how the session is expected to express the VGA colours for a given TERM/COLORTERM pair.
enum class Depth { truecolor, cube256, ansi16 };

struct ColorCase {
    const char* term;
    const char* colorterm; // nullptr: unset
    Depth depth;
};

// gtest calls this to print the parameter in failure messages.
void PrintTo(const ColorCase& c, std::ostream* os) {
    *os << "TERM=" << c.term << " COLORTERM=" << (c.colorterm ? c.colorterm : "(unset)");
}

class Colors : public ::testing::TestWithParam<ColorCase> {};

TEST_P(Colors, SixteenForegroundsOnEightBackgrounds) {
    auto p = GetParam();
    auto o = contest::options("colors");
    o.term = p.term;
    // A null colorterm maps to nullopt, which takes COLORTERM out of the program's environment
    // instead of setting it empty.
    o.env = {{"COLORTERM", p.colorterm ? std::optional<std::string>(p.colorterm) : std::nullopt}};
    PtySession s(o);
    ASSERT_TRUE(s.wait_for_text(13, "end")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
            SCOPED_TRACE("foreground " + std::to_string(fg) + " background " + std::to_string(bg));
            for (int dx : {0, 1}) {
                // Each foreground gets a 4-column stride holding "Ab", one row per background; for
                // example, foreground 15 on background 7 is checked at row 9, columns 61 and 62.
                auto c = s.cell(2 + bg, 1 + 4 * fg + dx);
                ASSERT_EQ(c.utf8(), dx ? "b" : "A");
                EXPECT_FALSE(c.fg_default || c.bg_default) << "the theme's colours are not the VGA's";
                EXPECT_FALSE(c.blink || c.reverse);
                switch (p.depth) {
                case Depth::truecolor:
                    EXPECT_EQ(c.fg.hex(), contest::vga[fg].hex());
                    EXPECT_EQ(c.bg.hex(), contest::vga[bg].hex());
                    EXPECT_EQ(c.fg_index, -1) << "24-bit, not a palette entry";
                    EXPECT_EQ(c.bg_index, -1);
                    break;
                case Depth::cube256:
                    EXPECT_EQ(c.fg_index, nearest_256(contest::vga[fg]));
                    EXPECT_EQ(c.bg_index, nearest_256(contest::vga[bg]));
                    break;
                case Depth::ansi16:
                    // ansi() swaps the red and blue bits and keeps green and intensity; for
                    // example, PC 1 gives 4, and PC 12 gives 8 | 1 = 9.
                    EXPECT_EQ(c.fg_index, ansi(fg));
                    EXPECT_EQ(c.bg_index, ansi(bg));
                    break;
                }
            }
        }
    // Blink is its own attribute, with the colours unchanged.
    for (int x = 1; x <= 5; ++x) {
        // Row 11, columns 1-5 are blinking text and columns 6-11 are the same colours without
        // blink, so the comparisons below isolate the blink attribute.
        auto c = s.cell(11, x);
        EXPECT_TRUE(c.blink) << x;
        EXPECT_FALSE(c.bold) << x;
    }
    for (int x = 6; x <= 11; ++x) EXPECT_FALSE(s.cell(11, x).blink) << x;
    EXPECT_EQ(s.cell(11, 1).fg_index, s.cell(11, 6).fg_index);
    EXPECT_EQ(s.cell(11, 1).fg, s.cell(11, 6).fg);
    EXPECT_EQ(s.cell(11, 1).bg, s.cell(11, 6).bg);
    auto tc = s.cell(11, 12); // textcolor(4 + BLINK), textbackground(2)
    EXPECT_TRUE(tc.blink);
    // Row 5, column 17 is the foreground-4 sample on background 3, so only its foreground is
    // compared.
    EXPECT_EQ(tc.fg, s.cell(5, 1 + 4 * 4).fg);
    // Row 4, column 1 sits on background 2.
    EXPECT_EQ(tc.bg, s.cell(4, 1).bg);
}

INSTANTIATE_TEST_SUITE_P(Terminals, Colors,
                         ::testing::Values(ColorCase{"xterm-256color", "truecolor", Depth::truecolor},
                                           ColorCase{"xterm-256color", "24bit", Depth::truecolor},
                                           ColorCase{"xterm-256color", nullptr, Depth::cube256},
                                           ColorCase{"screen-256color", nullptr, Depth::cube256},
                                           ColorCase{"linux", nullptr, Depth::ansi16}),
                         [](const auto& p) {
                             // The case name joins TERM and COLORTERM and turns every
                             // non-alphanumeric character into '_'; for example, "xterm-256color"
                             // and "24bit" become "xterm_256color_24bit".
                             std::string n = std::string(p.param.term) + "_" +
                                             (p.param.colorterm ? p.param.colorterm : "nocolorterm");
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(Screen, EveryWayOfRingingTheBellRingsOnce) {
    PtySession s(contest::options("bell"));
    ASSERT_TRUE(s.wait_for_text(1, "rung 0")) << s.dump();
    int n = 0;
    // n is the running total of bells expected after each key, one per key.
    for (const char* key : {"p", "c", "b"}) {
        s.send(key);
        ++n;
        ASSERT_TRUE(s.wait_for_text(1, "rung " + std::to_string(n))) << key << "\n" << s.dump();
        // The bell count is polled separately because it can lag behind the drawn "rung n" text.
        ASSERT_TRUE(s.wait_until([&] { return s.bells() >= n; }, 1s)) << key;
        EXPECT_EQ(s.bells(), n) << key;
        // Index 2 is screen row 3.
        EXPECT_EQ(s.screen_lines()[2], "") << "the bell draws nothing";
    }
}

// One-row scrolls of a full-width band are terminal scrolls: a scroll region
// and one new row, not the whole area.
struct Size {
    int cols, rows;
};

void PrintTo(const Size& z, std::ostream* os) { *os << z.cols << "x" << z.rows; }

class BandScroll : public ::testing::TestWithParam<Size> {};

TEST_P(BandScroll, OneRowScrollWritesOneRow) {
    auto [cols, rows] = GetParam();
    auto o = contest::options("scroll");
    o.rows = rows;
    o.cols = cols;
    PtySession s(o);
    // Row 1 is the info line and the last row is the key line, so the scrolling text lies in rows
    // 2 through rows - 1.
    const int last = rows - 1; // last row of the text area
    auto text_at = [&](int row, int line) {
        return s.row_text(row).rfind("Line " + std::to_string(line) + ":", 0) == 0;
    };
    auto page_is = [&](int top) {
        for (int row = 2; row <= last; ++row)
            if (!text_at(row, top + row - 2)) return false;
        return true;
    };
    ASSERT_TRUE(s.wait_until([&] { return page_is(1); })) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    const std::string info = s.row_text(1), keys = s.row_text(rows);
    const auto info_colours = s.cell(1, 1), key_colours = s.cell(rows, 1);
    // This is the DECSTBM sequence confining scrolls to the text rows, for example "\x1b[2;24r" at
    // 25 rows.
    const std::string region = "\x1b[2;" + std::to_string(last) + "r";

    struct Step {
        const char* key;
        int top;
        bool scroll; // a one-row move; else a new page, drawn in place
    };
    for (auto [key, top, scroll] :
         {Step{"j", 2, true}, Step{"j", 3, true}, Step{"k", 2, true}, Step{" ", 2 + rows - 2, false}}) {
        SCOPED_TRACE(std::string("key '") + key + "'");
        // Only output written after the key is examined, starting from this offset into the
        // session's full output.
        std::size_t mark = s.output().size();
        s.send(key);
        ASSERT_TRUE(s.wait_until([&] { return page_is(top); })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        std::string bytes = s.output().substr(mark);
        EXPECT_EQ(s.row_text(rows), keys) << "key line untouched";
        EXPECT_EQ(s.row_text(1).substr(0, 60), info.substr(0, 60)) << "info line outside the region";
        EXPECT_EQ(s.cell(1, 1).bg, info_colours.bg);
        EXPECT_EQ(s.cell(rows, 1).bg, key_colours.bg);
        if (scroll) {
            // The region is set by the first scroll and stays set.
            EXPECT_EQ(bytes.find(region) != std::string::npos, top == 2 && key[0] == 'j') << bytes.size() << " bytes";
            EXPECT_EQ(bytes.find("\x1b[r"), std::string::npos) << "the region was reset";
            // ESC D (index) moves the region up one row and ESC M (reverse index) moves it down.
            EXPECT_NE(bytes.find(key[0] == 'j' ? "\033D" : "\033M"), std::string::npos) << "no index";
            // One new row of text, the info line's position field and the
            // scroll's own sequences; a redraw of the area is many times this.
            EXPECT_LT(bytes.size(), std::size_t(cols + 200)) << "more than one row written";
        }
    }
    EXPECT_FALSE(s.alt_screen());
}

INSTANTIATE_TEST_SUITE_P(Sizes, BandScroll, ::testing::Values(Size{80, 25}, Size{132, 43}, Size{80, 50}),
                         [](const auto& p) {
                             return std::to_string(p.param.cols) + "x" + std::to_string(p.param.rows);
                         });

TEST(Screen, TallModeAsksAnEightyByTwentyFiveTerminalForFiftyRows) {
    {
        PtySession s(contest::options("rows"));
        ASSERT_TRUE(s.wait_for_text(1, "tall 80x50")) << s.dump();
        EXPECT_EQ(s.rows(), 50);
        // A single request is expected, giving rows first and then columns.
        EXPECT_EQ(s.size_requests(), (std::vector<std::pair<int, int>>{{50, 80}}));
        s.send("x");
        ASSERT_TRUE(s.wait_for_text(1, "back 80x25")) << s.dump();
        EXPECT_EQ(s.rows(), 25);
    }
    {
        auto o = contest::options("rows");
        o.window_ops = false; // a terminal that ignores the request
        PtySession s(o);
        // The longer wait allows for a request that the terminal never answers.
        ASSERT_TRUE(s.wait_for_text(1, "tall 80x25", 3s)) << s.dump();
    }
    {
        auto o = contest::options("rows");
        // At any size other than 80 x 25, tall mode reports the terminal's own size and sends no
        // request.
        o.cols = 100;
        o.rows = 30;
        PtySession s(o);
        ASSERT_TRUE(s.wait_for_text(1, "tall 100x30")) << s.dump();
        EXPECT_TRUE(s.size_requests().empty()) << "only an 80 x 25 terminal is asked";
    }
}

} // namespace
