// Go to line and bookmarks on the headless console.
#include "cmds_fixture.h"

namespace {

using namespace std::string_view_literals;
using cmdtest::CmdsTest;
using cmdtest::load_lines;

class Jumps : public CmdsTest {};

std::vector<std::string> numbered(int n) {
    std::vector<std::string> t;
    for (int i = 1; i <= n; ++i) t.push_back("line " + std::to_string(i));
    return t;
}

struct GotoCase {
    std::string_view answer;
    int lines; // text length
    int line;  // top line before
    int expect;
    int bells;
};

TEST_F(Jumps, GoToLine) {
    const GotoCase cases[] = {
        {"1\r", 20, 5, 0, 0},
        {"20\r", 20, 5, 19, 0},  // the last line becomes the top line
        {"21\r", 20, 5, 5, 1},   // beyond the last line
        {"12x\r", 20, 0, 11, 0}, // digits up to the first non-digit
        {" 12\r", 20, 0, 11, 0}, // a leading blank
        {"+12\r", 20, 0, 11, 0}, // a plus sign
        {"  +7z\r", 20, 0, 6, 0},
        {"0\r", 20, 5, 5, 1},
        {"\r", 20, 5, 5, 1}, // nothing typed reads as 0
        {"abc\r", 20, 5, 5, 1},
        {"-3\r", 20, 5, 5, 1},
        {"- 3\r", 20, 5, 5, 1},
        {"99999\r", 20, 5, 5, 1},         // the largest five digits
        {"65536\r", 20, 5, 5, 1},         // 0 when cut to 16 bits
        {"65537\r", 20, 5, 5, 1},         // 1 when cut to 16 bits
        {"123456\r", 20000, 0, 12344, 0}, // the sixth digit is not taken
        {"12345\r", 20000, 0, 12344, 0},
        {"\x1b", 20, 5, 5, 0}, // Esc: no bell
        {"12\x1b", 20, 5, 5, 0},
        {"1\r", 0, 0, 0, 1}, // an empty text refuses every answer
        {"5\r", 0, 0, 0, 1},
        {"0\r", 0, 0, 0, 2}, // 0 rings, and line + 1 is beyond the end too
    };
    for (const GotoCase& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " on " + std::to_string(c.lines) + " lines");
        screen(80, 25);
        load_lines(numbered(c.lines));
        keys(c.answer);
        EXPECT_EQ(kalotxt::goto_line(c.line), c.expect);
        EXPECT_EQ(bells(), c.bells);
        EXPECT_EQ(keyline(), expected_keyline());
        EXPECT_EQ(con::key_underflows(), 0);
    }
}

struct MarkCase {
    const char* what;
    std::string_view keys; // alternating S and G answers, see below
    std::vector<int> tops; // top line at each call
    std::vector<int> cmds; // 1 set, 0 go
    std::vector<int> expect;
    int bells;
};

TEST_F(Jumps, Bookmarks) {
    const MarkCase cases[] = {
        {"set then go", "3\r3\r", {7, 0}, {1, 0}, {7, 7}, 0},
        {"set twice keeps the second", "4\r4\r4\r", {2, 9, 0}, {1, 1, 0}, {2, 9, 9}, 0},
        {"go to an unset slot", "5\r", {6}, {0}, {6}, 1},
        {"digits are separate slots", "1\r2\r1\r2\r", {3, 8, 0, 0}, {1, 1, 0, 0}, {3, 8, 3, 8}, 0},
        {"not a digit", "x\r", {4}, {1}, {4}, 1},
        {"not a digit, go", "x\r", {4}, {0}, {4}, 1},
        {"empty answer", "\r\r", {4, 4}, {1, 0}, {4, 4}, 2},
        {"Esc sets nothing",
         "6\x1b"
         "6\r",
         {4, 1},
         {1, 0},
         {4, 1},
         1},
        {"one character only", "78\r7\r", {9, 0}, {1, 0}, {9, 9}, 0},
        {"Backspace allows another", "7\b8\r8\r", {9, 0}, {1, 0}, {9, 9}, 0},
        {"slot 0 and slot 9", "0\r9\r0\r9\r", {1, 11, 5, 5}, {1, 1, 0, 0}, {1, 11, 1, 11}, 0},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        load_lines(numbered(20));
        keys(c.keys);
        for (std::size_t i = 0; i < c.tops.size(); ++i)
            EXPECT_EQ(kalotxt::bookmark(c.cmds[i], c.tops[i]), c.expect[i]) << "call " << i;
        EXPECT_EQ(bells(), c.bells);
        EXPECT_EQ(keyline(), expected_keyline());
        EXPECT_EQ(con::key_underflows(), 0);
        EXPECT_FALSE(con::kbhit());
    }
}

} // namespace
