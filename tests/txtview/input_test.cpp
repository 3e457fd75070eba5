// The line input field on the headless console: what it stores, what it
// echoes, and where it leaves the cursor.
#include "cmds_fixture.h"

namespace {

using namespace std::string_view_literals;
using cmdtest::CmdsTest;

class InputField : public CmdsTest {};

struct Entry {
    const char* what;
    std::string_view keys;
    int max;
    bool confirmed; // Enter (a result) or Esc (null)
    std::string_view text;
};

// The field starts at column 10 of row 12; its echo must equal the text kept.
TEST_F(InputField, StoresAndEchoesWhatWasTyped) {
    const Entry cases[] = {
        {"Esc first", "\x1b"sv, 65, false, ""},
        {"Enter first", "\r"sv, 65, true, ""},
        {"Backspace replaces the last character", "abc\bd\r"sv, 65, true, "abd"},
        {"Ctrl-H is Backspace, Ctrl-M is Enter", "abc\x08\x0d"sv, 65, true, "ab"},
        {"input beyond max is dropped", "1234567\r"sv, 5, true, "12345"},
        {"max 1, Backspace allows another", "ab\bc\r"sv, 1, true, "c"},
        {"Backspace on nothing does nothing", "\b\bx\r"sv, 65, true, "x"},
        {"extended keys are ignored", "a\0H\0K\0S\0;b\r"sv, 65, true, "ab"},
        {"control keys are ignored", "a\tb\x03\x0a\x1a\r"sv, 65, true, "ab"},
        {"codes 127 to 255 are characters", "\x7f\x82\xdb\xff\r"sv, 65, true, "\x7f\x82\xdb\xff"},
        {"text typed before Esc is kept in the buffer", "xy\x1b"sv, 65, false, "xy"},
        {"blanks are characters", "  a b\r"sv, 65, true, "  a b"},
    };
    for (const Entry& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        con::gotoxy(10, 12);
        char buf[80];
        std::memset(buf, 'Z', sizeof buf);
        buf[0] = static_cast<char>(c.max);
        keys(c.keys);
        char* r = kalotxt::_cgets(buf);
        EXPECT_EQ(r != nullptr, c.confirmed);
        if (r) {
            EXPECT_EQ(r, buf + 2);
        }
        EXPECT_EQ(buf[0], static_cast<char>(c.max));
        EXPECT_EQ(static_cast<unsigned char>(buf[1]), c.text.size());
        EXPECT_EQ(std::string_view(buf + 2), c.text);
        EXPECT_EQ(con::row_text(12).substr(9, c.text.size() + 1), std::string(c.text) + " ");
        EXPECT_EQ(con::cursor_x(), 10 + static_cast<int>(c.text.size()));
        EXPECT_EQ(con::cursor_y(), 12);
        EXPECT_EQ(con::key_underflows(), 0);
        EXPECT_EQ(bells(), 0);
    }
}

TEST_F(InputField, LeavesBytesBehindTheTerminator) {
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    buf[0] = 10;
    keys("abc\b\r");
    ASSERT_NE(kalotxt::_cgets(buf), nullptr);
    // "ab", the terminator over the removed 'c', then the untouched bytes.
    EXPECT_EQ(std::string_view(buf + 2, 6), "ab\0ZZZ"sv);
}

TEST_F(InputField, EchoesInTheSelectedColours) {
    con::gotoxy(1, 5);
    con::textcolor(14);
    con::textbackground(1);
    char buf[8] = {5};
    keys("q\r");
    kalotxt::_cgets(buf);
    EXPECT_EQ(con::cell_at(1, 5).ch, 'q');
    EXPECT_EQ(con::cell_at(1, 5).attr, 0x1e);
}

// The echo wraps at the right edge; Backspace goes back to the last column of
// the row above and blanks it.
TEST_F(InputField, BackspaceUndoesAWrap) {
    screen(20, 6);
    con::gotoxy(15, 3);
    char buf[20] = {15};
    keys("abcdefgh\b\b\bX\r");
    ASSERT_NE(kalotxt::_cgets(buf), nullptr);
    EXPECT_EQ(std::string_view(buf + 2), "abcdeX");
    EXPECT_EQ(con::row_text(3).substr(14), "abcdeX");
    EXPECT_EQ(con::row_text(4), std::string(20, ' '));
    EXPECT_EQ(con::cursor_x(), 1);
    EXPECT_EQ(con::cursor_y(), 4);
}

// The echo never reaches the bottom right corner, where the screen would
// scroll: on the bottom row the field stops one column short of it, and what
// is typed beyond is dropped as beyond max.
TEST_F(InputField, StopsShortOfTheBottomRightCorner) {
    screen(20, 6);
    con::gotoxy(1, 1);
    con::cputs("top");
    con::gotoxy(15, 6);
    char buf[20] = {15};
    keys("abcdefgh\b\b\bxy\r");
    ASSERT_NE(kalotxt::_cgets(buf), nullptr);
    EXPECT_EQ(std::string_view(buf + 2), "abxy");
    EXPECT_EQ(con::row_text(1).substr(0, 3), "top"); // nothing scrolled
    EXPECT_EQ(con::row_text(6).substr(14), "abxy  ");
    EXPECT_EQ(con::cursor_x(), 19);
    EXPECT_EQ(con::cursor_y(), 6);
}

} // namespace
