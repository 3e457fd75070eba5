// The video stand-in in-process: memory, ports, the BIOS functions, the
// retrace signal, snapshot files (checked with ImageMagick), the window's key
// mapping and the terminal display's decisions.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>

#include "console_control.h"
#include "display.h"
#include "key_decoder.h"
#include "pc_keys.h"
#include "sdl_keys.h"
#include "picture_renderer.h"
#include "tty_caps.h"
#include "test_util.h"
#include "video.h"
#include "video_control.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// Each test starts from a fresh video state on a headless 80 x 25 console and headless display,
// and resets again at the end. This keeps mode, DAC contents, adapter and retrace hooks from
// leaking between tests.
class Video : public ::testing::Test {
protected:
    void SetUp() override {
        con::use_headless(80, 25);
        video::reset();
        video::use_display(video::DisplayKind::headless);
    }
    void TearDown() override { video::reset(); }

    // Calls the video BIOS through int86 with AX as given. AH 0 selects set mode and AL holds the
    // mode, so 0x0013 asks for mode 13h.
    static void set_mode(std::uint16_t ax) {
        video::REGS r;
        r.ax = ax;
        video::int86(0x10, &r, &r);
    }
};

} // namespace

// MK_FP maps only segment A000h, offsets 0 to 63999, onto the frame buffer. One byte past the end,
// or any other segment such as B800h, gives null.
TEST_F(Video, MemoryAreas) {
    EXPECT_EQ(video::MK_FP(0xA000, 0), video::frame_buffer().data());
    EXPECT_EQ(video::MK_FP(0xA000, 63999), video::frame_buffer().data() + 63999);
    EXPECT_EQ(video::MK_FP(0xA000, 64000), nullptr);
    EXPECT_EQ(video::MK_FP(0xB800, 0), nullptr);
    // The BIOS data area starts in colour text mode 3 with 80 columns.
    EXPECT_EQ(video::peek(0x0040, 0x0049), 0x5003);
    // Mode 13h writes its number into the low byte of the BIOS data word and keeps the headless
    // display. Returning to text mode 3 restores 5003h and sets the display choice back to
    // automatic.
    set_mode(0x0013);
    EXPECT_EQ(video::peek(0x0040, 0x0049) & 0xFF, 0x13);
    EXPECT_EQ(video::active_display(), video::DisplayKind::headless);
    set_mode(0x0003);
    EXPECT_EQ(video::peek(0x0040, 0x0049), 0x5003);
    EXPECT_EQ(video::active_display(), video::DisplayKind::automatic);
}

// Mode 93h is mode 13h with bit 7 set. The mode becomes 13h but pixel 1234 keeps its 77, while a
// plain 13h afterwards clears it to 0.
TEST_F(Video, ModeSetClearsTheScreenUnlessBitSevenIsSet) {
    set_mode(0x0013);
    video::frame_buffer()[1234] = 77;
    set_mode(0x0093);
    EXPECT_EQ(video::current_mode(), 0x13);
    EXPECT_EQ(video::frame_buffer()[1234], 77);
    set_mode(0x0013);
    EXPECT_EQ(video::frame_buffer()[1234], 0);
}

// Starting at 254, the nine writes fill registers 254, 255 and then 0. The value 0xFF is stored as
// 0x3F.
TEST_F(Video, DacPorts) {
    // Write index, then red, green, blue of consecutive registers; 6 bits kept.
    video::outportb(0x3C8, 254);
    for (std::uint8_t v : {1, 2, 3, 4, 5, 0xFF, 7, 8, 9}) video::outportb(0x3C9, v);
    auto d = video::dac();
    EXPECT_EQ((Bytes{d[762], d[763], d[764], d[765], d[766], d[767]}), (Bytes{1, 2, 3, 4, 5, 0x3F}));
    EXPECT_EQ((Bytes{d[0], d[1], d[2]}), (Bytes{7, 8, 9})) << "the index wraps from 255 to 0";
    // Reading 3C8h gives the next register to be written: 1, after three triples from 254.
    EXPECT_EQ(video::inportb(0x3C8), 1);
    // Read index, then three components a register.
    video::outportb(0x3C7, 255);
    // Once the read index is set to 255, 3C7h reads 3. The six reads from 3C9h walk register 255
    // and then wrap to register 0.
    EXPECT_EQ(video::inportb(0x3C7), 3);
    Bytes got;
    for (int i = 0; i < 6; ++i) got.push_back(video::inportb(0x3C9));
    EXPECT_EQ(got, (Bytes{4, 5, 0x3F, 7, 8, 9}));
    // Setting the write index starts a new triple even after a partial one.
    video::outportb(0x3C8, 10);
    video::outportb(0x3C9, 11);
    video::outportb(0x3C8, 10);
    video::outportb(0x3C9, 21);
    video::outportb(0x3C9, 22);
    video::outportb(0x3C9, 23);
    d = video::dac();
    EXPECT_EQ((Bytes{d[30], d[31], d[32]}), (Bytes{21, 22, 23}));
    // 3C6h reads 0xFF, as does a port the code does not handle, such as 300h.
    EXPECT_EQ(video::inportb(0x3C6), 0xFF);
    EXPECT_EQ(video::inportb(0x300), 0xFF);
}

// Function 1012h loads CX registers, starting at BX, from the table at ES:DX. From 250, a count of
// 10 would pass register 255, so only 18 bytes are taken. Each is masked to six bits, so 0xC0 + i
// becomes i.
TEST_F(Video, DacBlocksThroughTheBios) {
    Bytes table(30);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i + 0xC0);
    video::REGS r;
    r.ax = 0x1012;
    r.bx = 250;
    r.cx = 10; // only 6 registers exist from 250 on
    r.es_dx = table.data();
    video::int86(0x10, &r, &r);
    auto d = video::dac();
    for (std::size_t i = 0; i < 18; ++i) ASSERT_EQ(d[750 + i], table[i] & 0x3F) << i;

    // Function 1017h reads the same six registers back, three bytes each, into the buffer. They
    // must equal the DAC's last 18 bytes.
    Bytes back(18, 0xEE);
    video::REGS q;
    q.ax = 0x1017;
    q.bx = 250;
    q.cx = 6;
    q.es_dx = back.data();
    video::int86(0x10, &q, &q);
    EXPECT_EQ(back, Bytes(d.begin() + 750, d.end()));
}

// Function 1A00h reports the display combination. A VGA answers AL 1Ah with BX 8 for colour or 7
// for mono, while the EGA leaves AX and BX as they were.
TEST_F(Video, DisplayCombinationAndFunctionsMissing) {
    struct Case {
        video::Adapter adapter;
        std::uint16_t ax, bx;
    };
    for (auto c : std::vector<Case>{{video::Adapter::vga_color, 0x001A, 0x0008},
                                    {video::Adapter::vga_mono, 0x001A, 0x0007},
                                    {video::Adapter::ega, 0x1A00, 0x1234}}) { // EGA BIOS: no such function
        video::set_adapter(c.adapter);
        video::REGS r;
        r.ax = 0x1A00;
        r.bx = 0x1234;
        video::int86(0x10, &r, &r);
        EXPECT_EQ(r.ax, c.ax);
        EXPECT_EQ(r.bx, c.bx);
    }
    // Function 0Fh returns the mode in AL and the column count in AH, so text mode 3 at 80 columns
    // reads 5003h.
    video::REGS r;
    r.ax = 0x0F00;
    video::int86(0x10, &r, &r);
    EXPECT_EQ(r.ax, 0x5003);
}

// Each call waits out any retrace in progress (bit 3 of 3DAh) and then waits for the next to
// begin, so one call spans one retrace start.
TEST_F(Video, RetraceBitFollowsASeventyHertzClock) {
    // A poller waiting for retrace starts sees one a frame.
    auto wait_start = [] {
        while (video::inportb(0x3DA) & 8) {
        }
        while (!(video::inportb(0x3DA) & 8)) {
        }
    };
    // This first wait aligns to a retrace start, so the 14 timed waits cover 14 frames. At 70 Hz
    // that is 14 / 70 seconds; the bound of 13.5 / 70 allows half a frame of slack.
    wait_start();
    auto before = video::retraces_seen();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 14; ++i) wait_start();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(video::retraces_seen() - before, 14u);
    EXPECT_GE(secs, 13.5 / 70);
    EXPECT_LT(secs, 1.0);
    // The level alternates from one read to the next: never two equal reads in a row.
    std::uint8_t prev = video::inportb(0x3DA) & 8;
    for (int i = 0; i < 6; ++i) {
        std::uint8_t now = video::inportb(0x3DA) & 8;
        EXPECT_NE(now, prev);
        prev = now;
    }
}

// Register 7 becomes 63, 32, 1 and is painted at pixels 0 and 319, the ends of the first row.
// shown_rgb has three bytes a pixel, so pixel 319 starts at byte 957.
TEST_F(Video, ShownPictureGoesThroughTheDac) {
    set_mode(0x0013);
    video::outportb(0x3C8, 7);
    for (std::uint8_t v : {63, 32, 1}) video::outportb(0x3C9, v);
    video::frame_buffer()[0] = 7;
    video::frame_buffer()[319] = 7;
    auto rgb = video::shown_rgb();
    // c * 255 / 63 rounded: 63 -> 255, 32 -> 130 (129.5), 1 -> 4.
    EXPECT_EQ((Bytes{rgb[0], rgb[1], rgb[2]}), (Bytes{255, 130, 4}));
    EXPECT_EQ((Bytes{rgb[957], rgb[958], rgb[959]}), (Bytes{255, 130, 4}));
}

TEST(PictureFiles, PpmAndPngReadBackWithImageMagick) {
    std::string convert = pcxtest::tool("convert");
    if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    pcxtest::TempDir dir;
    Bytes rgb(320 * 200 * 3);
    // The bytes vary with position, so a dropped, swapped or shifted channel changes the read-back
    // data.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 9));
    // write_picture picks the format from the name: .png and .PNG give PNG, and any other ending,
    // .snap included, gives binary PPM. Every file must come back through ImageMagick at 320 x 200
    // with the same bytes.
    for (std::string name : {"a.ppm", "b.png", "c.PNG", "d.snap"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(video::write_picture(dir.file(name), rgb, 320, 200));
        std::string out = dir.file(name + ".back.ppm");
        ASSERT_EQ(pcxtest::run(convert + " '" + dir.file(name) + "' -depth 8 ppm:'" + out + "' 2>&1"), 0);
        auto back = pcxtest::read_ppm(out);
        EXPECT_EQ(back.width, 320);
        EXPECT_EQ(back.height, 200);
        EXPECT_EQ(back.data, rgb);
    }
    // PNG by the name's ending only.
    EXPECT_EQ(pcxtest::read_file(dir.file("b.png"))[1], 'P');
    // The .snap file starts with the binary PPM magic P6.
    EXPECT_EQ(pcxtest::read_file(dir.file("d.snap"))[0], 'P');
    EXPECT_EQ(pcxtest::read_file(dir.file("d.snap"))[1], '6');
    // A file that cannot be written is reported, and no partial file is left.
    EXPECT_FALSE(video::write_picture(dir.file("no/such/dir.ppm"), rgb, 320, 200));
    std::filesystem::create_directory(dir.file("adir.ppm"));
    EXPECT_FALSE(video::write_picture(dir.file("adir.ppm"), rgb, 320, 200));
    EXPECT_FALSE(video::write_picture("/dev/full", rgb, 320, 200)); // a device: written in place, and full
    // Even after these failures, no name in the folder may contain .tmp.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

// key_codes gives PC codes only for keys without text. Control keys give their ASCII byte, and
// extended keys give a zero byte followed by a scan code. Keys that arrive as text, and bare
// modifiers, give an empty string.
TEST(WindowKeys, PcCodesForKeysWithoutText) {
    struct Case {
        SDL_Keycode sym;
        video::KeyMods mods;
        std::string codes;
    };
    using M = video::KeyMods;
    // clang-format off
    std::vector<Case> cases = {
        {SDLK_ESCAPE, M{}, "\x1b"},
        {SDLK_RETURN, M{}, "\r"},
        {SDLK_KP_ENTER, M{}, "\r"},
        {SDLK_BACKSPACE, M{}, "\b"},
        {SDLK_TAB, M{}, "\t"},
        {SDLK_UP, M{}, std::string("\0\x48", 2)},
        {SDLK_F1, M{}, std::string("\0\x3b", 2)},
        {SDLK_F12, M{}, std::string("\0\x86", 2)},
        {SDLK_DELETE, M{}, std::string("\0\x53", 2)},
        {SDLK_a, M{}, ""},     // arrives as text
        {SDLK_SPACE, M{}, ""}, // arrives as text
        {SDLK_COMMA, M{false, false, true}, ""}, // no Alt code: its text
        {SDLK_LSHIFT, M{}, ""},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(video::key_codes(c.sym, c.mods), c.codes) << "key " << c.sym;

    // ASCII passes through unchanged, and other characters become their one byte in the PC
    // character set. Characters with no such byte are dropped, as are bytes that are not valid
    // UTF-8.
    EXPECT_EQ(video::text_codes("a Z"), "a Z");
    EXPECT_EQ(video::text_codes("\xc3\xa9"), "\x82");     // é
    EXPECT_EQ(video::text_codes("\xe2\x96\x91"), "\xb0"); // ░
    EXPECT_EQ(video::text_codes("\xe2\x82\xac"), "");     // € has no byte
    EXPECT_EQ(video::text_codes("\xff"
                                "a\xc3"),
              "a"); // broken UTF-8 dropped
}

// The same key typed in the window and in a terminal (as xterm sends it)
// gives the same codes.
TEST(WindowKeys, SameCodesAsTheTerminal) {
    // Each xterm sequence is fed through the terminal's KeyDecoder. The window's key_codes for the
    // same key and modifiers must equal the bytes the decoder yields.
    struct Case {
        const char* name;
        SDL_Keycode sym;
        video::KeyMods mods; // shift, ctrl, alt
        std::string xterm;
    };
    using M = video::KeyMods;
    const M none{}, shift{true, false, false}, ctrl{false, true, false}, alt{false, false, true};
    // clang-format off
    const Case cases[] = {
        {"Alt-A", SDLK_a, alt, "\x1b" "a"},
        {"Alt-Shift-Z", SDLK_z, M{true, false, true}, "\x1bZ"},
        {"Alt-1", SDLK_1, alt, "\x1b" "1"},
        {"Alt-0", SDLK_0, alt, "\x1b" "0"},
        {"Alt-minus", SDLK_MINUS, alt, "\x1b-"},
        {"Alt-equals", SDLK_EQUALS, alt, "\x1b="},
        {"Alt-Backspace", SDLK_BACKSPACE, alt, "\x1b\x7f"},
        {"Alt-Enter", SDLK_RETURN, alt, "\x1b\r"},
        {"Shift-Tab", SDLK_TAB, shift, "\x1b[Z"},
        {"Ctrl-C", SDLK_c, ctrl, "\x03"},
        {"Ctrl-Z", SDLK_z, ctrl, "\x1a"},
        {"Backspace", SDLK_BACKSPACE, none, "\x7f"},
        {"Esc", SDLK_ESCAPE, none, "\x1b"},
        {"F1", SDLK_F1, none, "\x1bOP"},
        {"Shift-F1", SDLK_F1, shift, "\x1b[1;2P"},
        {"Ctrl-F1", SDLK_F1, ctrl, "\x1b[1;5P"},
        {"Alt-F1", SDLK_F1, alt, "\x1b[1;3P"},
        {"Shift-F5", SDLK_F5, shift, "\x1b[15;2~"},
        {"Alt-F10", SDLK_F10, alt, "\x1b[21;3~"},
        {"Shift-F11", SDLK_F11, shift, "\x1b[23;2~"},
        {"Ctrl-F12", SDLK_F12, ctrl, "\x1b[24;5~"},
        {"Up", SDLK_UP, none, "\x1b[A"},
        {"Shift-Up", SDLK_UP, shift, "\x1b[1;2A"},
        {"Ctrl-Up", SDLK_UP, ctrl, "\x1b[1;5A"},
        {"Alt-Up", SDLK_UP, alt, "\x1b[1;3A"},
        {"Ctrl-Left", SDLK_LEFT, ctrl, "\x1b[1;5D"},
        {"Alt-Right", SDLK_RIGHT, alt, "\x1b[1;3C"},
        {"Ctrl-Home", SDLK_HOME, ctrl, "\x1b[1;5H"},
        {"Alt-End", SDLK_END, alt, "\x1b[1;3F"},
        {"Ctrl-PgUp", SDLK_PAGEUP, ctrl, "\x1b[5;5~"},
        {"Ctrl-PgDn", SDLK_PAGEDOWN, ctrl, "\x1b[6;5~"},
        {"Alt-PgDn", SDLK_PAGEDOWN, alt, "\x1b[6;3~"},
        {"Ctrl-Ins", SDLK_INSERT, ctrl, "\x1b[2;5~"},
        {"Alt-Del", SDLK_DELETE, alt, "\x1b[3;3~"},
    };
    // clang-format on
    for (const Case& c : cases) {
        con::KeyDecoder d;
        for (char b : c.xterm) d.feed(static_cast<std::uint8_t>(b));
        // A lone Esc can begin a longer sequence, so the decoder holds it pending. timeout makes
        // it settle on what it has, which is how Esc on its own comes out.
        if (d.pending()) d.timeout();
        std::string terminal;
        while (d.has_key()) terminal.push_back(static_cast<char>(d.next_key()));
        // A sequence the decoder does not turn into any key fails here, rather than matching an
        // empty result from key_codes.
        ASSERT_FALSE(terminal.empty()) << c.name;
        EXPECT_EQ(video::key_codes(c.sym, c.mods), terminal) << c.name;
    }
    // Named codes, as the programs use them.
    EXPECT_EQ(video::key_codes(SDLK_a, alt), std::string("\0", 1) + char(pc::alt_code('a')));
    EXPECT_EQ(video::key_codes(SDLK_PAGEUP, ctrl), std::string("\0", 1) + char(pc::scan::ctrl_pgup));
    EXPECT_EQ(video::key_codes(SDLK_F1, alt), std::string("\0", 1) + char(pc::code_of(pc::Key::f1, pc::alt)));
}

// What each terminal gets, decided once for text and pictures: the colours
// from the environment, graphics from the environment where it names them,
// else from the terminal's answer.
TEST(TerminalCaps, ColoursAndPicturesFromTheEnvironmentAndTheReply) {
    using con::ColorMode;
    struct Case {
        const char *term, *colorterm, *tmux, *term_program;
        bool linux_console; // TIOCLINUX answered
        bool asks;          // the terminal must be asked about graphics
        con::TermReply reply;
        ColorMode colors;
        ChafaCanvasMode canvas;
        ChafaPixelMode pixels;
        bool bce;
    };
    // A reply holds whether the terminal answered, its device attributes and its version. Sixels
    // follow from attribute 4 as a whole field: "62;4;22" has it, but "62;14;44" does not.
    const con::TermReply none{}, plain{true, "1;2", ""}, sixel{true, "62;4;22", ""};
    // clang-format off
    const Case cases[] = {
        {"xterm-256color", "truecolor", nullptr, nullptr, false, true, plain, ColorMode::truecolor,
         CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SYMBOLS, true},
        // Sixels carry their own colours, whatever the text uses.
        {"xterm-256color", nullptr, nullptr, nullptr, false, true, sixel, ColorMode::cube256,
         CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SIXELS, true},
        // Pictures in the same 256 colours as the text where TERM lacks "256".
        {"xterm", "", nullptr, nullptr, false, true, plain, ColorMode::cube256, CHAFA_CANVAS_MODE_INDEXED_240,
         CHAFA_PIXEL_MODE_SYMBOLS, true},
        {"xterm", nullptr, nullptr, nullptr, false, true, sixel, ColorMode::cube256, CHAFA_CANVAS_MODE_TRUECOLOR,
         CHAFA_PIXEL_MODE_SIXELS, true},
        {"rxvt-unicode", nullptr, nullptr, nullptr, false, true, none, ColorMode::cube256,
         CHAFA_CANVAS_MODE_INDEXED_240, CHAFA_PIXEL_MODE_SYMBOLS, true},
        // Multiplexers pass no graphics on: nothing is asked.
        {"screen", nullptr, nullptr, nullptr, false, false, sixel, ColorMode::cube256, CHAFA_CANVAS_MODE_INDEXED_240,
         CHAFA_PIXEL_MODE_SYMBOLS, false},
        {"screen-256color", nullptr, "/tmp/tmux-0/default,1,0", nullptr, false, false, sixel, ColorMode::cube256,
         CHAFA_CANVAS_MODE_INDEXED_240, CHAFA_PIXEL_MODE_SYMBOLS, true},
        {"tmux-256color", "24bit", nullptr, nullptr, false, false, sixel, ColorMode::truecolor,
         CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SYMBOLS, true},
        {"xterm-kitty", "truecolor", "/tmp/tmux-0/default,1,0", nullptr, false, false, sixel, ColorMode::truecolor,
         CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SYMBOLS, true},
        // Sixteen colours: the Linux console (8 backgrounds, by TERM or by
        // TIOCLINUX whatever the environment says) and 16-colour terminals.
        {"linux", nullptr, nullptr, nullptr, false, false, sixel, ColorMode::ansi16, CHAFA_CANVAS_MODE_INDEXED_16_8,
         CHAFA_PIXEL_MODE_SYMBOLS, true},
        {"linux", "truecolor", nullptr, nullptr, false, false, sixel, ColorMode::truecolor,
         CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SYMBOLS, true},
        {"xterm-256color", "truecolor", nullptr, nullptr, true, false, sixel, ColorMode::ansi16,
         CHAFA_CANVAS_MODE_INDEXED_16_8, CHAFA_PIXEL_MODE_SYMBOLS, true},
        {"vt220", nullptr, nullptr, nullptr, false, true, none, ColorMode::ansi16, CHAFA_CANVAS_MODE_INDEXED_16,
         CHAFA_PIXEL_MODE_SYMBOLS, true},
        {"xterm-16color", nullptr, nullptr, nullptr, false, true, plain, ColorMode::ansi16,
         CHAFA_CANVAS_MODE_INDEXED_16, CHAFA_PIXEL_MODE_SYMBOLS, true},
        {nullptr, nullptr, nullptr, nullptr, false, true, none, ColorMode::ansi16, CHAFA_CANVAS_MODE_INDEXED_16,
         CHAFA_PIXEL_MODE_SYMBOLS, true},
        {"unknown-terminal", nullptr, nullptr, nullptr, false, true, sixel, ColorMode::cube256,
         CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SIXELS, true},
        // Kitty and iTerm2 by name: from TERM or TERM_PROGRAM, or from the
        // name the terminal gives.
        {"xterm-kitty", "truecolor", nullptr, nullptr, false, false, none, ColorMode::truecolor,
         CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_KITTY, true},
        {"xterm-256color", nullptr, nullptr, nullptr, false, true, {true, "62;22", "kitty(0.26.5)"},
         ColorMode::cube256, CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_KITTY, true},
        {"xterm-256color", nullptr, nullptr, "iTerm.app", false, false, none, ColorMode::cube256,
         CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_ITERM2, true},
        {"xterm-256color", "truecolor", nullptr, nullptr, false, true, {true, "65;4;6;18;22", "WezTerm 20230712"},
         ColorMode::truecolor, CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SIXELS, true},
        // Device attributes with and without 4.
        {"xterm", nullptr, nullptr, nullptr, false, true, {true, "4", ""}, ColorMode::cube256,
         CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SIXELS, true},
        {"xterm", nullptr, nullptr, nullptr, false, true, {true, "64;1;2;6;9;15;18;21;22", ""}, ColorMode::cube256,
         CHAFA_CANVAS_MODE_INDEXED_240, CHAFA_PIXEL_MODE_SYMBOLS, true},
        {"xterm", nullptr, nullptr, nullptr, false, true, {true, "62;14;44", ""}, ColorMode::cube256,
         CHAFA_CANVAS_MODE_INDEXED_240, CHAFA_PIXEL_MODE_SYMBOLS, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.term ? c.term : "(no TERM)")
                                        << " COLORTERM=" << (c.colorterm ? c.colorterm : "")
                                        << (c.tmux ? " in tmux" : "") << (c.linux_console ? " TIOCLINUX" : "")
                                        << " reply " << c.reply.attributes << " " << c.reply.version);
        con::TermEnv env;
        env.term = c.term;
        env.colorterm = c.colorterm;
        env.tmux = c.tmux;
        env.term_program = c.term_program;
        env.linux_console = c.linux_console;
        // caps_from_environment decides colours and bce from the variables alone. graphics_known
        // false means the terminal must be asked, and only then is the reply applied before the
        // canvas and pixel modes are derived.
        con::TerminalCaps caps = con::caps_from_environment(env);
        EXPECT_EQ(caps.colors, c.colors);
        EXPECT_EQ(caps.bce, c.bce);
        // Multiplexers, the Linux console, and kitty or iTerm2 named in the environment decide
        // graphics without asking.
        EXPECT_EQ(!caps.graphics_known, c.asks);
        if (!caps.graphics_known) con::take_reply(caps, c.reply);
        EXPECT_EQ(video::canvas_mode_for(caps), c.canvas);
        EXPECT_EQ(video::pixel_mode_for(caps.graphics), c.pixels);
    }
}

// Cells are 10 x 20 when no pixel size is reported, else the pixel size divided by the grid (800 /
// 100 = 8, 480 / 30 = 16). The picture is centred with 1-based corners. For example, 4:3 in 80 x
// 25 is 25 rows = 500 pixels, so 667 pixels = 67 columns, and left = (80 - 67) / 2 + 1 = 7.
TEST(TerminalDisplay, PicturePlacedAtItsShape) {
    struct Case {
        int cols, rows, xpixel, ypixel;
        bool graphics;
        int shape_w, shape_h;
        video::Placement want; // left, top, width, height, cell_w, cell_h
    };
    // clang-format off
    std::vector<Case> cases = {
        // 10 x 20 cells: 25 rows make 500 pixels, 4:3 is 667 pixels = 67 columns.
        {80, 25, 0, 0, false, 4, 3, {7, 1, 67, 25, 10, 20}},
        {80, 50, 0, 0, false, 4, 3, {1, 11, 80, 30, 10, 20}}, // too wide at 50 rows: 80 columns, 30 rows
        {80, 25, 0, 0, true, 4, 3, {9, 1, 64, 24, 10, 20}},   // graphics keep off the last row
        {100, 30, 800, 480, false, 4, 3, {11, 1, 80, 30, 8, 16}}, // 8 x 16 cells
        // Pictures at their own size, at their own shape.
        {80, 25, 0, 0, false, 640, 160, {1, 8, 80, 10, 10, 20}},
        {80, 25, 0, 0, false, 160, 320, {28, 1, 25, 25, 10, 20}},
        {80, 25, 0, 0, true, 1, 1, {17, 1, 48, 24, 10, 20}},
        {80, 25, 0, 0, false, 16384, 1, {1, 13, 80, 1, 10, 20}}, // never thinner than a cell
    };
    // clang-format on
    for (const auto& c : cases) {
        // With graphics, 24 rows give 480 pixels, and 4:3 gives 640 pixels = 64 columns, so left =
        // (80 - 64) / 2 + 1 = 9.
        auto p = video::place_picture(c.cols, c.rows, c.xpixel, c.ypixel, c.graphics, c.shape_w, c.shape_h);
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows << ", " << c.shape_w << ":" << c.shape_h);
        EXPECT_EQ(p.left, c.want.left);
        EXPECT_EQ(p.top, c.want.top);
        EXPECT_EQ(p.width, c.want.width);
        EXPECT_EQ(p.height, c.want.height);
        EXPECT_EQ(p.cell_w, c.want.cell_w);
        EXPECT_EQ(p.cell_h, c.want.cell_h);
        // The shape within one cell.
        if (std::min(p.width, p.height) < 2) continue;
        double shape = double(p.width * p.cell_w) / (p.height * p.cell_h), want = double(c.shape_w) / c.shape_h;
        EXPECT_NEAR(shape, want, want * (1.0 / std::min(p.width, p.height)));
    }
}
