// kalopcx and kalorows as users run them: the real binaries on a pseudo-
// terminal shown in libvterm. Messages and exit statuses, the picture as shown
// (headless display with a snapshot), the keys that end the view, the terminal
// display in character cells, the text screen given back, and the 43/50-row
// switch with its way back.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "ptyharness.h"
#include "test_util.h"
#include "xterm_keys.h"

using pcxtest::Bytes;
using pcxtest::expected_shown;
using pcxtest::file_exists;
using pcxtest::kalopcx;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

const std::string sample = std::string(SAMPLES_DIR) + "/plasma.pcx";

} // namespace

TEST(Program, MessagesLeaveTheTerminalAlone) {
    pcxtest::TempDir dir;
    ::mkdir(dir.file("folder").c_str(), 0755);
    // Standard output is a DOS text stream: puts's line ends go out as CR LF.
    const std::string usage = "Usage: kalopcx [drive:][path]<filename.pcx>.\r\n\r\n";
    const std::string failed = "Unable to load PCX file.\r\n\r\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<Case> cases = {
        {{}, usage},
        {{sample, sample}, usage},
        {{dir.file("missing.pcx")}, failed},
        {{dir.file("folder")}, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + std::to_string(c.args.size()) + " arguments");
        // On the terminal: the text and nothing else (no escape sequence), the
        // modes as they were.
        {
            ptyharness::PtySession s(kalopcx(c.args));
            auto st = s.wait_exit();
            ASSERT_TRUE(st);
            EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
            EXPECT_EQ(s.output().find('\x1b'), std::string::npos);
            EXPECT_EQ(s.row_text(1).substr(0, c.message.size() - 4), c.message.substr(0, c.message.size() - 4));
            EXPECT_EQ((ptyharness::Pos{3, 1}), s.cursor());
            EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
        }
        // Into a file: the bytes puts wrote.
        {
            auto o = kalopcx(c.args);
            o.stdout_file = dir.file("out.txt");
            ptyharness::PtySession s(o);
            auto st = s.wait_exit();
            ASSERT_TRUE(st && st->exited && st->code == 0);
            auto bytes = pcxtest::read_file(dir.file("out.txt"));
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.message);
            EXPECT_EQ(s.output(), "");
        }
    }
}

TEST(Program, HeadlessSnapshotIsThePictureThroughItsPalette) {
    if (pcxtest::tool("pcxtoppm").empty()) GTEST_SKIP() << "netpbm is missing";
    pcxtest::TempDir dir;
    Bytes want = expected_shown(sample, dir);
    ASSERT_EQ(want.size(), 320u * 200 * 3);

    for (std::string snap : {dir.file("shown.ppm"), dir.file("shown.png")}) {
        SCOPED_TRACE(snap);
        ptyharness::PtySession s(kalopcx({sample}, {{"KALO_DISPLAY", "headless"}, {"KALO_SNAPSHOT", snap}}));
        s.inject("earlier text\r\n");
        ASSERT_TRUE(s.wait_until([&] { return file_exists(snap); })) << s.dump();
        std::string back = snap;
        if (snap.ends_with(".png")) {
            back = dir.file("png.ppm");
            ASSERT_EQ(pcxtest::run(pcxtest::tool("convert") + " '" + snap + "' -depth 8 ppm:'" + back + "'"), 0);
        }
        auto shown = pcxtest::read_ppm(back);
        EXPECT_EQ(shown.width, 320);
        EXPECT_EQ(shown.height, 200);
        EXPECT_TRUE(shown.data == want) << "the snapshot differs from the decoded picture";

        // Other keys keep the picture up: letters, Backspace, an arrow and F1
        // (0 and a scan code), Ctrl-C.
        for (const std::string& key : {"a"s, "x"s, "\x7f"s, xterm::up, xterm::f1, "\x03"s}) {
            s.send(key);
            s.pause(120ms);
            ASSERT_TRUE(s.running()) << "ended after key " << int(key.back());
        }
        s.send("\r");
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
        // Text mode again, freshly set: the earlier text is gone, the modes are back.
        EXPECT_FALSE(s.wait_for_text("earlier text", 10ms)) << s.dump();
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
        EXPECT_TRUE(s.cursor_visible());
    }
}

TEST(Program, EscEnterAndSpaceEachEndTheView) {
    for (std::string key : {"\x1b", "\r", " "}) {
        SCOPED_TRACE(int(key[0]));
        pcxtest::TempDir dir;
        std::string snap = dir.file("s.ppm");
        ptyharness::PtySession s(kalopcx({sample}, {{"KALO_DISPLAY", "headless"}, {"KALO_SNAPSHOT", snap}}));
        ASSERT_TRUE(s.wait_until([&] { return file_exists(snap); }));
        s.send(key);
        auto st = s.wait_exit();
        ASSERT_TRUE(st) << "still running";
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
    }
}

TEST(Program, TerminalDisplayDrawsCharacterCells) {
    pcxtest::TempDir dir;
    // Four solid quadrants: red, green, blue, white.
    Bytes px(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) px[y * 320 + x] = static_cast<std::uint8_t>(1 + (y >= 100) * 2 + (x >= 160));
    Bytes pal(768, 0);
    auto set = [&](int i, int r, int g, int b) {
        pal[3 * i] = static_cast<std::uint8_t>(r);
        pal[3 * i + 1] = static_cast<std::uint8_t>(g);
        pal[3 * i + 2] = static_cast<std::uint8_t>(b);
    };
    set(1, 255, 0, 0);
    set(2, 0, 255, 0);
    set(3, 0, 0, 255);
    set(4, 255, 255, 255);
    std::string file = dir.file("quad.pcx");
    pcxtest::write_file(file, pcxtest::pcx_file(px, 320, 200, pal));

    // A terminal without graphics (libvterm answers the device attributes
    // query without sixel), 24-bit colour.
    ptyharness::PtySession s(kalopcx({file}, {{"KALO_DISPLAY", "terminal"}, {"COLORTERM", "truecolor"}}));
    s.inject("earlier text\r\n");
    ASSERT_TRUE(s.wait_until([&] { return !s.cell(25, 40).blank(); }, 3000ms)) << s.dump();
    ASSERT_TRUE(s.wait_quiet(300ms));
    EXPECT_FALSE(s.cursor_visible());

    // What a cell shows: the colour of its background where it has no ink, of
    // its ink where it is full; reverse video swaps the two.
    auto colour_of = [&](int row, int col) -> std::optional<ptyharness::Rgb> {
        auto c = s.cell(row, col);
        ptyharness::Rgb ink = c.reverse ? c.bg : c.fg, paper = c.reverse ? c.fg : c.bg;
        if (c.blank()) return paper;
        if (c.ch == U'\u2588' || ink == paper) return ink;
        return std::nullopt;
    };
    // Margins black, as the VGA showed them (not the terminal's own background).
    auto margin = [&](int row, int col) {
        auto c = s.cell(row, col);
        return c.blank() && !c.reverse && !c.bg_default && c.bg == ptyharness::Rgb{0, 0, 0};
    };
    // 4:3 on 10 x 20 cells: 67 columns by 25 rows, centred from column 7.
    for (int row = 1; row <= 25; ++row) {
        EXPECT_TRUE(margin(row, 1) && margin(row, 6) && !margin(row, 7) && !margin(row, 73) && margin(row, 74) &&
                    margin(row, 80))
            << "row " << row;
    }
    // Cells well inside a quadrant show only its colour.
    struct Quadrant {
        int row0, row1, col0, col1;
        ptyharness::Rgb rgb;
    };
    for (auto q : std::vector<Quadrant>{{1, 11, 7, 38, {255, 0, 0}},
                                        {1, 11, 42, 73, {0, 255, 0}},
                                        {14, 25, 7, 38, {0, 0, 255}},
                                        {14, 25, 42, 73, {255, 255, 255}}}) {
        for (int row = q.row0; row <= q.row1; ++row)
            for (int col = q.col0; col <= q.col1; ++col) {
                auto got = colour_of(row, col);
                ASSERT_TRUE(got && *got == q.rgb)
                    << "cell " << row << "," << col << " (" << s.cell(row, col).utf8() << " "
                    << s.cell(row, col).fg.hex() << " on " << s.cell(row, col).bg.hex() << ")";
            }
    }

    s.send("q");
    s.pause(150ms);
    ASSERT_TRUE(s.running());
    s.send("\x1b");
    auto st = s.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
    // Restored: the screen cleared, the cursor shown, the modes as before.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.screen_lines()[row - 1], "") << "row " << row;
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
}

// How the picture comes out follows what the terminal says it can draw, not
// TERM. A terminal that answers nothing, garbles its answer or answers late
// gets character cells within a bounded time, and no byte of an answer acts
// as a key.
TEST(Program, TerminalDisplayDrawsWhatTheTerminalSaysItCan) {
    enum Kind { cells, sixel, kitty };
    struct Case {
        const char* name;
        std::optional<std::string> attributes; // the answer to CSI c; nullopt: libvterm's
        int delay_ms;
        std::string name_reply; // the answer to CSI > q
        Kind drawn;
    };
    const Case cases[] = {
        {"libvterm: no graphics", std::nullopt, 0, "", cells},
        {"sixel in the attributes", "\x1b[?62;4;22c", 0, "", sixel},
        {"named kitty", "\x1b[?62;22c", 0, "\x1bP>|kitty(0.26.5)\x1b\\", kitty},
        {"no answer", "", 0, "", cells},
        {"garbled answer", "\x1b[?6 2;4c\x1b]x\x07\x1b[?62;", 0, "", cells},
        {"late answer", "\x1b[?62;4c", 1200, "", cells},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = kalopcx({sample}, {{"KALO_DISPLAY", "terminal"}});
        o.term = "xterm";
        o.attributes_reply = c.attributes;
        o.attributes_delay = std::chrono::milliseconds(c.delay_ms);
        o.name_reply = c.name_reply;
        const auto start = std::chrono::steady_clock::now();
        ptyharness::PtySession s(o);
        const std::string hide = "\x1b[?25l";
        ASSERT_TRUE(s.wait_until([&] { return s.output().find(hide) != std::string::npos; }, 3000ms));
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The wait for an answer is bounded at half a second; the rest is the
        // start of the program, with room for a busy machine.
        EXPECT_LT(waited, 1.5) << "the picture came after " << waited << " s";
        ASSERT_TRUE(s.wait_quiet(300ms));
        s.pause(std::chrono::milliseconds(c.delay_ms)); // the late answer arrives meanwhile
        const std::string& out = s.output();
        // Graphics keep off the last row: 64 x 24 cells from column 9.
        EXPECT_EQ(out.find("\x1b[1;9H\x1bP0;1;0q") != std::string::npos, c.drawn == sixel);
        EXPECT_EQ(out.find("\x1b[1;9H\x1b_Ga=T") != std::string::npos, c.drawn == kitty);
        if (c.drawn == cells) {
            EXPECT_FALSE(s.cell(13, 40).blank()) << s.dump();
        }

        s.send("x");
        s.pause(150ms);
        ASSERT_TRUE(s.running()) << "the answer ended the view";
        s.send("\x1b");
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    }
}

// A stop gives the terminal back (the cursor shown again) before the program
// stops; when it continues the picture is drawn again over whatever the
// shell wrote meanwhile.
TEST(Program, TerminalDisplayAfterAStop) {
    ptyharness::PtySession s(kalopcx({sample}, {{"KALO_DISPLAY", "terminal"}}));
    ASSERT_TRUE(s.wait_until([&] { return !s.cell(13, 40).blank(); })) << s.dump();
    ASSERT_TRUE(s.wait_quiet());

    // The harness runs the program with no shell to stop for, so the kernel
    // does not carry the stop out; the program gives the terminal back all the
    // same, and takes it again at once.
    const std::size_t mark = s.output().size();
    s.signal(SIGTSTP);
    ASSERT_TRUE(s.wait_quiet());
    const std::string around = s.output().substr(mark);
    const std::size_t shown = around.find("\x1b[?25h");
    ASSERT_NE(shown, std::string::npos) << "the cursor was not shown for the stop";
    EXPECT_NE(around.find("\x1b[?25l", shown), std::string::npos) << "the picture was not drawn again";

    s.signal(SIGSTOP);
    s.pause(100ms);
    s.inject("\x1b[0m\x1b[H\x1b[2J\x1b[?25h$ fg\r\n");
    ASSERT_TRUE(s.cell(13, 40).blank());
    s.signal(SIGCONT);
    EXPECT_TRUE(s.wait_until([&] { return !s.cell(13, 40).blank() && !s.cursor_visible(); })) << s.dump();
    EXPECT_TRUE(s.running());
    s.send("\x1b");
    auto st = s.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
    EXPECT_TRUE(s.cursor_visible());
}

TEST(Program, KalorowsAsksAn80x25TerminalFor50Rows) {
    struct Case {
        int rows, cols;
        std::vector<std::pair<int, int>> requests;
    };
    for (auto c : std::vector<Case>{{25, 80, {{50, 80}}}, {50, 80, {}}, {43, 80, {}}, {30, 100, {}}, {25, 132, {}}}) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
        ptyharness::Options o;
        o.program = KALOROWS_PATH;
        o.rows = c.rows;
        o.cols = c.cols;
        ptyharness::PtySession s(o);
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
        EXPECT_EQ(s.size_requests(), c.requests);
        EXPECT_EQ(s.output(), c.requests.empty() ? "" : "\x1b[8;50;80t") << "nothing but the request";
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    }
}

TEST(Program, SecondKalorowsChangesNothingAndKalopcxGoesBackTo25Rows) {
    pcxtest::TempDir dir;
    std::string snap = dir.file("s.ppm");
    // One terminal, three programs in a row, as a user types them.
    ptyharness::Options o;
    o.program = "/bin/sh";
    o.args = {"-c", std::string("'") + KALOROWS_PATH + "' && '" + KALOROWS_PATH + "' && echo rows=$(stty size) && '" +
                        KALOPCX_PATH + "' '" + sample + "' && echo after=$(stty size)"};
    o.env = {{"KALO_DISPLAY", "headless"}, {"KALO_SNAPSHOT", snap}};
    ptyharness::PtySession s(o);
    ASSERT_TRUE(s.wait_until([&] { return file_exists(snap); })) << s.dump();
    EXPECT_TRUE(s.wait_for_text("rows=50 80")) << s.dump();
    EXPECT_EQ(s.size_requests(), (std::vector<std::pair<int, int>>{{50, 80}}));
    s.send(" ");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.size_requests(), (std::vector<std::pair<int, int>>{{50, 80}, {25, 80}}));
    EXPECT_TRUE(s.wait_for_text("after=25 80")) << s.dump();
}

// kalorows remembers the size the terminal went to, also when the screen had
// room for fewer than 50 rows; kalopcx then brings 80 x 25 back, clearing the
// picture before the terminal shrinks so that none of it goes to the
// scrollback.
TEST(Program, KalopcxBringsBackWhatKalorowsSwitched) {
    struct Case {
        const char* name;
        int max_rows;     // the most rows the terminal can give
        bool runtime_dir; // XDG_RUNTIME_DIR set
        int rows;         // what kalorows gets
    };
    for (const Case& c : {Case{"50 rows", 0, true, 50}, Case{"only 44 rows fit", 44, true, 44},
                          Case{"no XDG_RUNTIME_DIR", 44, false, 44}}) {
        SCOPED_TRACE(c.name);
        pcxtest::TempDir dir;
        ptyharness::Options o;
        o.program = "/bin/sh";
        o.args = {"-c", std::string("'") + KALOROWS_PATH + "' && echo rows=$(stty size) && '" + KALOPCX_PATH + "' '" +
                            sample + "' && echo after=$(stty size)"};
        o.env = {{"KALO_DISPLAY", "terminal"},
                 {"XDG_RUNTIME_DIR", c.runtime_dir ? std::optional<std::string>(dir.path().string()) : std::nullopt}};
        o.max_rows = c.max_rows;
        ptyharness::PtySession s(o);
        ASSERT_TRUE(s.wait_for_text("rows=" + std::to_string(c.rows) + " 80")) << s.dump();
        ASSERT_TRUE(s.wait_until([&] { return !s.cell(c.rows / 2, 40).blank() && !s.cursor_visible(); })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        s.send(" ");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.size_requests(), (std::vector<std::pair<int, int>>{{50, 80}, {25, 80}}));
        EXPECT_TRUE(s.wait_for_text("after=25 80")) << s.dump();
        for (const std::string& line : s.scrollback())
            for (const char* block : {"\u2580", "\u2584", "\u2588", "\u258c", "\u2590"})
                ASSERT_EQ(line.find(block), std::string::npos) << "picture rows in the scrollback: " << line;
        if (c.runtime_dir) {
            EXPECT_TRUE(std::filesystem::is_empty(dir.file("kalo"))) << "the record stays";
        }
    }
}

TEST(Program, KalorowsWithoutATerminalEndsSilently) {
    auto r = ptyharness::run_without_terminal(KALOROWS_PATH, {});
    ASSERT_FALSE(r.timed_out);
    EXPECT_TRUE(r.status.exited && r.status.code == 0) << r.status.describe();
    EXPECT_EQ(r.out + r.err, "");
}

TEST(Program, BadFilesAreShownAsFarAsTheyGoAndTheTerminalComesBack) {
    pcxtest::TempDir dir;
    std::string fifo = dir.file("fifo.pcx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    Bytes short_file = pcxtest::pcx_header(320, 200);
    short_file.insert(short_file.end(), {0xC5, 0x09, 0x00}); // 6 pixels, no palette
    struct Case {
        const char* name;
        std::string path;
    };
    pcxtest::write_file(dir.file("empty.pcx"), {});
    pcxtest::write_file(dir.file("tiny.pcx"), Bytes(50, 0xFF));
    pcxtest::write_file(dir.file("short.pcx"), short_file);
    for (const auto& c : std::vector<Case>{{"empty", dir.file("empty.pcx")},
                                           {"shorter than a header", dir.file("tiny.pcx")},
                                           {"shorter than a palette", dir.file("short.pcx")},
                                           {"endless", "/dev/zero"},
                                           {"a pipe with no writer", fifo}}) {
        SCOPED_TRACE(c.name);
        std::string snap = dir.file("s.ppm");
        ::unlink(snap.c_str());
        ptyharness::PtySession s(kalopcx({c.path}, {{"KALO_DISPLAY", "headless"}, {"KALO_SNAPSHOT", snap}}));
        ASSERT_TRUE(s.wait_until([&] { return file_exists(snap); })) << s.dump();
        // No palette: everything shows black.
        EXPECT_EQ(pcxtest::read_ppm(snap).data, Bytes(320 * 200 * 3, 0));
        s.send("\x1b");
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    }
}

TEST(Program, TerminalDisplayFollowsAFadeAtMost30TimesASecond) {
    ptyharness::Options o;
    o.program = FADEDEMO_PATH;
    o.env = {{"KALO_DISPLAY", "terminal"}, {"COLORTERM", "truecolor"}};
    ptyharness::PtySession s(o);
    // Each drawing of the picture on an 80 x 25 terminal starts at row 1, column 7.
    const std::string frame_start = "\x1b[1;7H";
    auto frames = [&] {
        std::size_t n = 0;
        for (std::size_t at = s.output().find(frame_start); at != std::string::npos;
             at = s.output().find(frame_start, at + 1))
            ++n;
        return n;
    };
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.wait_until([&] { return frames() > 0; })) << s.dump();
    // The fade-in takes 64 retraces, about 0.9 s; then the program waits.
    ASSERT_TRUE(s.wait_quiet(400ms, 5000ms));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - 0.4;
    std::size_t drawn = frames();
    EXPECT_GE(drawn, 10u) << "the fade is seen as it happens";
    EXPECT_LE(drawn, static_cast<std::size_t>(30 * secs) + 2) << "over " << secs << " s";
    // At the end of the fade the picture shows its palette: the left edge is
    // colour 0, red 0, green 63, blue 40 -> 00 FF A2 (libchafa may round its
    // colours by a step or two).
    auto c = s.cell(13, 7);
    ptyharness::Rgb shown = c.blank() ? (c.reverse ? c.fg : c.bg) : (c.reverse ? c.bg : c.fg);
    EXPECT_LE(std::abs(shown.r - 0x00) + std::abs(shown.g - 0xFF) + std::abs(shown.b - 0xA2), 4) << shown.hex();
    s.send(" ");
    auto st = s.wait_exit();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
}

TEST(Program, TerminalDisplayOnTheLinuxConsoleUsesItsGlyphsAndColours) {
    // The Linux console's font has the half blocks and the full block but no
    // quadrants, and 16 colours (8 for backgrounds).
    auto o = kalopcx({sample}, {{"KALO_DISPLAY", "terminal"}});
    o.term = "linux";
    ptyharness::PtySession s(o);
    ASSERT_TRUE(s.wait_until([&] { return !s.cell(25, 40).blank(); }, 3000ms)) << s.dump();
    ASSERT_TRUE(s.wait_quiet(300ms));
    const std::u32string allowed = U" \u2580\u2584\u258c\u2590\u2588";
    int drawn = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int col = 7; col <= 73; ++col) {
            auto c = s.cell(row, col);
            ASSERT_NE(allowed.find(c.ch == 0 ? U' ' : c.ch), std::u32string::npos)
                << "glyph U+" << std::hex << unsigned(c.ch) << " at " << std::dec << row << "," << col;
            ASSERT_TRUE(c.fg_default || (c.fg_index >= 0 && c.fg_index < 16)) << row << "," << col;
            ASSERT_TRUE(c.bg_default || (c.bg_index >= 0 && c.bg_index < 8)) << row << "," << col;
            drawn += !c.blank() || !c.bg_default;
        }
    }
    EXPECT_GT(drawn, 67 * 25 / 2);
    s.send("\x1b");
    ASSERT_TRUE(s.wait_exit());
}
