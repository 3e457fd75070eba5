// Handing the terminal to a command and taking it back.
#include "contest_session.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ptyharness::PtySession;

namespace {

// The cell where text first shows on screen (one cell per character).
ptyharness::Cell first_cell_of(const PtySession& s, const std::string& text) {
    // Rows are searched top down. row_text is UTF-8, so the byte offset is turned into a column by
    // counting bytes that are not 10xxxxxx continuations. For example, in "é x", x is at byte 3,
    // column 3. An empty Cell is returned if the text is nowhere on screen.
    for (int row = 1; row <= s.rows(); ++row) {
        auto line = s.row_text(row);
        if (auto at = line.find(text); at != std::string::npos) {
            int col = 1;
            for (std::size_t i = 0; i < at; ++i) col += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
            return s.cell(row, col);
        }
    }
    return {};
}

// While the command runs, the terminal must match its initial modes, with the cursor visible and
// default attributes. Afterwards, raw mode, the page and the cursor at row 12, column 10 must come
// back.
TEST(Handover, CommandGetsTheTerminalAsItWasAndThePageComesBack) {
    PtySession s(contest::options("command", {"printf 'cmd-ran\\n'; read answer; printf 'got %s' \"$answer\""}));
    ASSERT_TRUE(s.wait_for_text(1, "contest command")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    // The page and raw modes are captured only after output goes quiet, so they hold the finished
    // drawing.
    const auto page = s.screen_lines();
    const auto raw = s.modes();

    s.send("s");
    ASSERT_TRUE(s.wait_for_text("cmd-ran")) << s.dump();
    EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "") << "the command runs in normal mode";
    EXPECT_TRUE(s.cursor_visible());
    auto c = first_cell_of(s, "cmd-ran");
    EXPECT_EQ(c.utf8(), "c") << s.dump();
    EXPECT_TRUE(c.fg_default && c.bg_default && !c.blink) << "attributes reset for the command";

    s.send("yes\n"); // cooked: echoed and read as one line
    ASSERT_TRUE(s.wait_for_text(20, "status 0")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(ptyharness::modes_difference(raw, s.modes()), "") << "raw mode again";
    auto now = s.screen_lines();
    for (std::size_t row = 0; row < page.size(); ++row) {
        // Index 19 is screen row 20, where the status is printed.
        if (row == 19) continue; // the status line
        EXPECT_EQ(now[row], page[row]) << "row " << row + 1 << " not repainted\n" << s.dump();
    }
    EXPECT_EQ(s.cursor(), (ptyharness::Pos{12, 10}));

    s.send("q");
    auto st = s.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
    EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
}

// After 'e' the shell replaces contest, so exit code 5 can only come from the shell's own exit.
TEST(Handover, ReplacedProgramStartsOnARestoredTerminal) {
    PtySession s(contest::options("command", {"printf 'exec-ran\\n'; read answer; exit 5"}));
    ASSERT_TRUE(s.wait_for_text(1, "contest command")) << s.dump();
    s.send("e");
    ASSERT_TRUE(s.wait_for_text("exec-ran")) << s.dump();
    EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    EXPECT_TRUE(s.cursor_visible());
    auto e = first_cell_of(s, "exec-ran");
    EXPECT_EQ(e.utf8(), "e") << s.dump();
    EXPECT_TRUE(e.fg_default && e.bg_default && !e.blink) << "attributes reset before the exec";
    // The newline ends the shell's read, so it reaches exit 5.
    s.send("\n");
    auto st = s.wait_exit();
    ASSERT_TRUE(st) << s.dump();
    EXPECT_TRUE(st->exited && st->code == 5) << st->describe();
}

} // namespace
