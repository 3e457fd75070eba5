// The viewer's commands in the real kalotxt, seen through a real terminal (a
// pty shown in libvterm): the prompts on the key line, the input field with
// UTF-8 keys and a wrapped row, search stops and bells, the file 'W' writes,
// standard input adopted as the viewer's file, and the editor taking over
// the viewer's process.
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "cmds_fixture.h"
#include "kalotxt_pty.h"

namespace {

using namespace std::literals;
using namespace ptytest;
using cmdtest::read_bytes;
using cmdtest::write_bytes;
using ptyharness::Rgb;

namespace fs = std::filesystem;

const Rgb black{0, 0, 0}, blue{0, 0, 0xAA}, cyan{0, 0xAA, 0xAA}, red{0xAA, 0, 0}, yellow{0xFF, 0xFF, 0x55},
    light_red{0xFF, 0x55, 0x55}, grey{0xAA, 0xAA, 0xAA}, white{0xFF, 0xFF, 0xFF};

// A folder with a copy of kalotxt (so that no setup file of the build is
// read), a stand-in editor and a text to view.
class CommandsPty : public KalotxtPty {
protected:
    void SetUp() override {
        fs::create_directory(bin);
        write_bytes(bin / "edit", "#!/bin/sh\n"
                                  "{ echo \"$$\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }"
                                  " > \"$EDIT_LOG\"\n"
                                  "/usr/bin/stty -a < /dev/tty > \"$EDIT_LOG.stty\"\n"
                                  "exit 3\n");
        fs::permissions(bin / "edit", fs::perms::owner_all);
    }

    // Colours that tell every pair apart: normal yellow on blue, info-line
    // black on cyan, highlighted light red on red.
    void custom_colours() {
        std::string cfg(148, '\0');
        std::memcpy(cfg.data(), "edit @", 6);
        std::memcpy(cfg.data() + 68, "prn", 3);
        const int16_t c[6] = {14, 0, 12, 1, 3, 4};
        std::memcpy(cfg.data() + 136, c, sizeof c);
        write_bytes(dir / "kalotxt.CFG", cfg);
    }

    // The editor on the PATH, writing what it was given to the folder's log.
    Options options(std::vector<std::string> args, int rows = 25, int cols = 80) const {
        return KalotxtPty::options(std::move(args),
                                   {{"PATH", bin.string() + ":/usr/bin:/bin"}, {"EDIT_LOG", (dir / "log").string()}},
                                   rows, cols);
    }

    fs::path bin = dir / "bin";
};

struct Prompt {
    const char* before; // keys pressed first
    const char* key;
    const char* text;      // UTF-8
    int width;             // cells
    bool rest_highlighted; // the rest of the row in the prompt's colours
};

// Each prompt in the highlighted colours at column 1 of the key line, the
// typed text after it in the normal colours, and the key summary back after
// Esc.
TEST_F(CommandsPty, PromptsOnTheKeyLine) {
    custom_colours();
    write_bytes(dir / "text.txt", "one\ntwo\nthree\n");
    const Prompt prompts[] = {
        {"", "C", "Case Find \u2192 ", 12, true},
        {"", "f", "Find \u2192 ", 7, true},
        {"", "L", "Line \u2192 ", 7, true},
        {"", "G", "Bookmark Find (0 - 9) \u2192 ", 24, true},
        {"", "s", "Bookmark Set (0 - 9) \u2192 ", 23, true},
        {"", "W", "Write File \u2192 ", 13, false},
        {"+-", "d", "Block\u2192File \u2192 ", 13, false},
    };
    PtySession s(options({"text.txt"}));
    started(s);
    for (const Prompt& p : prompts) {
        SCOPED_TRACE(p.text);
        s.send(p.before);
        s.send(p.key);
        ASSERT_TRUE(s.wait_for_text(25, p.text)) << s.dump();
        s.send("7");
        ASSERT_TRUE(s.wait_until([&] { return s.cell(25, p.width + 1).ch == U'7'; })) << s.dump();
        for (int c = 1; c <= p.width; ++c) {
            EXPECT_EQ(s.cell(25, c).fg, light_red) << "column " << c;
            EXPECT_EQ(s.cell(25, c).bg, red) << "column " << c;
        }
        EXPECT_EQ(s.cell(25, p.width + 1).fg, yellow);
        EXPECT_EQ(s.cell(25, p.width + 1).bg, blue);
        EXPECT_EQ(s.cell(25, 60).bg, p.rest_highlighted ? red : blue);
        EXPECT_EQ(s.cursor(), (ptyharness::Pos{25, p.width + 2}));
        s.send("\x1b");
        ASSERT_TRUE(s.wait_for_text(25, "Keys: cursor")) << s.dump();
        EXPECT_EQ(s.cell(25, 1).bg, cyan);
        EXPECT_EQ(s.cell(25, 80).bg, cyan);
    }
    EXPECT_EQ(s.bells(), 0);
    leaves_on_esc(s);
}

// Keys typed as UTF-8 arrive as their code page 437 bytes: the search finds
// the lines holding those bytes, and the echo shows the same glyphs.
TEST_F(CommandsPty, Utf8KeysAreCodePage437Bytes) {
    // Code page 437: 0x82 is e-acute, 0x8A e-grave, 0x7F the house glyph.
    write_bytes(dir / "text.txt", "plain\nno match\nun caf\x82 cr\x8a"
                                  "me\nnothing\nhouse \x7f here\n");
    PtySession s(options({"text.txt"}));
    started(s);
    s.send("F");
    ASSERT_TRUE(s.wait_for_text(25, "Find \u2192 "));
    s.send("caf\u00e9 cr\u00e8");
    ASSERT_TRUE(s.wait_for_text(25, "Find \u2192 caf\u00e9 cr\u00e8")) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "    3,    1"; })) << s.dump();
    EXPECT_EQ(s.row_text(2).rfind("un caf\u00e9 cr\u00e8me ", 0), 0u) << s.dump();

    s.send("c\u2302\r"); // the house glyph is byte 127
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "    5,    1"; })) << s.dump();
    EXPECT_EQ(s.bells(), 0);
}

// A prompt on a narrow screen: the answer stops one column short of the
// bottom right corner, so the screen never scrolls; Backspace (which
// terminals send as 127) takes characters back from there.
TEST_F(CommandsPty, APromptStopsShortOfTheCorner) {
    write_bytes(dir / "text.txt", "first line\nsecond line\n");
    PtySession s(options({"text.txt"}, 10, 40));
    started(s);
    s.send("W");
    ASSERT_TRUE(s.wait_for_text(10, "Write File \u2192 "));
    s.send("abcdefghijklmnopqrstuvwxyz0123"); // 30: 26 fit before the corner
    ASSERT_TRUE(s.wait_for_text(10, "xyz")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.row_text(10), "Write File \u2192 abcdefghijklmnopqrstuvwxyz ");
    EXPECT_EQ(s.row_text(1).substr(0, 8), "TEXT.TXT");
    EXPECT_EQ(s.row_text(2).substr(0, 10), "first line");
    EXPECT_TRUE(s.scrollback().empty()) << s.scrollback().front();

    s.send("\x7f\x7f\x7f\x7f");
    ASSERT_TRUE(s.wait_until([&] { return s.cell(10, 36).blank(); })) << s.dump();
    EXPECT_EQ(s.cursor(), (ptyharness::Pos{10, 36}));

    s.send("!\r");
    ASSERT_TRUE(s.wait_for_text(10, "Keys:")) << s.dump();
    EXPECT_EQ(read_bytes(dir / "abcdefghijklmnopqrstuv!"), "first line\r\nsecond line\r\n");
}

// A fresh viewer: 'N' and 'B' before any search use the empty pattern and
// move by one line; a pattern found nowhere rings the bell once.
TEST_F(CommandsPty, SearchStopsAndBells) {
    write_bytes(dir / "text.txt", "alpha\nbeta\ngamma\ndelta\n");
    PtySession s(options({"text.txt"}));
    started(s);
    EXPECT_EQ(position(s), "    1,    1");
    s.send("n");
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "    2,    1"; })) << s.dump();
    EXPECT_EQ(s.row_text(2).substr(0, 5), "beta ");
    s.send("N");
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "    3,    1"; })) << s.dump();
    s.send("b");
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "    2,    1"; })) << s.dump();
    EXPECT_EQ(s.bells(), 0);

    s.send("fGAMMA\r"); // 'F' folds letters
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "    3,    1"; })) << s.dump();
    s.send("cAlpha\r");
    ASSERT_TRUE(s.wait_until([&] { return s.bells() == 1; })) << s.dump();
    ASSERT_TRUE(s.wait_for_text(25, "Keys: cursor"));
    EXPECT_EQ(position(s), "    3,    1");
    s.send("B"); // repeats "Alpha" case-sensitively: nothing
    ASSERT_TRUE(s.wait_until([&] { return s.bells() == 2; })) << s.dump();
    s.send("Fbeta\r"); // forwards from line 3: nothing
    ASSERT_TRUE(s.wait_until([&] { return s.bells() == 3; })) << s.dump();
    s.send("B"); // backwards: line 2

    ASSERT_TRUE(s.wait_until([&] { return position(s) == "    2,    1"; })) << s.dump();
    leaves_on_esc(s);
}

// Every bell is one BEL, also two in one command: 'L' with 0 on an empty
// text is refused twice (0, and beyond the last line).
TEST_F(CommandsPty, TwoBellsInOneCommandAreTwo) {
    write_bytes(dir / "empty.txt", "");
    PtySession s(options({"empty.txt"}));
    started(s);
    s.send("l");
    ASSERT_TRUE(s.wait_for_text(s.rows(), "Line")) << s.dump();
    const size_t mark = s.output().size();
    s.send("0\r");
    ASSERT_TRUE(s.wait_for_text(s.rows(), "Keys: cursor")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.bells(), 2);
    EXPECT_EQ(std::count(s.output().begin() + static_cast<long>(mark), s.output().end(), '\a'), 2);
    leaves_on_esc(s);
}

// The file 'W' writes from an ordinary text with tabs equals the text put
// through `expand -t 8` with every LF turned into CR LF.
TEST_F(CommandsPty, WrittenFileEqualsExpandedText) {
    const char* source = "/usr/include/c++/12/bits/stl_algo.h";
    if (!fs::exists(source)) GTEST_SKIP() << "no libstdc++ 12 header here";
    fs::copy_file(source, dir / "text.h");
    PtySession s(options({"text.h"}));
    started(s);
    s.send("w");
    s.send("out.txt\r");
    ASSERT_TRUE(s.wait_quiet());
    ASSERT_TRUE(s.wait_for_text(25, "Keys: cursor")) << s.dump();
    const std::string expected =
        coretest::output_of("expand -t 8 '" + (dir / "text.h").string() + "' | sed 's/$/\\r/'");
    ASSERT_GT(expected.size(), 100000u);
    EXPECT_TRUE(read_bytes(dir / "out.txt") == expected);
    EXPECT_EQ(s.bells(), 0);

    // Again to the same name: the bell, the question, 'a' appends.
    s.send("w");
    s.send("out.txt\r");
    ASSERT_TRUE(s.wait_for_text(25, "Rewrite \"out.txt\"? (y/n/a)")) << s.dump();
    EXPECT_EQ(s.bells(), 1);
    s.send("a");
    ASSERT_TRUE(s.wait_for_text(25, "Keys: cursor")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_TRUE(read_bytes(dir / "out.txt") == expected + expected);
    leaves_on_esc(s);
}

struct EditorRun {
    pid_t pid = 0;
    std::vector<std::string> args;
    std::string stty;
};

EditorRun editor_record(const fs::path& log) {
    EditorRun r;
    std::istringstream in(read_bytes(log));
    std::string l;
    std::getline(in, l);
    r.pid = std::atoi(l.c_str());
    while (std::getline(in, l)) r.args.push_back(l);
    r.stty = read_bytes(log.string() + ".stty");
    return r;
}

// Standard input written to a new file becomes the viewer's file: its name
// in capitals on the info line, the editor entry on the help page, and 'E'
// starting the editor on it.
TEST_F(CommandsPty, StandardInputAdoptedAfterWriting) {
    Options o = options({});
    o.stdin_data = "piped one\npiped two\n";
    PtySession s(o);
    started(s);
    s.send("e"); // no file yet: nothing happens
    s.send(xterm::f1);
    ASSERT_TRUE(s.wait_for_text("Help Page")) << s.dump();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.dump().find("Invoke Editor"), std::string::npos);
    s.send(" ");
    ASSERT_TRUE(s.wait_for_text(25, "Keys: cursor"));

    s.send("W");
    s.send("new.txt\r");
    ASSERT_TRUE(s.wait_for_text(1, "NEW.TXT")) << s.dump();
    EXPECT_EQ(read_bytes(dir / "new.txt"), "piped one\r\npiped two\r\n");
    EXPECT_EQ(s.cell(1, 1).bg, grey);
    EXPECT_EQ(s.cell(1, 1).fg, black);

    s.send(xterm::f1);
    ASSERT_TRUE(s.wait_for_text("'E' Invoke Editor")) << s.dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_for_text(25, "Keys: cursor"));
    ASSERT_TRUE(s.wait_quiet());

    s.send("E");
    const auto st = s.wait_exit();
    ASSERT_TRUE(st && st->exited) << s.dump();
    EXPECT_EQ(st->code, 3); // the editor's
    const EditorRun e = editor_record(dir / "log");
    EXPECT_EQ(e.args, std::vector<std::string>{"[new.txt]"});
    EXPECT_EQ(e.pid, s.pid());
}

// 'E' replaces the viewer's process with the editor, which gets a terminal in
// its normal mode and the file name as one argument, blanks and all.
TEST_F(CommandsPty, EditorReplacesTheViewer) {
    write_bytes(dir / "my notes.txt", "text\n");
    PtySession s(options({"my notes.txt"}));
    started(s);
    s.send("e");
    const auto st = s.wait_exit();
    ASSERT_TRUE(st && st->exited) << s.dump();
    EXPECT_EQ(st->code, 3);
    const EditorRun e = editor_record(dir / "log");
    EXPECT_EQ(e.pid, s.pid());
    EXPECT_EQ(e.args, std::vector<std::string>{"[my notes.txt]"});
    std::istringstream words(e.stty);
    const std::vector<std::string> flags{std::istream_iterator<std::string>(words), {}};
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost"})
        EXPECT_NE(std::find(flags.begin(), flags.end(), mode), flags.end()) << mode << " in\n" << e.stty;
    // The editor starts on a line of its own, below the viewer's last words.
    EXPECT_EQ(s.row_text(24).substr(0, 17), "Loading Editor...");
    EXPECT_EQ(s.cursor(), (ptyharness::Pos{25, 1}));
    EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
}

// An editor that is not on PATH: the bell, the key line back, and the viewer
// goes on.
TEST_F(CommandsPty, EditorNotFound) {
    write_bytes(dir / "text.txt", "one\ntwo\n");
    Options o = options({"text.txt"});
    o.env.push_back({"PATH", (dir / "empty").string()});
    PtySession s(o);
    started(s);
    s.send("E");
    ASSERT_TRUE(s.wait_until([&] { return s.bells() == 1; })) << s.dump();
    ASSERT_TRUE(s.wait_for_text(25, "Keys: cursor")) << s.dump();
    s.send(xterm::down);
    ASSERT_TRUE(s.wait_until([&] { return position(s) == "    2,    1"; })) << s.dump();
    leaves_on_esc(s);
    EXPECT_FALSE(fs::exists(dir / "log"));
}

} // namespace
