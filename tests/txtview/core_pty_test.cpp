// The built kalotxt in a real terminal (a pty shown in libvterm): fatal
// start-up paths with their messages and exit codes, the start-up screen,
// standard input from a pipe or a file, pages cell by cell with colours and
// blink at several sizes, the embedded key commands, the setup file beside
// the program, bad input, and running out of memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <regex>
#include <set>

#include "core_fixture.h"
#include "kalotxt_pty.h"

namespace {

using namespace std::literals;
using namespace coretest;
using namespace ptytest;
using ptyharness::Rgb;

const Rgb black{0, 0, 0}, blue{0, 0, 0xAA}, cyan{0, 0xAA, 0xAA}, red{0xAA, 0, 0}, grey{0xAA, 0xAA, 0xAA},
    yellow{0xFF, 0xFF, 0x55}, light_red{0xFF, 0x55, 0x55}, magenta{0xFF, 0x55, 0xFF};

std::string rep(char c, size_t n) { return std::string(n, c); }

// A folder holding a copy of kalotxt, so that its setup file is the test's.
class CorePty : public KalotxtPty {
protected:
    // Normal yellow on blue, info-line black on cyan, highlighted light red on red.
    void custom_colours() { write_bytes(dir / "kalotxt.CFG", setup_image("edit @", "prn", {14, 0, 12, 1, 3, 4})); }

    static bool screen_has(PtySession& s, const std::string& text) {
        for (const std::string& l : s.screen_lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// ------------------------------------------------------------------ fatal paths

TEST_F(CorePty, FatalStartUp) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<void(const TempDir&)> prepare;
        int code;
        std::vector<std::string> message; // rows of the message, in order
        bool cleared;                     // the screen was cleared first
    };
    const Case cases[] = {
        {"two arguments: both usage lines, the files not opened",
         {"first", "second"},
         [](const TempDir& d) { mkfifo((d / "first").c_str(), 0600); },
         2,
         {"kalotxt: too many arguments. syntax: kalotxt <filename>",
          "kalotxt: if no file is specified, reads standard input"},
         false},
        {"a missing file: the setup file is not read yet",
         {"missing.txt"},
         // Reading a FIFO with no writer would never return.
         [](const TempDir& d) { mkfifo((d / "kalotxt.CFG").c_str(), 0600); },
         4,
         {"kalotxt: unable to open file"},
         false},
        {"--help beside another argument is two arguments",
         {"--help", "x"},
         nullptr,
         2,
         {"kalotxt: too many arguments. syntax: kalotxt <filename>",
          "kalotxt: if no file is specified, reads standard input"},
         false},
        {"./--help is a file name", {"./--help"}, nullptr, 4, {"kalotxt: unable to open file"}, false},
        {"a directory", {"."}, nullptr, 4, {"kalotxt: unable to open file"}, false},
        {"a file that opens but cannot be read",
         {"/proc/self/mem"},
         nullptr,
         4,
         {"kalotxt: unable to open file"},
         false},
        {"32000 lines each ending with LF",
         {"long.txt"},
         [](const TempDir& d) { write_bytes(d / "long.txt", rep('\n', 32000)); },
         2,
         {"kalotxt: file is too long"},
         true},
        {"/dev/zero: endless lines of NULs", {"/dev/zero"}, nullptr, 2, {"kalotxt: file is too long"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        install_kalotxt(d.path());
        if (c.prepare) c.prepare(d);
        Options o = options(c.args);
        o.program = (d / "kalotxt").string();
        o.cwd = d.path().string();
        PtySession s(o);
        s.inject("shell line one\r\nshell line two\r\n");
        leaves(s, c.code);
        std::vector<std::string> lines = s.screen_lines();
        auto at = std::find(lines.begin(), lines.end(), c.message[0]);
        ASSERT_NE(at, lines.end()) << s.dump();
        for (size_t i = 1; i < c.message.size(); ++i) EXPECT_EQ(*(at + static_cast<long>(i)), c.message[i]) << s.dump();
        // The message's last row is closed, so the shell's prompt starts a
        // row of its own below it.
        const long last_row = (at - lines.begin()) + static_cast<long>(c.message.size()); // 1-based
        EXPECT_EQ(s.cursor().row, last_row + 1) << s.dump();
        EXPECT_EQ(s.cursor().col, 1) << s.dump();
        if (c.cleared) {
            // Alone at the top left of an empty screen.
            EXPECT_EQ(at, lines.begin()) << s.dump();
            for (auto l = lines.begin() + 1; l != lines.end(); ++l) EXPECT_EQ(*l, "") << s.dump();
        } else {
            // Untouched: what the shell had written stays, nothing else drawn.
            EXPECT_TRUE(screen_has(s, "shell line one")) << s.dump();
            int used = 0;
            for (const std::string& l : lines) used += l.empty() ? 0 : 1;
            EXPECT_EQ(used, 2 + static_cast<int>(c.message.size())) << s.dump();
        }
    }
}

// Messages start with the program's own name: a copy under another name
// reports that name, lower case, without its extension.
TEST_F(CorePty, NameFromTheProgramFile) {
    fs::path other = dir / "KaloView.BIN";
    fs::copy_file(KALOTXT_BIN, other);
    Options o = options({"missing"});
    o.program = other.string();
    PtySession s(o);
    leaves(s, 4);
    EXPECT_TRUE(screen_has(s, "kaloview: unable to open file")) << s.dump();
}

// ------------------------------------------------------------------ start-up

// Standard input, output or error closed when the viewer starts: it works as
// ever (the terminal's descriptor is not taken for one of them).
TEST_F(CorePty, ClosedStandardDescriptors) {
    write_bytes(dir / "text.txt", numbered(40));
    for (const char* closed : {"<&-", ">&-", "2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        Options o = options({});
        o.program = "/bin/sh";
        o.args = {"-c", std::string("exec \"$0\" text.txt ") + closed, (dir / "kalotxt").string()};
        PtySession s(o);
        started(s);
        EXPECT_EQ(s.screen_lines()[1], "line 0");
        s.send(xterm::down);
        ASSERT_TRUE(s.wait_until([&] { return position(s) == "    2,    1"; })) << s.dump();
        leaves_on_esc(s);
    }
}

// The start-up screen stays while the text arrives (a FIFO whose writer
// holds back the end), then the first page replaces it.
TEST_F(CorePty, StartUpScreenWhileLoading) {
    custom_colours();
    fs::path fifo = dir / "slow";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PtySession s(options({"slow"}));
    int w = -1; // opens once the viewer has opened its end
    for (int tries = 0; w < 0 && tries < 500; ++tries) {
        w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w < 0) s.pause(10ms);
    }
    ASSERT_GE(w, 0) << s.dump();
    fcntl(w, F_SETFL, 0);
    ASSERT_EQ(write(w, "first\nsecond\n", 13), 13);
    ASSERT_TRUE(s.wait_for_text(24, "Line     0.")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.row_text(5).substr(22, 21), "K A L O - T X T v 1.1");
    EXPECT_EQ(s.cell(5, 23).fg, light_red);
    EXPECT_EQ(s.cell(5, 23).bg, red);
    EXPECT_EQ(s.row_text(24).substr(0, 28), "Reading file, please wait...");
    EXPECT_EQ(s.cell(24, 1).fg, light_red);
    EXPECT_TRUE(std::regex_match(s.row_text(12), std::regex(R"(Compiled on [A-Z][a-z][a-z] [1-9]\d? \d{4}\. *)")))
        << s.row_text(12);
    EXPECT_TRUE(std::regex_match(s.row_text(24).substr(49), std::regex(R"(Line     0\. +\d+K Free\. *)")))
        << s.row_text(24);
    EXPECT_EQ(s.cell(24, 50).fg, yellow); // the progress field in the normal colours
    EXPECT_EQ(s.cell(1, 1).bg, blue);     // cleared in the normal background
    ASSERT_EQ(write(w, "third", 5), 5);
    close(w);
    started(s);
    EXPECT_EQ(s.row_text(4).substr(0, 5), "third");
    leaves_on_esc(s);
}

// Standard input from a pipe and from a redirected file, with no argument
// or "-": the credit line on the info line, keys still from the terminal.
TEST_F(CorePty, StandardInput) {
    write_bytes(dir / "in.txt", numbered(40));
    write_bytes(dir / "-", "a file called -\n");
    for (auto [pipe, dash] : {std::pair{true, false}, {false, false}, {true, true}}) {
        SCOPED_TRACE(std::string(pipe ? "pipe" : "file") + (dash ? ", -" : ""));
        Options o = options(dash ? std::vector<std::string>{"-"} : std::vector<std::string>{});
        if (pipe)
            o.stdin_data = numbered(40);
        else
            o.stdin_file = (dir / "in.txt").string();
        PtySession s(o);
        started(s);
        EXPECT_EQ(s.row_text(1).substr(0, 8), "Kalo-Txt");
        EXPECT_EQ(s.row_text(2).substr(0, 6), "line 0");
        s.send(xterm::down + xterm::down);
        ASSERT_TRUE(s.wait_until([&] { return position(s) == "    3,    1"; })) << s.dump();
        EXPECT_EQ(s.row_text(2).substr(0, 6), "line 2");
        leaves_on_esc(s);
    }
}

// The info line shows the name as typed, in capitals, and cut from the front
// with an arrow when longer than 64 characters.
TEST_F(CorePty, NameOnTheInfoLine) {
    fs::create_directory(dir / "sub");
    const std::string n64 = "sub/" + rep('a', 56) + ".txt";      // 64 characters
    const std::string n65 = "sub/b" + rep('c', 52) + "tail.txt"; // 65 characters
    for (const std::string& n : {std::string("sub/lower.txt"), n64, n65, std::string("./-")}) {
        SCOPED_TRACE(n);
        write_bytes(dir / n, "x\n");
        PtySession s(options({n}));
        started(s);
        std::string up = n;
        for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::string want = n.size() <= 64 ? up : "\u25c4\u2500\u2500" + up.substr(up.size() - 56);
        EXPECT_EQ(s.row_text(1).substr(0, want.size()), want);
        leaves_on_esc(s);
    }
}

// ------------------------------------------------------------------ pages

// Every cell of the screen, at several sizes: glyphs, colours and blink of the
// info line, the markup rows, the block, the filler rows and the key line.
TEST_F(CorePty, PagesCellByCell) {
    custom_colours();
    std::string text = "Plain text\n"
                       "\xB1Highlighted\n"
                       "\xB2"
                       "Blinking\n"
                       "\xB0xecho run \xB3x = run a command\n"
                       "Box \xC9\xCD\xBB and shade \xB0\n"
                       "Esc \x1b[2J stays a glyph\n";
    text += numbered(60);
    write_bytes(dir / "text.txt", text);

    struct Want {
        std::u32string glyphs;
        Rgb fg, bg;
        bool blink = false;
    };
    auto check = [](PtySession& s, int y, const Want& w) {
        for (int x = 1; x <= s.cols(); ++x) {
            ptyharness::Cell c = s.cell(y, x);
            char32_t ch = static_cast<size_t>(x - 1) < w.glyphs.size() ? w.glyphs[static_cast<size_t>(x - 1)] : U' ';
            EXPECT_EQ(c.blank() ? U' ' : c.ch, ch) << "row " << y << " column " << x;
            EXPECT_EQ(c.bg, w.bg) << "row " << y << " column " << x;
            // A blank shows no foreground and no blinking.
            if (ch != U' ') {
                EXPECT_EQ(c.fg, w.fg) << "row " << y << " column " << x;
                EXPECT_EQ(c.blink, w.blink) << "row " << y << " column " << x;
            }
            if (::testing::Test::HasFailure()) return;
        }
    };
    auto u32 = [](const std::string& ascii) { return std::u32string(ascii.begin(), ascii.end()); };

    for (auto [cols, rows] : {std::pair{80, 25}, std::pair{80, 50}, std::pair{132, 43}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        PtySession s(options({"text.txt"}, {}, rows, cols));
        started(s);
        std::u32string info = u32("TEXT.TXT");
        info.resize(64, U' ');
        info += u32("    1,    1");
        check(s, 1, {info, black, cyan});
        check(s, 2, {u32("Plain text"), yellow, blue});
        check(s, 3, {u32(" Highlighted"), light_red, red});
        check(s, 4, {u32(" Blinking"), light_red, red, true});
        check(s, 5, {u32("x = run a command"), yellow, blue});
        check(s, 6, {U"Box \u2554\u2550\u2557 and shade \u2591", yellow, blue});
        check(s, 7, {U"Esc \u2190[2J stays a glyph", yellow, blue});
        check(s, rows - 1, {u32("line " + std::to_string(rows - 9)), yellow, blue});
        check(s, rows, {u32(keys_text), black, cyan});

        // The block: + and - on the top line, then one line down.
        s.send("+-" + xterm::down);
        ASSERT_TRUE(s.wait_until([&] { return position(s) == "    2,    1"; })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        check(s, 2, {u32(" Highlighted"), light_red, red});
        s.send(xterm::up);
        ASSERT_TRUE(s.wait_until([&] { return position(s) == "    1,    1"; })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        check(s, 2, {u32("Plain text"), light_red, red});
        check(s, 3, {u32(" Highlighted"), light_red, red});

        // End: the last line on top, blank rows in the normal colours below.
        s.send(xterm::end);
        ASSERT_TRUE(s.wait_until([&] { return position(s) == "   66,    1"; })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        check(s, 2, {u32("line 59"), yellow, blue});
        for (int y = 3; y < rows; ++y) check(s, y, {u32(""), yellow, blue});
        leaves_on_esc(s);
        // The last page stays; the bottom row is cleared, the cursor at its start.
        EXPECT_EQ(s.row_text(2).substr(0, 7), "line 59");
        EXPECT_EQ(s.screen_lines()[static_cast<size_t>(rows - 1)], "");
        EXPECT_EQ(s.cursor(), (ptyharness::Pos{rows, 1}));
        EXPECT_TRUE(s.scrollback().empty());
    }
}

// One row down and up through the real terminal (its scroll region) give the
// same page as drawing it whole; keys held down do not lose a row.
TEST_F(CorePty, OneRowScrolls) {
    write_bytes(dir / "text.txt", numbered(200));
    PtySession s(options({"text.txt"}));
    started(s);
    // At the top, Up, PgUp and Ctrl-PgUp leave the view, so nothing reaches
    // the terminal.
    size_t mark = s.output().size();
    s.send(xterm::up + xterm::pgup + xterm::ctrl_pgup);
    s.pause(300ms);
    EXPECT_EQ(s.output().size(), mark);
    for (int i = 0; i < 30; ++i) s.send(xterm::down);
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "   31,    1"; })) << s.dump();
    for (int i = 0; i < 7; ++i) s.send(xterm::up);
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "   24,    1"; })) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    for (int y = 2; y <= 24; ++y)
        EXPECT_EQ(s.screen_lines()[static_cast<size_t>(y - 1)], "line " + std::to_string(23 + y - 2)) << s.dump();
    EXPECT_EQ(s.row_text(25), keys_text + " ");
    EXPECT_TRUE(s.scrollback().empty());
    leaves_on_esc(s);
}

// Narrow and short screens: nothing wraps, nothing scrolls the terminal.
TEST_F(CorePty, SmallScreen) {
    write_bytes(dir / "text.txt", numbered(30));
    PtySession s(options({"text.txt"}, {}, 10, 40));
    started(s);
    EXPECT_EQ(s.row_text(10), keys_text.substr(0, 39) + " ");
    EXPECT_EQ(s.row_text(1).substr(0, 8), "TEXT.TXT");
    EXPECT_EQ(s.screen_lines()[1], "line 0");
    s.send(xterm::pgdn);
    ASSERT_TRUE(s.wait_until([&] { return s.screen_lines()[1] == "line 7"; })) << s.dump();
    EXPECT_TRUE(s.scrollback().empty());
    leaves_on_esc(s);
}

// ------------------------------------------------------------------ key commands

// A command that writes all over the terminal: afterwards every cell is the
// viewer's again.
TEST_F(CorePty, ScreenRepaintedAfterAKeyCommand) {
    custom_colours();
    write_bytes(dir / "text.txt",
                "\xB0xprintf '\\033[2J\\033[5;5HSCRIBBLE\\033[44m' \xB3x = scribble\n" + numbered(40));
    Options o = options({"text.txt"});
    o.env.push_back({"KALO_KEYCOMMANDS", "run"});
    PtySession s(o);
    started(s);
    s.send(xterm::down);
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "    2,    1"; })) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    std::vector<std::string> before = s.screen_lines();
    s.send("X"); // the binding scrolled off still answers, capital or not
    ASSERT_TRUE(s.wait_quiet(300ms));
    EXPECT_FALSE(screen_has(s, "SCRIBBLE")) << s.dump();
    EXPECT_EQ(s.screen_lines(), before) << s.dump();
    EXPECT_EQ(s.cell(5, 5).bg, blue);
    EXPECT_EQ(s.cell(1, 70).bg, cyan);
    EXPECT_EQ(s.cell(25, 10).bg, cyan);
    leaves_on_esc(s);
}

// ------------------------------------------------------------------ setup file

TEST_F(CorePty, SetupFileF10RoundTrip) {
    write_bytes(dir / "text.txt", numbered(5));
    fs::path cfg = dir / "kalotxt.CFG";
    {
        // No setup file: the built-in settings, written by F10 as 148 bytes.
        PtySession s(options({"text.txt"}));
        started(s);
        EXPECT_EQ(s.cell(2, 1).fg, grey);
        EXPECT_EQ(s.cell(2, 1).bg, black);
        EXPECT_EQ(s.cell(1, 1).bg, grey);
        std::vector<std::string> screen = s.screen_lines();
        s.send(xterm::f10);
        ASSERT_TRUE(s.wait_until([&] { return fs::exists(cfg) && fs::file_size(cfg) == 148; })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_EQ(s.screen_lines(), screen);
        EXPECT_EQ(s.bells(), 0);
        leaves_on_esc(s);
        EXPECT_EQ(read_bytes(cfg), setup_image("edit @", "prn", {7, 0, 15, 0, 7, 0}));
    }
    // Settings of every kind, junk after the texts included, come back byte
    // for byte; the colours show (13 is light magenta).
    std::string mine = setup_image(std::string("vi @") + '\0' + "junk\r\n\x1a", "lpt2", {13, 1, 14, 5, 2, 4});
    write_bytes(cfg, mine);
    {
        PtySession s(options({"text.txt"}));
        started(s);
        EXPECT_EQ(s.cell(2, 1).fg, magenta);
        s.send(xterm::f10);
        ASSERT_TRUE(s.wait_quiet(300ms));
        leaves_on_esc(s);
    }
    EXPECT_EQ(read_bytes(cfg), mine);
}

// Short, long and odd setup files: read as far as they reach.
TEST_F(CorePty, SetupFileLengths) {
    write_bytes(dir / "text.txt", numbered(5));
    const std::string full = setup_image("edit @", "prn", {14, 0, 12, 1, 3, 4});
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<Rgb> fg, bg; // how the console shows an odd colour is its own matter
    } cases[] = {
        {"100 bytes: colours built in", full.substr(0, 100), grey, black},
        {"long: the first 148 bytes", full + "more bytes that are not read", yellow, blue},
        {"no zero byte in the texts, colours out of range",
         setup_image(rep('E', 68), rep('P', 68), {255, -3, 99, 300, 9, 12}), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "kalotxt.CFG", c.bytes);
        PtySession s(options({"text.txt"}));
        started(s);
        if (c.fg) {
            EXPECT_EQ(s.cell(2, 1).fg, *c.fg);
        }
        if (c.bg) {
            EXPECT_EQ(s.cell(2, 1).bg, *c.bg);
        }
        s.send(xterm::f10); // writes the same bytes back
        ASSERT_TRUE(s.wait_quiet(300ms));
        leaves_on_esc(s);
        // The settings in memory: the file as far as it reached, then the
        // built-in bytes.
        std::string builtin = setup_image("edit @", "prn", {7, 0, 15, 0, 7, 0});
        size_t n = std::min<size_t>(c.bytes.size(), 148);
        EXPECT_EQ(read_bytes(dir / "kalotxt.CFG"), c.bytes.substr(0, n) + builtin.substr(n));
    }
}

// F10 when the setup file cannot be written: one bell, nothing else changes.
TEST_F(CorePty, SetupFileF10Fails) {
    write_bytes(dir / "text.txt", numbered(5));
    fs::path cfg = dir / "kalotxt.CFG";
    // A read-only file where the file system has the immutable attribute
    // (which stops root too), else a directory in the file's place.
    write_bytes(cfg, setup_image("edit @", "prn", {7, 0, 15, 0, 7, 0}));
    bool immutable = std::system(("chattr +i " + cfg.string() + " 2>/dev/null").c_str()) == 0;
    if (!immutable) {
        fs::remove(cfg);
        fs::create_directory(cfg);
    }
    std::string before = immutable ? read_bytes(cfg) : "";
    {
        PtySession s(options({"text.txt"}));
        started(s);
        std::vector<std::string> screen = s.screen_lines();
        s.send(xterm::f10);
        ASSERT_TRUE(s.wait_until([&] { return s.bells() == 1; })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_EQ(s.screen_lines(), screen);
        leaves_on_esc(s);
        EXPECT_EQ(s.bells(), 1);
    }
    if (immutable) {
        EXPECT_EQ(read_bytes(cfg), before);
        std::system(("chattr -i " + cfg.string()).c_str());
    } else {
        EXPECT_TRUE(fs::is_directory(cfg));
    }
}

// ------------------------------------------------------------------ bad input

TEST_F(CorePty, BadInputNeverBreaksTheViewer) {
    std::mt19937 rng(7);
    std::string binary;
    for (int i = 0; i < 200000; ++i) binary += static_cast<char>(rng() & 0xFF);
    binary += "\x1b[2J\x1b]0;title\x07\x1b[?1049h"; // escape sequences stay glyphs
    write_bytes(dir / "binary.bin", binary);
    write_bytes(dir / "nuls.bin", rep('\0', 100000));
    write_bytes(dir / "escapes.txt", "\x1b[?1049h\x1b[31mred?\x1b[0m\n\x1b"
                                     "c\n");
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"random bytes", "binary.bin"},
        {"a file of NULs", "nuls.bin"},
        {"escape sequences", "escapes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession s(options({c.file}));
        started(s);
        s.send(xterm::pgdn + xterm::right + xterm::end + xterm::down + xterm::home);
        ASSERT_TRUE(s.wait_quiet(300ms));
        EXPECT_EQ(s.row_text(s.rows()), keys_text + " ") << s.dump();
        EXPECT_FALSE(s.alt_screen());
        EXPECT_TRUE(s.scrollback().empty());
        leaves_on_esc(s);
    }
    // The escape bytes are drawn as the glyph for 0x1B.
    PtySession s(options({"escapes.txt"}));
    started(s);
    EXPECT_EQ(s.cell(2, 1).ch, U'\u2190');
    EXPECT_EQ(s.row_text(2).rfind("\u2190[?1049h\u2190[31mred?\u2190[0m ", 0), 0u) << s.dump();
    EXPECT_EQ(s.row_text(3).rfind("\u2190c ", 0), 0u) << s.dump();
    leaves_on_esc(s);
}

// A FIFO with a writer is read like a file.
TEST_F(CorePty, Fifo) {
    fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t writer = fork();
    if (writer == 0) {
        int w = open(fifo.c_str(), O_WRONLY);
        std::string t = numbered(100);
        (void)!write(w, t.data(), t.size());
        _exit(0);
    }
    PtySession s(options({"fifo"}));
    started(s);
    EXPECT_EQ(s.screen_lines()[1], "line 0");
    s.send(xterm::end);
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "  100,    1"; })) << s.dump();
    leaves_on_esc(s);
    waitpid(writer, nullptr, 0);
}

// ------------------------------------------------------------------ memory

#if defined(__SANITIZE_ADDRESS__)
#define KALO_NO_AS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALO_NO_AS_LIMIT 1
#endif
#endif

// Runs kalotxt on file under an address-space limit of kb KB; returns the
// exit code (or -1 when it shows a page and is left with Esc) and the screen.
std::pair<int, std::vector<std::string>> run_limited(const Options& base, long kb) {
    Options o = base;
    o.program = "/usr/bin/prlimit";
    o.args.insert(o.args.begin(), {"--as=" + std::to_string(kb * 1024), base.program});
    PtySession s(o);
    bool shown = s.wait_until([&] { return !s.running() || s.row_text(s.rows()).rfind("Keys:", 0) == 0; }, 5s);
    if (shown && s.running()) {
        s.send("\x1b");
        auto st = s.wait_exit();
        return {st && st->code == 0 ? -1 : -2, s.screen_lines()};
    }
    auto st = s.wait_exit();
    return {st && st->exited ? st->code : -3, s.screen_lines()};
}

// Out of memory while loading: the screen cleared, the message alone at the
// top left, exit code 2. A line's text that finds no memory and a record of
// line pointers that finds none have messages of their own.
TEST_F(CorePty, OutOfMemory) {
#ifdef KALO_NO_AS_LIMIT
    GTEST_SKIP() << "an address-space limit does not work under AddressSanitizer";
#endif
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit (util-linux) is not installed";
    write_bytes(dir / "small.txt", "x\n");
    write_bytes(dir / "big.txt", std::string(20000 * 1024, 'b'));
    std::string empties = rep('\n', 31000) + "x";
    write_bytes(dir / "empties.txt", empties);

    // The least memory in which the viewer shows a one-line text.
    long lo = 1024, hi = 256 * 1024;
    ASSERT_EQ(run_limited(options({"small.txt"}), hi).first, -1) << "does not run in 256 MB";
    while (hi - lo > 16) {
        long mid = (lo + hi) / 2;
        (run_limited(options({"small.txt"}), mid).first == -1 ? hi : lo) = mid;
    }
    const long least = hi;

    auto check_message = [](const std::vector<std::string>& lines, const std::string& msg) {
        EXPECT_EQ(lines[0], msg);
        for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "row " << i + 1;
    };
    // A 20 MB text with 2 MB to spare: the text of a line.
    auto [code, lines] = run_limited(options({"big.txt"}), least + 2048);
    EXPECT_EQ(code, 2);
    check_message(lines, "kalotxt: insufficient memory for file");

    // Empty lines take 32 bytes each, a record of pointers 272 every 32 lines:
    // as the heap grows by steps of some 132 KB, which block is the first to
    // find none depends on where the last step ends, so some limits make it a
    // line and others a record. Every run ends with one of the two messages.
    std::set<std::string> seen;
    for (long kb = least; kb < least + 1600 && seen.size() < 2; kb += 40) {
        SCOPED_TRACE("limit " + std::to_string(kb) + " KB");
        auto [c, l] = run_limited(options({"empties.txt"}), kb);
        if (c == -1) break; // enough memory for the whole text
        ASSERT_EQ(c, 2);
        ASSERT_TRUE(l[0] == "kalotxt: insufficient memory for file" || l[0] == "kalotxt: insufficent memory for file")
            << l[0];
        check_message(l, l[0]);
        seen.insert(l[0]);
    }
    EXPECT_EQ(seen.count("kalotxt: insufficent memory for file"), 1u) << "no limit made a record the first to fail";
}

} // namespace
