// The terminal after the program: modes, attributes, cursor and scroll region
// back as they were, the last page still on the normal screen, on every way
// out; and a program without a terminal says so.
#include "contest_session.h"

#include <csignal>
#include <gtest/gtest.h>
#include <ostream>

using namespace std::chrono_literals;
using ptyharness::PtySession;

namespace {

// Each Kind decides how the test ends the program and what status it expects: normal_end wants
// exit code 0, exit_call wants code 3, and signal and crash want death by sig or an exit with 128
// + sig.
enum class Kind { normal_end, exit_call, signal, crash };

// One way out per test instance; its name also becomes the test's name through the instantiation's
// name generator.
struct WayOut {
    const char* name;
    Kind kind;
    // Null for signal ways out; Ending types it for every kind but signal, while PictureEnding
    // types it whenever it is non-null.
    const char* key; // typed to end the program
    // 0 where no signal is involved.
    int sig;         // sent to end it, or expected from a crash
};

// googletest finds PrintTo through argument-dependent lookup, so failure messages show the way
// out's name instead of its raw bytes.
void PrintTo(const WayOut& w, std::ostream* os) { *os << w.name; }

class Ending : public ::testing::TestWithParam<WayOut> {};

TEST_P(Ending, RestoresTheTerminalAndKeepsThePage) {
    auto w = GetParam();
    PtySession s(contest::options("wait"));
    ASSERT_TRUE(s.wait_for_text(1, "contest wait")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    // Proves the program really changed the pty modes, so the later equality check shows a restore
    // rather than modes that were never touched.
    ASSERT_NE(ptyharness::modes_difference(s.initial_modes(), s.modes()), "") << "the console took raw mode";
    EXPECT_FALSE(s.alt_screen());
    // Kept from before the ending so the first six rows can be compared once the program is gone.
    const auto page = s.screen_lines();

    if (w.kind == Kind::signal)
        s.signal(w.sig);
    else
        s.send(w.key);
    auto st = s.wait_exit();
    // nullopt here means the program was still running when the wait ran out.
    ASSERT_TRUE(st) << "still running\n" << s.dump();

    switch (w.kind) {
    case Kind::normal_end: EXPECT_TRUE(st->exited && st->code == 0) << st->describe(); break;
    case Kind::exit_call: EXPECT_TRUE(st->exited && st->code == 3) << st->describe(); break;
    case Kind::signal:
    case Kind::crash:
        // A program may catch the signal, restore the terminal and then exit with 128 + sig, as a
        // shell reports it; SIGTERM (15), for example, gives 143. Either form passes.
        EXPECT_TRUE(st->killed_by(w.sig) || (st->exited && st->code == 128 + w.sig))
            << "ends as the signal says: " << st->describe();
        break;
    }

    EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    EXPECT_FALSE(s.alt_screen());
    EXPECT_TRUE(s.cursor_visible());
    // The page stays on the normal screen.
    auto now = s.screen_lines();
    for (int row = 1; row <= 6; ++row)
        EXPECT_EQ(now[std::size_t(row - 1)], page[std::size_t(row - 1)]) << "row " << row << "\n" << s.dump();
    if (w.kind == Kind::normal_end) {
        // After a normal end the cleared bottom row, row 25, holds the cursor in column 1.
        EXPECT_EQ(s.cursor(), (ptyharness::Pos{25, 1})) << "the prompt comes back on the cleared bottom row";
        EXPECT_EQ(now[24], "");
    }

    // What the shell prints next: default colours, no blink, and a newline at
    // the bottom scrolls the whole screen (no scroll region left behind).
    const ptyharness::Pos at = s.cursor();
    s.inject("$ ");
    auto prompt = s.cell(at.row, at.col);
    EXPECT_EQ(prompt.utf8(), "$");
    EXPECT_TRUE(prompt.fg_default && prompt.bg_default)
        << "attributes were not reset: fg " << prompt.fg.hex() << " bg " << prompt.bg.hex();
    EXPECT_FALSE(prompt.blink || prompt.bold || prompt.reverse);
    // Thirty newlines are more than the screen's rows, so with no scroll region left behind, row 1
    // must move into scrollback; a leftover region would keep it in place.
    s.inject(std::string(30, '\n'));
    EXPECT_EQ(s.row_text(1).find("contest wait"), std::string::npos) << "the screen did not scroll\n" << s.dump();
    bool scrolled_off = false;
    for (auto& line : s.scrollback()) scrolled_off |= line.find("contest wait") != std::string::npos;
    EXPECT_TRUE(scrolled_off) << "row 1 did not scroll off the top";
}

// Abort ends through a typed key, "a", yet Kind::crash makes it expect SIGABRT.
INSTANTIATE_TEST_SUITE_P(
    WaysOut, Ending,
    ::testing::Values(WayOut{"NormalEnd", Kind::normal_end, "q", 0}, WayOut{"ExitCall", Kind::exit_call, "x", 0},
                      WayOut{"Sigterm", Kind::signal, nullptr, SIGTERM},
                      WayOut{"Sighup", Kind::signal, nullptr, SIGHUP}, WayOut{"Sigint", Kind::signal, nullptr, SIGINT},
                      WayOut{"Sigquit", Kind::signal, nullptr, SIGQUIT}, WayOut{"Abort", Kind::crash, "a", SIGABRT}),
    [](const auto& p) { return std::string(p.param.name); });

// kalopcx showing a picture on the terminal display, in kitty graphics: every
// way out removes the image, shows the cursor it hid and gives the modes back.
class PictureEnding : public ::testing::TestWithParam<WayOut> {};

TEST_P(PictureEnding, RemovesThePictureAndShowsTheCursor) {
    auto w = GetParam();
    ptyharness::Options o;
    o.program = KALOPCX_PATH;
    o.args = {std::string(SAMPLES_DIR) + "/plasma.pcx"};
    o.term = "xterm-kitty";
    // Setting KALO_SNAPSHOT to nullopt removes it from the inherited environment.
    o.env = {{"KALO_DISPLAY", "terminal"}, {"KALO_SNAPSHOT", std::nullopt}};
    PtySession s(o);
    const std::string image = "\x1b_Ga=T";
    // Waits for the kitty graphics transmit-and-display command to appear in the raw output, not
    // on the emulated screen.
    ASSERT_TRUE(s.wait_until([&] { return s.output().find(image) != std::string::npos; })) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_FALSE(s.cursor_visible());
    // Marks the last image shown, so the delete command must come after it.
    const std::size_t shown = s.output().rfind(image);

    // Sigsegv has no key, so it is delivered with signal() like the plain signals.
    if (w.key)
        s.send(w.key);
    else
        s.signal(w.sig);
    auto st = s.wait_exit();
    ASSERT_TRUE(st) << "still running\n" << s.dump();
    if (w.kind == Kind::normal_end)
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
    else
        EXPECT_TRUE(st->killed_by(w.sig) || (st->exited && st->code == 128 + w.sig))
            << "ends as the signal says: " << st->describe();

    EXPECT_NE(s.output().find("\x1b_Ga=d\x1b\\", shown), std::string::npos) << "the image was not deleted";
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    EXPECT_FALSE(s.alt_screen());
    const ptyharness::Pos at = s.cursor();
    s.inject("$ ");
    auto prompt = s.cell(at.row, at.col);
    EXPECT_TRUE(prompt.fg_default && prompt.bg_default)
        << "attributes were not reset: fg " << prompt.fg.hex() << " bg " << prompt.bg.hex();
}

INSTANTIATE_TEST_SUITE_P(WaysOut, PictureEnding,
                         ::testing::Values(WayOut{"Esc", Kind::normal_end, "\x1b", 0},
                                           WayOut{"Sigterm", Kind::signal, nullptr, SIGTERM},
                                           WayOut{"Sighup", Kind::signal, nullptr, SIGHUP},
                                           WayOut{"Sigint", Kind::signal, nullptr, SIGINT},
                                           WayOut{"Sigquit", Kind::signal, nullptr, SIGQUIT},
                                           WayOut{"Sigsegv", Kind::crash, nullptr, SIGSEGV}),
                         [](const auto& p) { return std::string(p.param.name); });

// Closing the master makes reads end and sends SIGHUP. The program must then exit within 3 s,
// without a crash signal or SIGKILL, and use under 0.5 s of CPU, which rules out spinning on
// failed reads.
TEST(Restore, HangUpEndsTheProgramPromptly) {
    PtySession s(contest::options("wait"));
    ASSERT_TRUE(s.wait_for_text(1, "contest wait")) << s.dump();
    s.hang_up();
    auto st = s.wait_exit(3s);
    ASSERT_TRUE(st) << "still running after its terminal hung up";
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGKILL}) EXPECT_FALSE(st->killed_by(sig)) << st->describe();
    EXPECT_LT(st->cpu_seconds, 0.5) << "spun before ending";
}

TEST(Restore, NoTerminalIsOneLineAndAFailure) {
    // The program runs in its own session with no /dev/tty, and its output and errors are
    // captured.
    auto r = ptyharness::run_without_terminal(CONTEST_PATH, {"wait"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_TRUE(r.status.exited && r.status.code != 0) << r.status.describe();
    std::string said = r.out + r.err;
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), '\n');
    // The first newline being the last byte means the message has exactly one line.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << "no escape sequences: " << said;
    EXPECT_NE(said.find("contest"), std::string::npos) << "names the program: " << said;
}

} // namespace
