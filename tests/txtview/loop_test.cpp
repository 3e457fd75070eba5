// The command loop on the headless console: moving the view, the block marks,
// one-row scrolls against whole pages, and the embedded key commands.
#include <sstream>

#include "core_fixture.h"

using namespace coretest;
using namespace kalotxt;

namespace {

std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
const std::string up = ext(72), down = ext(80), pgup = ext(73), pgdn = ext(81), home = ext(71), end = ext(79),
                  left = ext(75), right = ext(77), ctrl_left = ext(115), ctrl_pgdn = ext(118), ctrl_pgup = ext(132);

std::string repeat(const std::string& k, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += k;
    return s;
}

class Loop : public ::testing::Test {
protected:
    void SetUp() override { fresh_viewer(80, 25); }
    TempDir dir;

    // Loads text, types keys and Esc, and runs the loop until it returns.
    void view(const std::string& text, const std::string& keys) {
        load_text(dir, text);
        con::push_keys(keys + "\x1b");
        int before = con::key_underflows();
        display();
        ASSERT_EQ(con::key_underflows(), before) << "the loop did not end on its own Esc";
    }
    // The position field as the last turn drew it: top line + 1, column + 1.
    static std::pair<int, int> position() {
        std::string f = con::row_text(1).substr(64, 11);
        return {std::stoi(f.substr(0, 5)), std::stoi(f.substr(7))};
    }
    static std::string padded(std::string s, int w = 80) {
        s.resize(static_cast<size_t>(w), ' ');
        return s;
    }
    // The info line as the loop leaves it with top line + 1 = line: the
    // credit line up to the position field, which ends at the right edge
    // below 75 columns (one short of it on one row) and is left out below 20.
    static std::string info_line(int line) {
        const int w = txt_info.screenwidth, h = txt_info.screenheight;
        const int field = w >= 75 ? 65 : w >= 20 ? w - 10 : 0;
        std::string info = credit_line;
        info.resize(static_cast<size_t>(field > 0 ? std::min(field - 1, 64) : h > 1 ? w : w - 1), ' ');
        info = padded(info, w);
        if (field > 0) {
            char f[16];
            std::snprintf(f, sizeof f, "%5i,    1", line);
            info.replace(static_cast<size_t>(field - 1), h > 1 ? 11 : 10, std::string(f).substr(0, h > 1 ? 11 : 10));
        }
        return info;
    }
    // Every text row shows the page whose top line is top (0-based).
    static void expect_page(int top, int column = 0) {
        for (int y = 2; y <= txt_info.screenheight - 1; ++y) {
            int n = top + y - 2;
            std::string want = n <= tot_lines ? "line " + std::to_string(n) : "";
            want = want.size() > static_cast<size_t>(column) ? want.substr(static_cast<size_t>(column)) : "";
            // (A screen wider than 255 columns is used as 255 wide.)
            ASSERT_EQ(con::row_text(y).substr(0, static_cast<size_t>(txt_info.screenwidth)),
                      padded(want, txt_info.screenwidth))
                << "row " << y;
        }
    }
};

TEST_F(Loop, MovesAndTheirLimits) {
    struct Case {
        const char* what;
        int lines;
        std::string keys;
        int line, column; // as the position field shows them
        int width = 80, height = 25;
    };
    const Case cases[] = {
        {"start", 100, "", 1, 1},
        {"Up at the top", 100, up, 1, 1},
        {"PgUp at the top", 100, pgup, 1, 1},
        {"Ctrl-PgUp at the top", 100, ctrl_pgup, 1, 1},
        {"Down", 100, repeat(down, 3), 4, 1},
        {"Down stops at the last line", 3, repeat(down, 5), 3, 1},
        {"Up", 100, repeat(down, 5) + up, 5, 1},
        {"End puts the last line on top", 100, end, 100, 1},
        {"Home keeps the column", 100, right + end + home, 1, 21},
        {"Right stops at 2040", 10, repeat(right, 150), 1, 2041},
        {"Left at column 0", 10, left, 1, 1},
        {"Left", 10, right + right + left, 1, 21},
        {"Ctrl-Left", 10, repeat(right, 7) + ctrl_left, 1, 1},
        {"empty text: End", 0, end, 1, 1},
        {"empty text: PgDn", 0, pgdn, 1, 1},
        {"empty text: Ctrl-PgDn", 0, ctrl_pgdn, 1, 1},
        {"short text: PgDn goes to the last line", 10, pgdn, 10, 1},
        {"short text: Ctrl-PgDn goes to the last line", 10, ctrl_pgdn, 10, 1},
        {"PgDn by screenheight - 3", 100, pgdn, 23, 1},
        {"PgDn within screenheight + 3 of the end goes there", 100, repeat(pgdn, 4), 89, 1},
        {"PgDn to the end", 100, repeat(pgdn, 5), 100, 1},
        {"PgUp from screenheight - 3", 100, repeat(down, 22) + pgup, 1, 1},
        {"PgUp from screenheight - 2", 100, repeat(down, 23) + pgup, 2, 1},
        {"Ctrl-PgDn by half the screen", 100, ctrl_pgdn, 13, 1},
        {"Ctrl-PgUp", 100, ctrl_pgdn + ctrl_pgdn + ctrl_pgup, 13, 1},
        {"PgDn on 50 rows", 100, pgdn, 48, 1, 80, 50},
        {"Ctrl-PgDn on 43 rows", 100, ctrl_pgdn, 22, 1, 132, 43},
        {"keys outside the table do nothing", 100, std::string("z9") + ext(60) + ext(82), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_viewer(c.width, c.height);
        view(numbered(c.lines), c.keys);
        EXPECT_EQ(position(), std::make_pair(c.line, c.column));
        expect_page(c.line - 1, c.column - 1);
    }
}

// One-row moves scroll the screen's contents and draw one row; the result is
// the same page a whole redraw gives, markup included.
TEST_F(Loop, OneRowScrollShowsTheSamePage) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += (i % 7 == 3 ? "\xB1" : i % 7 == 5 ? "\xB2" : "") + std::string("line ") + std::to_string(i) + "\n";
    for (const std::string& keys : {repeat(down, 30), repeat(down, 30) + repeat(up, 13)}) {
        fresh_viewer(80, 25);
        view(text, keys);
        std::vector<std::string> rows;
        std::vector<std::vector<uint8_t>> colours;
        for (int y = 2; y <= 24; ++y) {
            rows.push_back(con::row_text(y));
            colours.push_back(row_attrs(y));
        }
        auto [line, column] = position();
        disp_page(column - 1, line - 1);
        for (int y = 2; y <= 24; ++y) {
            EXPECT_EQ(rows[static_cast<size_t>(y - 2)], con::row_text(y)) << "row " << y;
            EXPECT_EQ(colours[static_cast<size_t>(y - 2)], row_attrs(y)) << "row " << y;
        }
    }
}

TEST_F(Loop, BlockMarks) {
    struct Case {
        const char* what;
        std::string keys;
        int first, last; // rows highlighted, 0 for none
    };
    const Case cases[] = {
        {"+ then - further down", "+" + repeat(down, 3) + "-" + repeat(up, 3), 2, 5},
        {"- before +: nothing", repeat(down, 3) + "+" + repeat(up, 3) + "-", 0, 0},
        {"+ alone: nothing", "+", 0, 0},
        {"* clears", "+" + repeat(down, 3) + "-" + repeat(up, 3) + "*", 0, 0},
        {"one line", repeat(down, 2) + "+-" + repeat(up, 2), 4, 4},
        {"marks across pages", "+" + pgdn + "-" + home, 2, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_viewer(80, 25);
        view(numbered(50), c.keys);
        for (int y = 2; y <= 24; ++y) {
            bool in = c.first != 0 && y >= c.first && y <= c.last;
            EXPECT_EQ(con::cell_at(40, y).attr, in ? high_attr : normal_attr) << "row " << y;
        }
    }
}

// The frame: info line, position field, key line, in the info-line colours,
// cut to fit narrow screens so that nothing wraps. Narrower than 75 columns
// the position field ends at the right edge and the info line's text stops
// before it; below 20 columns there is no field.
TEST_F(Loop, InfoAndKeyLines) {
    for (auto [w, h] : {std::pair{80, 25}, std::pair{132, 43}, std::pair{75, 20}, std::pair{70, 20}, std::pair{40, 10},
                        std::pair{20, 5}, std::pair{19, 5}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        fresh_viewer(w, h);
        view(numbered(5), down);
        std::string keys_line = std::string(keys).substr(0, static_cast<size_t>(std::min(79, w - 1)));
        EXPECT_EQ(con::row_text(h), padded(keys_line, w));
        EXPECT_EQ(con::row_text(1), info_line(2));
        EXPECT_EQ(row_attrs(1), std::vector<uint8_t>(static_cast<size_t>(w), info_attr));
        EXPECT_EQ(row_attrs(h), std::vector<uint8_t>(static_cast<size_t>(w), info_attr));
        expect_page(1);
        // The cursor waits in the bottom right corner.
        EXPECT_EQ(con::cursor_x(), w);
        EXPECT_EQ(con::cursor_y(), h);
    }
}

// Q and q leave as Esc does.
TEST_F(Loop, QLeaves) {
    load_text(dir, numbered(5));
    for (const char* key : {"q", "Q"}) {
        con::push_keys(key);
        const int before = con::key_underflows();
        display();
        EXPECT_EQ(con::key_underflows(), before) << key;
    }
}

// The screen's size changes while the viewer runs (also while a prompt, a
// setup screen or the help page waits): at the loop's next key wait it is
// laid out again at the new size, from the same top line, with the block
// kept; on screens too small for a text area only the frame shows, and the
// moves keep to the text.
TEST_F(Loop, LaysItselfOutAgainAtANewSize) {
    struct Case {
        const char* what;
        int width, height;
        std::string before, opener, after; // keys before the resize, and after it
        int line;                          // top line + 1 at the end
        int block_row = 0;                 // the row of the one line marked, if any
    };
    const std::string esc = "\x1b", mark = repeat(down, 3) + "+-";
    const Case cases[] = {
        {"smaller", 60, 20, mark, "", up, 3, 3},
        {"larger", 132, 43, mark, "", up, 3, 3},
        {"taller than the fillers the loader set, at the end", 80, 60, end, "", up + down, 100},
        {"wider and taller than a byte can say", 300, 400, mark, "", up, 3, 3},
        {"narrow", 20, 5, mark, "", up, 3, 3},
        {"no field below 20 columns", 10, 3, down, "", down, 3},
        {"two rows: no text area", 30, 2, down, "", down + pgup + pgup + pgdn, 3},
        {"one row", 30, 1, down, "", down + ctrl_pgdn, 4},
        {"one cell", 1, 1, "", "", end + pgup + pgdn, 100},
        {"during a prompt", 60, 20, down, "F", "line 9" + esc, 2},
        {"during the help page", 40, 12, down, ext(59), "x", 2},
        {"during the printer port screen", 50, 30, down, ext(66), esc, 2},
        {"during the colour screen", 30, 8, down, ext(65), esc, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_viewer(80, c.height == 60 ? 10 : 25);
        load_text(dir, numbered(100));
        con::push_keys(c.before + c.opener);
        con::push_resize(c.width, c.height);
        con::push_keys(c.after + esc);
        const int before = con::key_underflows();
        display();
        ASSERT_EQ(con::key_underflows(), before);

        const int w = std::min(c.width, 255), h = std::min(c.height, 255);
        ASSERT_EQ(txt_info.screenwidth, w);
        ASSERT_EQ(txt_info.screenheight, h);
        auto row = [&](int y) { return con::row_text(y).substr(0, static_cast<size_t>(w)); };
        EXPECT_EQ(row(1), info_line(c.line));
        if (h >= 2) {
            EXPECT_EQ(row(h), padded(std::string(keys).substr(0, static_cast<size_t>(std::min(79, w - 1))), w));
            EXPECT_EQ(row_attrs(h), std::vector<uint8_t>(static_cast<size_t>(w), info_attr));
        }
        expect_page(c.line - 1);
        for (int y = 2; y <= h - 1; ++y)
            EXPECT_EQ(con::cell_at(1, y).attr, y == c.block_row ? high_attr : normal_attr) << "row " << y;
        EXPECT_EQ(con::cursor_x(), w);
        EXPECT_EQ(con::cursor_y(), h);
    }
}

// On narrow and short screens no prompt, question or status text passes the
// bottom right corner: the screen never scrolls, and after each command the
// frame and the page are where they were.
TEST_F(Loop, NothingScrollsTheScreen) {
    const std::string xs(80, 'x');
    const std::vector<std::string> commands = {"S" + xs + "\x1b",     "G9\r",
                                               "L" + xs + "\r",       "F" + xs + "\x1b",
                                               "W" + xs + "\x1b",     "+-D" + xs + "\x1b",
                                               ext(66) + xs + "\x1b", ext(65) + "\x1b",
                                               ext(59) + "x"};
    for (auto [w, h] : {std::pair{20, 10}, std::pair{12, 4}, std::pair{5, 3}, std::pair{30, 1}})
        for (const std::string& command : commands) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + command.substr(0, 3));
            fresh_viewer(w, h);
            view(numbered(30), command);
            EXPECT_EQ(con::row_text(1), info_line(1));
            expect_page(0);
            if (h > 1) {
                EXPECT_EQ(con::row_text(h), padded(std::string(keys).substr(0, static_cast<size_t>(w - 1)), w));
            }
        }
}

// The commands run as DOS ran them (KALO_KEYCOMMANDS=run); the question
// asked by default has tests of its own in a real terminal.
class KeyCommands : public Loop {
protected:
    void SetUp() override {
        Loop::SetUp();
        key_commands = kalotxt::KeyCommands::run;
    }

    // Runs the text with a log file in the folder; returns the log's lines.
    std::vector<std::string> run(std::string text, const std::string& keys) {
        std::string log = (dir / "log").string();
        for (size_t at; (at = text.find("LOG")) != std::string::npos;) text.replace(at, 3, log);
        view(text, keys);
        std::vector<std::string> out;
        std::istringstream in(read_bytes(log));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    using V = std::vector<std::string>;
};

TEST_F(KeyCommands, RunThroughTheShell) {
    const std::string bind_x = "\xB0xecho x >> LOG \xB3 x = write x\n";
    struct Case {
        const char* what;
        std::string text, keys;
        std::vector<std::string> log;
    };
    // clang-format off
    const Case cases[] = {
        {"x runs", bind_x + numbered(5), "x", {"x"}},
        {"X runs the lower-case binding", bind_x + numbered(5), "X", {"x"}},
        {"each press runs once", bind_x + numbered(5), "xXx", {"x", "x", "x"}},
        {"a capital binding does not answer the small letter", "\xB0Zecho Z >> LOG \xB3z\n", "zZ", {"Z"}},
        {"at most one command per key", bind_x + "\xB0xecho second >> LOG \xB3 again\n", "x", {"x"}},
        {"bytes from 0x80 never match", "\xB0\xE9" "echo e >> LOG \xB3\n", "\xE9", {}},
        {"extended keys never match", "\xB0Hecho H >> LOG \xB3\n" + numbered(40), up + "H", {"H"}},
        {"an empty command runs nothing", "\xB0x \xB3 nothing\n", "x", {}},
        {"a command off the page binds nothing", numbered(30) + bind_x, "x", {}},
        {"a command line scrolled off still answers until a whole page is drawn",
         bind_x + numbered(40), down + "x" + "x", {"x"}},
        {"and after a page step it is gone", bind_x + numbered(40), down + pgdn + "x", {}},
        {"the binding runs after the viewer's own command", "\xB0nprintf '%s\\n' n >> LOG \xB3\n" + numbered(40), "n",
         {"n"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_viewer(80, 25);
        key_commands = kalotxt::KeyCommands::run;
        std::filesystem::remove(dir / "log");
        EXPECT_EQ(run(c.text, c.keys), c.log);
    }
}

// Asking first (the default), a binding with no command is no binding: no
// question, and an Esc bound so still leaves.
TEST_F(Loop, AnEmptyCommandAsksNothing) {
    view("\xB0x \xB3 nothing\n\xB0\x1b \xB3 no way out?\n" + numbered(5), "x");
    EXPECT_EQ(con::bell_count(), 0);
    EXPECT_EQ(con::row_text(2), padded(" nothing"));
}

// A binding of Esc overrides Esc: the viewer stays until a whole page is drawn
// without that line.
TEST_F(KeyCommands, EscBindingOverridesEsc) {
    std::string text = "\xB0\x1b"
                       "echo esc >> LOG \xB3 Esc runs a command\n" +
                       numbered(40);
    EXPECT_EQ(run(text, "\x1b" + pgdn), (V{"esc"}));
    EXPECT_EQ(position().first, 23);
}

// After a command the whole screen is drawn again with the view as the key
// left it; the table comes from that page.
TEST_F(KeyCommands, ScreenDrawnAgainAfterACommand) {
    std::string text = "\xB0nprintf x >> LOG \xB3 n moves and runs\n" + numbered(40);
    run(text, "n");
    EXPECT_EQ(position(), std::make_pair(2, 1));
    EXPECT_EQ(con::row_text(2), padded("line 0"));
    EXPECT_EQ(numcommand, 0);
    EXPECT_EQ(con::row_text(25), padded(std::string(keys)));
}

} // namespace
