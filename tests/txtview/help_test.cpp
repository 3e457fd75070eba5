// The help page in-process: the key that closes it is consumed whole and
// nothing else, and the viewer comes back as it was. The page itself is
// checked through a real terminal in screens_pty_test.cpp.
#include <string>
#include <vector>

#include "cmds_fixture.h"

namespace {

using namespace std::literals;

class HelpPage : public cmdtest::CmdsTest {};

TEST_F(HelpPage, ClosingKeyIsReadWholeAndNothingMore) {
    struct Case {
        const char* what;
        std::string key;
    };
    const Case cases[] = {
        {"Esc", "\x1b"},   {"a letter", "q"}, {"Enter", "\r"},          {"Up", "\0\x48"s},
        {"F7", "\0\x41"s}, {"F1", "\0\x3b"s}, {"Ctrl-PgUp", "\0\x84"s}, {"a byte above 127", "\xb0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        keys(c.key + "x");
        kalotxt::help(0, 0);
        EXPECT_EQ(kalotxt::getscan(), 'x');
        EXPECT_EQ(con::key_underflows(), 0);
    }
}

TEST_F(HelpPage, TextComesBackAtTheSameLineAndColumn) {
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) {
        std::string head = "line " + std::to_string(i);
        head.resize(20, '.');
        lines.push_back(head + "col21-of-" + std::to_string(i));
    }
    cmdtest::load_lines(lines);
    kalotxt::draw_info_line();
    kalotxt::draw_position(7, 20);

    keys("\0\x50"s); // Down: closes the page, scrolls nothing
    kalotxt::help(20, 7);

    for (int y = 2; y <= 24; ++y) {
        const int n = 7 + y - 2;
        const std::string want = "col21-of-" + std::to_string(n);
        EXPECT_EQ(con::row_text(y).substr(0, want.size()), want) << "row " << y;
    }
    EXPECT_EQ(keyline(), expected_keyline());
    // The file name stays; the title waits for the command loop's position
    // field to write over it.
    EXPECT_EQ(con::row_text(1).substr(0, 9), "TEXT.TXT ");
    EXPECT_EQ(con::row_text(1).substr(64, 9), "Help Page");
    con::text_info t{};
    con::gettextinfo(&t);
    EXPECT_EQ(t.attribute, 0x07);
    EXPECT_EQ(t.wintop, 1);
    EXPECT_EQ(t.winleft, 1);
    EXPECT_EQ(t.winbottom, 25);
    EXPECT_EQ(t.winright, 80);
}

} // namespace
