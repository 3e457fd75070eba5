// The built kalotxt in a real terminal (a pty shown in libvterm) whose size
// changes while it runs: the screen after a resize and after the next key is
// exactly what a viewer started at that size shows, also through storms of
// SIGWINCH, a resize inside a key's escape sequence and one while stopped.
// Every way out leaves the bottom row cleared with the cursor at its start;
// the editor's output starts on a line of its own; the mouse wheel, asked
// for with KALO_MOUSE=1, scrolls and its mode is off on every way out.
#include <csignal>

#include "core_fixture.h"
#include "kalotxt_pty.h"

namespace {

using namespace std::literals;
using namespace coretest;
using namespace ptytest;

// 300 lines, every seventh highlighted and every eleventh blinking, so that
// colours show where a row came from.
std::string sample_text() {
    std::string t;
    for (int i = 0; i < 300; ++i) {
        const char* mark = i % 7 == 3 ? "\xB1" : i % 11 == 5 ? "\xB2" : "";
        t += mark + std::string("line ") + std::to_string(i) +
             " of the text, long enough to reach past sixty columns..\n";
    }
    return t;
}

class TerminalPty : public KalotxtPty {
protected:
    void SetUp() override { write_bytes(dir / "text.txt", sample_text()); }

    // The viewer on the sample text.
    Options options(int rows = 25, int cols = 80) const { return KalotxtPty::options({"text.txt"}, {}, rows, cols); }
    // Sends keys one at a time, each once the screen has settled.
    static void press(PtySession& s, const std::string& key, int times = 1) {
        for (int i = 0; i < times; ++i) {
            s.send(key);
            ASSERT_TRUE(s.wait_quiet(100ms)) << s.dump();
        }
    }

    // Every cell of a shows what the same cell of b shows, colours included,
    // and the cursors agree.
    static void expect_same_screen(const PtySession& a, const PtySession& b) {
        ASSERT_EQ(a.rows(), b.rows());
        ASSERT_EQ(a.cols(), b.cols());
        int wrong = 0;
        for (int r = 1; r <= a.rows(); ++r)
            for (int c = 1; c <= a.cols(); ++c) {
                const auto x = a.cell(r, c), y = b.cell(r, c);
                const bool same = x.blank() == y.blank() && (x.blank() || x.utf8() == y.utf8()) && x.bg == y.bg &&
                                  (x.blank() || x.fg == y.fg) && x.blink == y.blink;
                if (!same && ++wrong <= 3)
                    ADD_FAILURE() << "row " << r << " column " << c << "\n"
                                  << a.dump() << "a viewer started so:\n"
                                  << b.dump();
            }
        EXPECT_EQ(a.cursor(), b.cursor());
    }
    // A viewer started at the session's size, moved down by `lines`.
    void expect_fresh_view(const PtySession& s, int lines) {
        PtySession fresh(options(s.rows(), s.cols()));
        started(fresh);
        press(fresh, xterm::down, lines);
        expect_same_screen(s, fresh);
    }
};

// After each resize the viewer lays itself out at once, and the next key
// works at the new size: both screens are what a viewer started at that size
// shows, down to the colours.
TEST_F(TerminalPty, EachNewSizeIsLaidOutAfresh) {
    PtySession s(options());
    started(s);
    press(s, xterm::down, 3);
    int lines = 3;
    for (auto [rows, cols] : {std::pair{20, 60}, std::pair{40, 100}, std::pair{5, 20}, std::pair{30, 132}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        s.resize(rows, cols);
        ASSERT_TRUE(s.wait_until([&] { return s.row_text(rows).rfind("Keys:", 0) == 0; })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        expect_fresh_view(s, lines);
        press(s, xterm::down);
        ++lines;
        expect_fresh_view(s, lines);
    }
}

// A prompt, a setup screen, the help page open while the terminal shrinks:
// what they draw for the old size until they close scrolls nothing into the
// terminal's scrollback (the terminal itself may push rows there as it
// shrinks), and the viewer is then laid out at the new size.
TEST_F(TerminalPty, ScreensOpenAtAResizeScrollNothing) {
    for (const std::string& key : {"F"s, "W"s, xterm::f8, xterm::f1}) {
        SCOPED_TRACE(key);
        PtySession s(options());
        started(s);
        press(s, key);
        s.resize(20, 60);
        ASSERT_TRUE(s.wait_quiet());
        const std::size_t pushed = s.scrollback().size();
        press(s, "abc");
        press(s, "\x1b");
        EXPECT_EQ(s.scrollback().size(), pushed) << "the last row: " << s.scrollback().back();
        expect_fresh_view(s, 0);
    }
}

// SIGWINCH by the thousand while the viewer scrolls and searches, real
// resizes among them, one between the bytes of an arrow key's sequence, and
// one while the viewer is stopped: no key is lost and the screen ends as a
// viewer started at the last size shows it.
TEST_F(TerminalPty, StormsOfResizesLoseNoKey) {
    PtySession s(options());
    started(s);
    for (int i = 0; i < 10; ++i) {
        s.send(xterm::down);
        for (int k = 0; k < 300; ++k) s.signal(SIGWINCH);
        if (i % 3 == 0) s.resize(i % 2 ? 25 : 20, i % 2 ? 80 : 60);
    }
    ASSERT_TRUE(s.wait_for_text(2, "line 10 of")) << s.dump();
    s.send("F");
    s.send("line 250 \r");
    for (int k = 0; k < 2000; ++k) s.signal(SIGWINCH);
    ASSERT_TRUE(s.wait_for_text(2, "line 250 of")) << s.dump();
    s.send("\x1b[");
    s.resize(24, 70);
    s.send("A"); // Up, whatever came between its bytes
    ASSERT_TRUE(s.wait_for_text(2, "line 249 of")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());

    s.signal(SIGTSTP);
    ASSERT_TRUE(s.wait_quiet());
    s.resize(22, 75);
    s.signal(SIGCONT);
    ASSERT_TRUE(s.wait_until([&] { return s.row_text(22).rfind("Keys:", 0) == 0; })) << s.dump();
    press(s, xterm::down);
    ASSERT_TRUE(s.wait_quiet());

    PtySession fresh(options(22, 75));
    started(fresh);
    press(fresh, "L");
    press(fresh, "251\r");
    expect_same_screen(s, fresh);
    EXPECT_TRUE(s.running());
}

// Narrower than 80 columns the help page and the setup screens cut their
// rows at the right edge (one column short of it) instead of wrapping them;
// narrower than 60 the help page's second column goes below the first.
TEST_F(TerminalPty, SmallScreensCutThePagesRows) {
    struct Case {
        const char* what;
        int rows, cols;
        std::string key;
        std::vector<std::pair<int, std::string>> shown; // row, its text
    };
    const Case cases[] = {
        {"help at 60 columns",
         20,
         60,
         xterm::f1,
         {{4, "     \u2191 Scroll Up one line                    'P' Print Bloc"},
          {5, "     \u2193 Scroll Down one line                  'A' Print File"},
          {14, "                                             F10 Write Setu"},
          {19, "     'B' Find Previous                       'L' Go To Line"},
          {20, "Press any key to return to file viewer screen"}}},
        {"help at 40 columns",
         30,
         40,
         xterm::f1,
         {{1, "TEXT.TXT                     Help Page"},
          {23, "     'D' Write Block to Disk"},
          {24, ""},
          {25, "Print Functions"},
          {29, "     '-' Mark end of Block"},
          {30, "Press any key to return to file viewer"}}},
        {"printer port at 40 columns",
         15,
         40,
         xterm::f8,
         {{6, "Change Printer Port:"},
          {8, "Current \u2192 prn"},
          {10, "New \u2192"},
          {13, "The printer port is the DOS logical dev"},
          {14, "this will be 'prn' (printer) but can be"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession s(options(c.rows, c.cols));
        started(s);
        press(s, c.key);
        for (const auto& [row, text] : c.shown)
            EXPECT_EQ(s.screen_lines()[static_cast<size_t>(row - 1)], text) << "row " << row << "\n" << s.dump();
        s.send("\x1b");
        ASSERT_TRUE(s.wait_until([&] { return s.row_text(c.rows).rfind("Keys:", 0) == 0; })) << s.dump();
    }
}

// Every way out: the last page stays, the bottom row is cleared and the
// cursor waits at its start, where the shell writes next; the terminal's
// modes are as they were.
TEST_F(TerminalPty, EveryWayOutLeavesACleanBottomRow) {
    struct WayOut {
        const char* what;
        const char* key; // or a signal
        int sig;
    };
    for (const WayOut& w :
         {WayOut{"Esc", "\x1b", 0}, WayOut{"q", "q", 0}, WayOut{"Q", "Q", 0}, WayOut{"SIGTERM", nullptr, SIGTERM},
          WayOut{"SIGHUP", nullptr, SIGHUP}, WayOut{"SIGINT", nullptr, SIGINT}, WayOut{"SIGQUIT", nullptr, SIGQUIT},
          WayOut{"a crash", nullptr, SIGSEGV}}) {
        SCOPED_TRACE(w.what);
        PtySession s(options());
        started(s);
        press(s, xterm::down);
        if (w.key)
            s.send(w.key);
        else
            s.signal(w.sig);
        auto st = s.wait_exit();
        ASSERT_TRUE(st) << s.dump();
        if (w.key)
            EXPECT_EQ(st->describe(), "exit 0");
        else
            EXPECT_TRUE(st->killed_by(w.sig) || (st->exited && st->code == 128 + w.sig)) << st->describe();
        EXPECT_EQ(s.row_text(2).rfind("line 1 of", 0), 0u) << s.dump();
        EXPECT_EQ(s.screen_lines()[24], "") << s.dump();
        EXPECT_EQ(s.cursor(), (ptyharness::Pos{25, 1})) << s.dump();
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    }
}

// The editor's output (here a command that prints) starts at the first
// column of a row of its own, below "Loading Editor...".
TEST_F(TerminalPty, TheEditorStartsOnAFreshLine) {
    PtySession s(options());
    started(s);
    press(s, xterm::f9);
    s.send("printf OUT:%s @\r");
    ASSERT_TRUE(s.wait_for_text(25, "Keys:")) << s.dump();
    s.send("E");
    auto st = s.wait_exit();
    ASSERT_TRUE(st) << s.dump();
    EXPECT_EQ(s.row_text(24).rfind("Loading Editor...", 0), 0u) << s.dump();
    EXPECT_EQ(s.screen_lines()[24], "OUT:text.txt") << s.dump();
}

// KALO_MOUSE=1: the wheel scrolls three lines a notch while the loop waits;
// the mode is on only then (a prompt turns it off, the loop on again) and
// off after every way out. Without the variable it is never asked for.
TEST_F(TerminalPty, TheMouseWheelWhenAskedFor) {
    const std::string on = "\x1b[?1000h\x1b[?1006h", off = "\x1b[?1006l\x1b[?1000l";
    {
        Options o = options();
        o.env.emplace_back("KALO_MOUSE", "1");
        PtySession s(o);
        started(s);
        ASSERT_NE(s.output().find(on), std::string::npos);
        s.send("\x1b[<65;10;10M");
        ASSERT_TRUE(s.wait_until([&] { return position(s) == "    4,    1"; })) << s.dump();
        s.send("\x1b[<65;10;10M\x1b[<64;10;10M\x1b[<64;10;10M\x1b[<0;10;10M\x1b[<0;10;10m");
        ASSERT_TRUE(s.wait_until([&] { return position(s) == "    1,    1"; })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());

        std::size_t mark = s.output().size();
        s.send("L");
        ASSERT_TRUE(s.wait_for_text(25, "Line")) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_NE(s.output().find(off, mark), std::string::npos) << "a prompt keeps the mouse";
        mark = s.output().size();
        s.send("\x1b");
        ASSERT_TRUE(s.wait_for_text(25, "Keys:")) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_NE(s.output().find(on, mark), std::string::npos) << "the loop asks again";
        mark = s.output().size();
        s.signal(SIGTERM);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_NE(s.output().find(off, mark), std::string::npos) << "left on after SIGTERM";
    }
    {
        PtySession s(options());
        started(s);
        s.send("\x1b");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.output().find("\x1b[?1000h"), std::string::npos);
    }
}

} // namespace
