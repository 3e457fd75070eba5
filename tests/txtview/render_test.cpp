// Drawing rows and pages: pieces cut at the first column and the screen
// width, the marked block, the embedded markup and the key-command table.
#include "core_fixture.h"

using namespace coretest;
using namespace kalotxt;

namespace {

std::string rep(char c, size_t n) { return std::string(n, c); }

class Render : public ::testing::Test {
protected:
    void SetUp() override { fresh_viewer(80, 25); }
    TempDir dir;

    // Text of the row, width w.
    static std::string padded(std::string s, int w = 80) {
        s.resize(static_cast<size_t>(w), ' ');
        return s;
    }
    static std::vector<uint8_t> attrs(uint8_t a, int n, uint8_t rest, int w = 80) {
        std::vector<uint8_t> v(static_cast<size_t>(n), a);
        v.resize(static_cast<size_t>(w), rest);
        return v;
    }
};

// One row at a time: what it shows and in which colours, for every kind of
// line, first column and block state.
TEST_F(Render, Rows) {
    struct Case {
        const char* what;
        std::string text;
        int start;
        int begin, end; // block marks
        std::string shown;
        std::vector<uint8_t> colors;
    };
    const std::string cmd = "\xB0xdir /w \xB3"
                            "Files";
    // clang-format off
    const Case cases[] = {
        {"ordinary line", "hello", 0, -32767, -32767, padded("hello"), attrs(normal_attr, 80, normal_attr)},
        {"line as long as the first column: empty row", rep('a', 20), 20, -32767, -32767, padded(""),
         attrs(normal_attr, 80, normal_attr)},
        {"empty line inside the block: a bar", "", 0, 0, 5, padded(""), attrs(high_attr, 80, high_attr)},
        {"line inside the block", "in", 0, 0, 0, padded("in"), attrs(high_attr, 80, high_attr)},
        {"begin mark only: no block", "in", 0, 0, -32767, padded("in"), attrs(normal_attr, 80, normal_attr)},
        {"end mark only: no block", "in", 0, -32767, 0, padded("in"), attrs(normal_attr, 80, normal_attr)},
        {"begin after end: no line marked", "in", 0, 1, 0, padded("in"), attrs(normal_attr, 80, normal_attr)},
        {"longer line cut at the right edge", rep('b', 79) + "cd", 0, -32767, -32767, rep('b', 79) + "c",
         attrs(normal_attr, 80, normal_attr)},
        {"scrolled by 20", rep('-', 20) + "seen", 20, -32767, -32767, padded("seen"),
         attrs(normal_attr, 80, normal_attr)},
        {"highlighted line", "\xB1" "bright", 0, -32767, -32767, padded(" bright"), attrs(high_attr, 80, high_attr)},
        {"blinking line", "\xB2" "blinks", 0, -32767, -32767, padded(" blinks"), attrs(blink_attr, 80, blink_attr)},
        {"highlighted line in the block", "\xB1" "both", 0, 0, 0, padded(" both"), attrs(high_attr, 80, high_attr)},
        {"a marker at the start is not seen 20 columns on", "\xB1" + rep('z', 19) + "tail", 20, -32767, -32767,
         padded("tail"), attrs(normal_attr, 80, normal_attr)},
        {"a marker 20 columns on takes effect", rep('z', 20) + "\xB2" "on", 20, -32767, -32767, padded(" on"),
         attrs(blink_attr, 80, blink_attr)},
        {"key-command line shows its message", cmd, 0, -32767, -32767, padded("Files"),
         attrs(normal_attr, 80, normal_attr)},
        {"key-command line scrolled sideways shows its bytes", "\xB0x" + rep('d', 18) + "abc \xB3" "msg", 20,
         -32767, -32767, padded("abc \xB3" "msg"), attrs(normal_attr, 80, normal_attr)},
        {"tabs left unexpanded are drawn as glyphs", rep('\t', 300), 0, -32767, -32767, rep('\t', 80),
         attrs(normal_attr, 80, normal_attr)},
        {"highlighted line exactly the width", "\xB1" + rep('h', 79), 0, -32767, -32767, " " + rep('h', 79),
         attrs(high_attr, 80, high_attr)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_viewer(80, 25);
        con::textattr(0x47); // the row starts dirty: every cell must be drawn
        con::clrscr();
        normal_colors();
        load_text(dir, c.text + "\n");
        block_begin = static_cast<int16_t>(c.begin);
        block_end = static_cast<int16_t>(c.end);
        putseg(0, 5, c.start);
        EXPECT_EQ(con::row_text(5), c.shown);
        EXPECT_EQ(row_attrs(5), c.colors);
        EXPECT_EQ(numcommand, c.text == cmd ? 1 : 0);
        // Drawing leaves the normal colours selected.
        con::putch('!');
        EXPECT_EQ(con::cell_at(con::cursor_x() - 1, con::cursor_y()).attr, normal_attr);
    }
}

// A row that fills the width leaves the cursor on the next row and clears
// nothing there; a shorter one is cleared to the edge of its own row.
TEST_F(Render, FullRowClearsNothingBelow) {
    load_text(dir, rep('w', 80) + "\n" + rep('v', 81) + "\nshort\n");
    con::gotoxy(1, 6);
    con::cputs("keep me");
    putseg(0, 5, 0);
    EXPECT_EQ(con::row_text(5), rep('w', 80));
    EXPECT_EQ(con::row_text(6).substr(0, 7), "keep me");
    putseg(1, 5, 0);
    EXPECT_EQ(con::row_text(6).substr(0, 7), "keep me");
    putseg(2, 6, 0);
    EXPECT_EQ(con::row_text(6), padded("short"));
}

// The key-command table: what binds, what each binding holds, and the limits.
TEST_F(Render, KeyCommandLines) {
    struct Case {
        const char* what;
        std::string text;
        bool binds;
        char key;
        std::string command, shown;
    };
    // clang-format off
    const Case cases[] = {
        {"the documented example", "\xB0xdir /w \xB3" "Files", true, 'x', "dir /w", "Files"},
        {"the byte before the separator is dropped whatever it is", "\xB0qls -l!\xB3" "list", true, 'q', "ls -l",
         "list"},
        {"separator right after the key: empty command", "\xB0k\xB3" "nothing", true, 'k', "", "nothing"},
        {"one byte before the separator: empty command", "\xB0kz\xB3" "m", true, 'k', "", "m"},
        {"high key byte still takes a slot", "\xB0\xE9" "cmd \xB3" "accent", true, '\xE9', "cmd", "accent"},
        {"no separator: drawn as it stands", "\xB0xls -l", false, 0, "", "\xB0xls -l"},
        {"no key byte: drawn as it stands", "\xB0", false, 0, "", "\xB0"},
        {"separator beyond the screen width is not seen", "\xB0xecho " + rep('e', 80) + "\xB3" "far", false, 0,
         "", "\xB0xecho " + rep('e', 73)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_text(dir, c.text + "\nplain\n");
        disp_page(0, 0);
        ASSERT_EQ(numcommand, c.binds ? 1 : 0);
        if (c.binds) {
            EXPECT_EQ(keycommand[0], c.key);
            EXPECT_EQ(std::string(syscommand[0]), c.command);
        }
        EXPECT_EQ(con::row_text(2), padded(c.shown));
        EXPECT_EQ(con::row_text(3), padded("plain"));
    }
}

// More command lines than the table holds (a tall screen): the first 25 bind,
// the rest are shown but bind nothing, and nothing overruns. On a wide screen
// a long command and message are kept whole.
TEST_F(Render, KeyCommandTableLimits) {
    fresh_viewer(132, 50);
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "\xB0" + std::string(1, static_cast<char>('A' + i)) + "echo " + std::to_string(i) + " \xB3" + "msg " +
                std::to_string(i) + "\n";
    std::string long_cmd = "echo " + rep('c', 85);
    text += "\xB0z" + long_cmd + " \xB3" + "short\n";
    text += "\xB0yecho y \xB3" + rep('m', 120) + "\n";
    load_text(dir, text);
    disp_page(0, 0);
    EXPECT_EQ(numcommand, 25);
    EXPECT_EQ(keycommand[24], 'A' + 24);
    EXPECT_EQ(std::string(syscommand[24]), "echo 24");
    EXPECT_EQ(con::row_text(2 + 39), padded("msg 39", 132));
    EXPECT_EQ(con::row_text(2 + 40), padded("short", 132));
    EXPECT_EQ(con::row_text(2 + 41), padded(rep('m', 120), 132));
    // Drawn again, the page rebuilds the table from scratch.
    disp_page(0, 40);
    ASSERT_EQ(numcommand, 2);
    EXPECT_EQ(std::string(syscommand[0]), long_cmd);
    EXPECT_EQ(std::string(sysmessage), rep('m', 120));
    // One-row draws only add: the same row again adds its binding again.
    putseg(40, 3, 0);
    EXPECT_EQ(numcommand, 3);
}

// A page: rows 2 .. screenheight - 1 from the top line on, filler rows blank,
// and the previous page fully overwritten.
TEST_F(Render, PageAtEverySize) {
    for (auto [w, h] : {std::pair{80, 25}, std::pair{80, 50}, std::pair{132, 43}, std::pair{40, 12}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        fresh_viewer(w, h);
        std::string text;
        for (int i = 0; i < 30; ++i) text += "row " + std::to_string(i) + "\n";
        load_text(dir, text);
        disp_page(0, 0);
        disp_page(0, 25); // over the first page: rows 7 .. end become blank
        for (int y = 2; y <= h - 1; ++y) {
            int n = 25 + y - 2;
            std::string want = n <= 29 ? "row " + std::to_string(n) : "";
            EXPECT_EQ(con::row_text(y), padded(want, w)) << "row " << y;
        }
        EXPECT_EQ(con::row_text(1), std::string(static_cast<size_t>(w), ' '));
    }
}

// Controls in a line act when the row is drawn: a bell rings each time, a
// backspace steps back one column.
TEST_F(Render, BellAndBackspaceInALine) {
    load_text(dir, "ding\x07!\nab\x08X\n");
    int before = con::bell_count();
    putseg(0, 4, 0);
    putseg(0, 4, 0);
    EXPECT_EQ(con::bell_count() - before, 2);
    putseg(1, 5, 0);
    EXPECT_EQ(con::row_text(5), padded("aX"));
}

TEST(Strseg, CopiesAndTerminates) {
    char dest[16];
    std::memset(dest, '#', sizeof dest);
    strseg(dest, "abcdefgh", 2, 3);
    EXPECT_STREQ(dest, "cde");
    strseg(dest, "abcdefgh", 6, 10);
    EXPECT_STREQ(dest, "gh");
    strseg(dest, "abc", 0, 0);
    EXPECT_STREQ(dest, "");
}

} // namespace
