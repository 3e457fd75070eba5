// The colour setup screen in-process: stepping and wrapping of the values,
// moving the selection, and the viewer as the screen leaves it. What the
// screen looks like while it is open is checked through a real terminal in
// screens_pty_test.cpp.
#include <cstring>
#include <string>
#include <string_view>

#include "cmds_fixture.h"

namespace {

using namespace std::literals;
using cmdtest::default_colors;

const std::string up = "\0\x48"s;
const std::string down = "\0\x50"s;
const std::string left = "\0\x4b"s;
const std::string right = "\0\x4d"s;

class ColourScreen : public cmdtest::CmdsTest {
protected:
    // Runs the screen on the given keys; Esc closes it.
    static void run(const std::string& k, int column = 0, int line = 0) {
        keys(k + "\x1b");
        kalotxt::colors(column, line);
        EXPECT_EQ(con::key_underflows(), 0) << "the screen did not close on Esc";
    }
    static std::string times(const std::string& k, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += k;
        return s;
    }
};

TEST_F(ColourScreen, StepsWrapIntoTheRangeOfEachSetting) {
    struct Case {
        const char* what;
        int slot;      // col[slot] is setting slot + 1
        int16_t start; // as the setup file may leave it
        std::string steps;
        int16_t expected;
    };
    const Case cases[] = {
        {"foreground 15, Right", 0, 15, right, 0},
        {"foreground 0, Left", 1, 0, left, 15},
        {"foreground 5, Right twice", 2, 5, right + right, 7},
        {"background 7, Right", 3, 7, right, 0},
        {"background 0, Left", 5, 0, left, 7},
        {"background 3, Left then Right then Left", 4, 3, left + right + left, 2},
        {"foreground 20, Right", 0, 20, right, 0},
        {"foreground 20, Left (19 is still above 15)", 2, 20, left, 0},
        {"foreground 16, Left", 1, 16, left, 15},
        {"background -3, Right (-2 is below 0)", 4, -3, right, 7},
        {"background -3, Left", 3, -3, left, 7},
        {"background 8, Left", 5, 8, left, 7},
        {"background 9, Left (8 is still above 7)", 3, 9, left, 0},
        {"foreground -32768, Left", 0, -32768, left, 15},
        {"background 32767, Right", 4, 32767, right, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        kalotxt::col[c.slot] = c.start;
        int16_t expected[6];
        std::memcpy(expected, kalotxt::col, sizeof expected);
        expected[c.slot] = c.expected;

        run(times(down, c.slot) + c.steps);

        for (int k = 0; k < 6; ++k) EXPECT_EQ(kalotxt::col[k], expected[k]) << "col[" << k << "]";
    }
}

TEST_F(ColourScreen, SelectionWrapsAtBothEnds) {
    struct Case {
        const char* what;
        std::string moves;
        int slot; // the slot that Right then changes
    };
    const Case cases[] = {
        {"no move", "", 0},
        {"Up from the first", up, 5},
        {"Up twice", up + up, 4},
        {"Down five times", times(down, 5), 5},
        {"Down six times", times(down, 6), 0},
        {"Down seven times", times(down, 7), 1},
        {"Down then Up", down + up, 0},
        {"Up then Down", up + down, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        run(c.moves + right);
        for (int k = 0; k < 6; ++k) {
            const int wanted = k == c.slot ? (default_colors[k] + 1) % (k < 3 ? 16 : 8) : default_colors[k];
            EXPECT_EQ(kalotxt::col[k], wanted) << "col[" << k << "]";
        }
    }
}

TEST_F(ColourScreen, OnlyArrowsAndEscDoAnything) {
    // Enter, letters, Tab, Ctrl-C, PgUp, PgDn, Home, F1 and F10: the screen
    // stays open and the selection stays on the first setting.
    const std::string idle =
        "\r"s + "a" + "X" + "\t" + "\x03" + "\0\x49"s + "\0\x51"s + "\0\x47"s + "\0\x3b"s + "\0\x44"s + " ";
    run(idle + right);
    int16_t expected[6];
    std::memcpy(expected, default_colors, sizeof expected);
    expected[0] = 8;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(kalotxt::col[k], expected[k]) << "col[" << k << "]";
}

TEST_F(ColourScreen, EscRedrawsTheViewerInTheNewColours) {
    kalotxt::draw_info_line();
    // Normal foreground 7 -> 14, info foreground 0 -> 1, normal background
    // 0 -> 1, info background 7 -> 6.
    run(times(right, 7) + down + right + down + down + right + down + left, 0, 2);

    const int16_t expected[6] = {14, 1, 15, 1, 6, 0};
    for (int k = 0; k < 6; ++k) ASSERT_EQ(kalotxt::col[k], expected[k]) << "col[" << k << "]";
    const uint8_t normal = 0x1E, info = 0x61;

    // The page from the same top line, in the new normal colours.
    EXPECT_EQ(con::row_text(2).substr(0, 6), "gamma ");
    EXPECT_EQ(con::row_text(5).substr(0, 6), "zeta  ");
    for (int y = 2; y <= 24; ++y)
        for (int x = 1; x <= 80; x += 79) EXPECT_EQ(con::cell_at(x, y).attr, normal) << "row " << y << " column " << x;

    // The info and key lines in the new info-line colours.
    EXPECT_EQ(con::row_text(1).substr(0, 9), "TEXT.TXT ");
    EXPECT_EQ(keyline(), expected_keyline());
    for (int x = 1; x <= 80; ++x) {
        EXPECT_EQ(con::cell_at(x, 1).attr, info) << "info line, column " << x;
        EXPECT_EQ(con::cell_at(x, 25).attr, info) << "key line, column " << x;
    }

    // The whole screen is the window again, in the new normal colours.
    con::text_info t{};
    con::gettextinfo(&t);
    EXPECT_EQ(t.attribute, normal);
    EXPECT_EQ(t.winleft, 1);
    EXPECT_EQ(t.wintop, 1);
    EXPECT_EQ(t.winright, 80);
    EXPECT_EQ(t.winbottom, 25);
}

TEST_F(ColourScreen, OpensOnTheFirstSettingEachTime) {
    run(down + down + right);
    ASSERT_EQ(kalotxt::col[2], 0);
    run(right);
    EXPECT_EQ(kalotxt::col[0], 8);
    EXPECT_EQ(kalotxt::col[2], 0);
}

} // namespace
