// The harness itself, against /bin/sh and standard tools: what the other tests
// read back has to be what a terminal shows.
#include "ptyharness.h"

#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace std::chrono_literals;
using ptyharness::Options;
using ptyharness::PtySession;
using ptyharness::Rgb;

namespace {

Options shell(const std::string& script) {
    Options o;
    o.program = "/bin/sh";
    o.args = {"-c", script};
    return o;
}

// The script puts the cursor at row 2, column 3, writes "AB" with a 24-bit foreground, an indexed
// background and blink, then a shade glyph in indexed colour 9, resets the attributes and rings
// the bell twice.
TEST(PtyHarness, ReadsBackGlyphsColoursCursorAndBells) {
    PtySession s(shell(R"(printf '\033[2;3H\033[38;2;170;85;0;48;5;21;5mAB\033[0;91m\342\226\221\033[0m\a\a')"));
    auto st = s.wait_exit();
    // Waiting for exit first means the pty has been drained into the emulator, so every check
    // below reads the finished screen.
    ASSERT_TRUE(st && st->exited && st->code == 0) << s.dump();

    auto a = s.cell(2, 3);
    EXPECT_EQ(a.ch, U'A');
    EXPECT_EQ(a.fg, (Rgb{0xAA, 0x55, 0x00}));
    EXPECT_EQ(a.fg_index, -1);
    EXPECT_EQ(a.bg_index, 21);
    EXPECT_EQ(a.bg, (Rgb{0x00, 0x00, 0xFF})); // cube entry 21
    EXPECT_TRUE(a.blink);
    auto shade = s.cell(2, 5);
    EXPECT_EQ(shade.ch, U'░');
    EXPECT_EQ(shade.fg_index, 9);
    EXPECT_FALSE(shade.blink);
    EXPECT_TRUE(s.cell(2, 6).fg_default);
    EXPECT_TRUE(s.cell(1, 1).blank());
    // The shade glyph is three UTF-8 bytes, so the first seven bytes are two blank cells, A, B and
    // the glyph.
    EXPECT_EQ(s.row_text(2).substr(0, 7), "  AB░");
    // A and B fill columns 3 and 4 and the glyph fills column 5, which leaves the cursor at column
    // 6.
    EXPECT_EQ(s.cursor(), (ptyharness::Pos{2, 6}));
    EXPECT_EQ(s.bells(), 2);
    // Every escape sequence is counted as written: 6 + 26 + 2 + 7 + 3 + 4 + 2 = 50 bytes, while
    // the screen shows only three glyphs.
    EXPECT_EQ(s.output().size(), 50u) << "every byte written is logged";
}

// The shell switches to raw mode, asks for the cursor position and reads six bytes of the
// harness's answer. ${a#?} strips the leading escape so the rest prints as text.
TEST(PtyHarness, AnswersTheProgramsQueries) {
    // A cursor position report: the program reads the terminal's answer.
    PtySession s(shell(R"(stty raw -echo; printf '\033[5;7H\033[6n'; a=$(dd bs=1 count=6 2>/dev/null);)"
                       R"( stty sane; printf '\r\ngot %s.' "${a#?}")"));
    ASSERT_TRUE(s.wait_for_text("got [5;7R.")) << s.dump();
}

// The script asks for 50 rows by 80 columns, draws at row 45, then prints what the kernel's window
// size has become.
TEST(PtyHarness, WindowSizeRequestIsObeyedOrIgnoredPerSession) {
    const char* script = R"sh(printf '\033[8;50;80t\033[45;1Hlow\r\n'; sleep 0.2; echo "size $(stty size)")sh";
    {
        PtySession s(shell(script));
        ASSERT_TRUE(s.wait_for_text("size 50 80")) << s.dump();
        EXPECT_EQ(s.rows(), 50);
        // Row 45 exists only at the new size, so this also shows that the resize took effect
        // before the cursor move.
        EXPECT_EQ(s.row_text(45).substr(0, 3), "low") << "bytes after the request are drawn at the new size";
        EXPECT_EQ(s.size_requests(), (std::vector<std::pair<int, int>>{{50, 80}}));
    }
    {
        Options o = shell(script);
        o.window_ops = false;
        PtySession s(o);
        // With window_ops off, the size stays at 25 rows, yet the request is still recorded.
        ASSERT_TRUE(s.wait_for_text("size 25 80")) << s.dump();
        EXPECT_EQ(s.rows(), 25);
        EXPECT_EQ(s.size_requests(), (std::vector<std::pair<int, int>>{{50, 80}}));
    }
}

TEST(PtyHarness, SeesModesChangeAndComeBack) {
    PtySession s(shell(R"(saved=$(stty -g); stty raw -echo; printf raw; read x; stty "$saved"; printf done)"));
    ASSERT_TRUE(s.wait_for_text("raw")) << s.dump();
    // The modes are compared while the shell is blocked in read, so the raw modes are the current
    // ones.
    std::string diff = ptyharness::modes_difference(s.initial_modes(), s.modes());
    EXPECT_NE(diff.find("ICANON"), std::string::npos) << diff;
    EXPECT_NE(diff.find("ECHO"), std::string::npos) << diff;
    s.send("x\n");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_TRUE(s.wait_for_text("rawdone")) << s.dump();
    EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    EXPECT_EQ(ptyharness::describe_modes(s.initial_modes()), ptyharness::describe_modes(s.modes()));
}

TEST(PtyHarness, ReportsSignalsAndHangUp) {
    {
        Options o;
        o.program = "/bin/sleep";
        o.args = {"10"};
        PtySession s(o);
        s.signal(SIGTERM);
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->killed_by(SIGTERM)) << st->describe();
    }
    {
        Options o;
        o.program = "/bin/sleep";
        o.args = {"10"};
        PtySession s(o);
        // Closing the master hangs up the terminal whose session sleep leads, so sleep should die
        // of SIGHUP.
        s.hang_up();
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->killed_by(SIGHUP)) << st->describe();
    }
    {
        Options o;
        o.program = "/bin/sleep";
        o.args = {"10"};
        PtySession s(o);
        EXPECT_FALSE(s.wait_exit(100ms)) << "bounded wait on a program that keeps running";
        EXPECT_TRUE(s.running());
    }
}

TEST(PtyHarness, StandardInputFromAPipeKeepsTheControllingTerminal) {
    Options o = shell("wc -c > /dev/tty; tr a-z A-Z < /dev/null; echo end > /dev/tty");
    // wc reads all 300000 bytes, which the harness writes in pieces as the pipe drains, while
    // /dev/tty still reaches the pty.
    o.stdin_data = std::string(300000, 'x'); // more than a pipe holds at once
    PtySession s(o);
    ASSERT_TRUE(s.wait_for_text("300000")) << s.dump();
    ASSERT_TRUE(s.wait_for_text("end")) << s.dump();
}

TEST(PtyHarness, EnvironmentIsTheTerminalsOwn) {
    Options o = shell(R"(echo "T=$TERM C=${COLORTERM-unset} X=$EXTRA L=$LANG")");
    o.term = "rxvt-unicode";
    // The entries are applied in order, so the trailing nullopt removes the COLORTERM set just
    // before it.
    o.env = {{"EXTRA", "1"}, {"COLORTERM", "truecolor"}, {"COLORTERM", std::nullopt}};
    PtySession s(o);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_TRUE(s.wait_for_text("T=rxvt-unicode C=unset X=1 L=C.UTF-8")) << s.dump();
}

TEST(PtyHarness, ProgramWithoutATerminal) {
    auto r = ptyharness::run_without_terminal(
        "/bin/sh", {"-c", "if (exec </dev/tty) 2>/dev/null; then echo tty; else echo none; exit 3; fi"});
    EXPECT_EQ(r.out, "none\n");
    EXPECT_TRUE(r.status.exited && r.status.code == 3) << r.status.describe();
}

TEST(PtyHarness, FailureToStartIsAnError) {
    Options o;
    o.program = "/nonexistent/program";
    EXPECT_THROW(PtySession s(o), std::runtime_error);
}

} // namespace
