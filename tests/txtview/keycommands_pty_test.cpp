// Key commands of a viewed text in the real kalotxt, through a real terminal:
// by default the key line shows the command and asks before it runs (y runs
// it, a runs it and every later one, n and Esc run nothing and leave the key
// its own meaning); KALO_KEYCOMMANDS=run runs them as DOS did, off never.
#include <filesystem>
#include <optional>

#include "cmds_fixture.h"
#include "kalotxt_pty.h"

namespace {

using namespace std::literals;
using namespace ptytest;
using cmdtest::write_bytes;
using ptyharness::Rgb;

namespace fs = std::filesystem;

// Esc and z bound to commands that leave a file behind, then lines enough
// that a page step leaves both bindings behind.
std::string trap_text() {
    std::string t = "\xb0\x1btouch ESC_RAN X\xb3 Release notes\n"
                    "\xb0ztouch Z_RAN X\xb3 Press z\n";
    for (int i = 0; i < 60; ++i) t += "line " + std::to_string(i) + "\n";
    return t;
}

class KeyCommandsPty : public KalotxtPty {
protected:
    // policy: the value of KALO_KEYCOMMANDS, or none at all.
    Options options(std::optional<std::string> policy, const std::string& text = trap_text()) {
        write_bytes(dir / "trap.txt", text);
        return KalotxtPty::options({"trap.txt"}, {{"KALO_KEYCOMMANDS", policy}});
    }
    bool ran(const char* file) const { return fs::exists(dir / file); }
    static bool key_line_back(PtySession& s) { return s.wait_for_text(s.rows(), keys_text); }
    // The question about a command, as the key line shows it.
    static bool asks(PtySession& s, const std::string& command) {
        return s.wait_for_text(s.rows(), "Run \"" + command + "\"? (y/n/a)");
    }
};

// The default: every key command asks, with the bell, in the highlighted
// colours; y runs it once, n and Esc run nothing.
TEST_F(KeyCommandsPty, AsksBeforeEachCommand) {
    PtySession s(options(std::nullopt));
    started(s);
    s.send("z");
    ASSERT_TRUE(asks(s, "touch Z_RAN ")) << s.dump();
    EXPECT_EQ(s.bells(), 1);
    EXPECT_EQ(s.cell(s.rows(), 1).fg, (Rgb{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(s.cell(s.rows(), 1).bg, (Rgb{0, 0, 0}));
    EXPECT_FALSE(ran("Z_RAN"));
    s.send("y");
    ASSERT_TRUE(key_line_back(s)) << s.dump();
    ASSERT_TRUE(s.wait_until([&] { return ran("Z_RAN"); })) << s.dump();
    fs::remove(dir / "Z_RAN");

    for (const char* no : {"n", "\x1b"}) {
        SCOPED_TRACE(no[0] == 'n' ? "n" : "Esc");
        s.send("Z");
        ASSERT_TRUE(asks(s, "touch Z_RAN ")) << s.dump();
        s.send(no);
        ASSERT_TRUE(key_line_back(s)) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_FALSE(ran("Z_RAN"));
        EXPECT_TRUE(s.running()); // Esc answered the question, it did not leave
    }
    EXPECT_EQ(s.bells(), 3);
    EXPECT_EQ(s.screen_lines()[1], " Release notes");
    EXPECT_EQ(s.screen_lines()[2], " Press z");
}

// Esc bound to a command: answered no, Esc leaves as if it were not bound.
TEST_F(KeyCommandsPty, NoToAnEscBindingLeaves) {
    PtySession s(options(std::nullopt));
    started(s);
    s.send("\x1b");
    ASSERT_TRUE(asks(s, "touch ESC_RAN ")) << s.dump();
    s.send("n");
    leaves(s);
    EXPECT_FALSE(ran("ESC_RAN"));
    EXPECT_EQ(s.bells(), 1);
}

// a runs the command and every later one of the run without asking.
TEST_F(KeyCommandsPty, AnswerARunsThisAndEveryLaterCommand) {
    PtySession s(options(std::nullopt));
    started(s);
    s.send("\x1b");
    ASSERT_TRUE(asks(s, "touch ESC_RAN ")) << s.dump();
    s.send("a");
    ASSERT_TRUE(s.wait_until([&] { return ran("ESC_RAN"); })) << s.dump();
    ASSERT_TRUE(key_line_back(s)) << s.dump();
    s.send("z");
    ASSERT_TRUE(s.wait_until([&] { return ran("Z_RAN"); })) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_TRUE(s.running()); // the Esc binding kept the viewer
    EXPECT_EQ(s.bells(), 1);
    s.send(xterm::pgdn); // a page without the bindings
    ASSERT_TRUE(s.wait_for_text(2, "line ")) << s.dump();
    leaves_on_esc(s);
}

// KALO_KEYCOMMANDS: run runs without a question (Esc bound stays in the
// viewer), off never runs and never asks, any other value asks.
TEST_F(KeyCommandsPty, Policies) {
    struct Case {
        const char* policy;
        bool runs, asks;
    };
    for (const Case& c :
         {Case{"run", true, false}, Case{"off", false, false}, Case{"RUN", false, true}, Case{"", false, true}}) {
        SCOPED_TRACE(std::string("KALO_KEYCOMMANDS=") + c.policy);
        fs::remove(dir / "Z_RAN");
        fs::remove(dir / "ESC_RAN");
        PtySession s(options(c.policy));
        started(s);
        s.send("z");
        if (c.asks) {
            ASSERT_TRUE(asks(s, "touch Z_RAN ")) << s.dump();
            s.send("n");
        }
        ASSERT_TRUE(key_line_back(s)) << s.dump();
        ASSERT_TRUE(s.wait_quiet(300ms));
        EXPECT_EQ(ran("Z_RAN"), c.runs);
        s.send("\x1b");
        if (c.runs) {
            ASSERT_TRUE(s.wait_until([&] { return ran("ESC_RAN"); })) << s.dump();
            ASSERT_TRUE(s.wait_quiet());
            EXPECT_TRUE(s.running());
            s.send(xterm::pgdn);
            ASSERT_TRUE(s.wait_for_text(2, "line ")) << s.dump();
            s.send("\x1b");
        } else if (c.asks) {
            ASSERT_TRUE(asks(s, "touch ESC_RAN ")) << s.dump();
            s.send("n");
        }
        leaves(s);
        EXPECT_EQ(ran("ESC_RAN"), c.runs);
        EXPECT_EQ(s.bells(), c.asks ? 2 : 0);
    }
}

// A command longer than the key line is cut at its front with an arrow, so
// that its end and "(y/n/a)" stay in view; control bytes show as ^X.
TEST_F(KeyCommandsPty, ALongCommandShowsItsEnd) {
    // As long as a row of 80 columns lets it be (the binding is read from
    // what the row shows).
    const std::string command = "echo " + std::string(56, 'x') + " \b\b\bTHE_END";
    PtySession s(options(std::nullopt, "\xb0z" + command + "#\xb3 z\n"));
    started(s);
    s.send("z");
    const std::string tail = "\"? (y/n/a)";
    ASSERT_TRUE(s.wait_for_text(s.rows(), tail)) << s.dump();
    const std::string shown = " ^H^H^HTHE_END";
    const std::string want =
        "Run \"\u25c4\u2500\u2500" + std::string(79 - 5 - 3 - shown.size() - tail.size(), 'x') + shown + tail;
    EXPECT_EQ(s.row_text(s.rows()), want + " ") << s.dump();
    s.send("n");
    ASSERT_TRUE(key_line_back(s)) << s.dump();
    leaves_on_esc(s);
}

} // namespace
