// kalopcx on PCX pictures of other sizes and depths, as users run it: the
// picture handed to the video stand-in at its own size (the headless display's
// snapshot, against pcxtoppm), the keys that end the view, the message for a
// file the decoder refuses; and the stand-in's side of the hand-over.
#include <gtest/gtest.h>

#include <algorithm>

#include "console_control.h"
#include "ptyharness.h"
#include "test_util.h"
#include "video.h"
#include "video_control.h"

using pcxtest::Bytes;
using namespace std::chrono_literals;

using pcxtest::file_exists;
using pcxtest::kalopcx;

TEST(GeneralProgram, SnapshotIsThePictureAtItsOwnSize) {
    if (pcxtest::tool("ppmtopcx").empty() || pcxtest::tool("pcxtoppm").empty()) GTEST_SKIP() << "netpbm is missing";
    struct Case {
        const char* name;
        int colours, w, h;
        const char* option;
    };
    for (const auto& c : std::vector<Case>{{"16 colours, 640 x 480", 16, 640, 480, "-planes=4"},
                                           {"24 bits, 1024 x 768", 0, 1024, 768, "-24bit"}}) {
        SCOPED_TRACE(c.name);
        pcxtest::TempDir dir;
        std::string pcx = dir.file("p.pcx");
        std::string snap = dir.file("shown.ppm");
        ASSERT_NO_FATAL_FAILURE(pcxtest::netpbm_pcx(dir, c.colours, c.w, c.h, c.option));

        ptyharness::PtySession s(kalopcx({pcx}, {{"KALO_DISPLAY", "headless"}, {"KALO_SNAPSHOT", snap}}));
        ASSERT_TRUE(s.wait_until([&] { return file_exists(snap); }, 5000ms)) << s.dump();
        auto shown = pcxtest::read_ppm(snap);
        EXPECT_EQ(shown.width, c.w);
        EXPECT_EQ(shown.height, c.h);
        EXPECT_TRUE(shown.data == pcxtest::read_ppm(dir.file("want.ppm")).data) << "the snapshot is not the picture";

        // Keys as for a 320 x 200 picture: others keep it up, Esc ends it.
        s.send("a");
        s.pause(120ms);
        ASSERT_TRUE(s.running());
        s.send("\x1b");
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    }
}

TEST(GeneralProgram, RefusedFilesGetTheMessageAndLeaveTheTerminalAlone) {
    pcxtest::TempDir dir;
    Bytes three_bits = pcxtest::pcx_header(640, 480);
    three_bits[3] = 3;
    three_bits.insert(three_bits.end(), 2000, 0x11);
    Bytes no_data = pcxtest::pcx_header(640, 480);
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, Bytes>>{{"three_bits.pcx", three_bits}, {"no_data.pcx", no_data}}) {
        SCOPED_TRACE(name);
        pcxtest::write_file(dir.file(name), bytes);
        ptyharness::PtySession s(kalopcx({dir.file(name)}, {{"KALO_DISPLAY", "headless"}}));
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
        EXPECT_EQ(s.row_text(1).substr(0, 24), "Unable to load PCX file.");
        EXPECT_EQ(s.output().find('\x1b'), std::string::npos);
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    }
}

// On a terminal without graphics, a picture that is not 4:3 is drawn at its
// own aspect (cells of 10 x 20 pixels when the terminal does not say),
// centred, black around it.
TEST(GeneralProgram, TerminalDrawsThePictureAtItsOwnAspect) {
    struct Case {
        const char* name;
        int w, h;
        int top, left, rows, cols; // where the picture goes on 80 x 25
        bool split_across;         // red left, blue right; else red above, blue below
    };
    for (const auto& c :
         std::vector<Case>{{"4:1", 640, 160, 8, 1, 10, 80, true}, {"1:2", 160, 320, 1, 28, 25, 25, false}}) {
        SCOPED_TRACE(c.name);
        pcxtest::TempDir dir;
        Bytes px(static_cast<std::size_t>(c.w) * c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                px[static_cast<std::size_t>(y) * c.w + x] = (c.split_across ? x < c.w / 2 : y < c.h / 2) ? 1 : 2;
        Bytes pal(768, 0);
        pal[3] = 255; // 1 red
        pal[8] = 255; // 2 blue
        pcxtest::write_file(dir.file("p.pcx"), pcxtest::pcx_file(px, c.w, c.h, pal));
        ptyharness::PtySession s(
            kalopcx({dir.file("p.pcx")}, {{"KALO_DISPLAY", "terminal"}, {"COLORTERM", "truecolor"}}));
        const ptyharness::Rgb black{0, 0, 0}, red{255, 0, 0}, blue{0, 0, 255};
        ASSERT_TRUE(s.wait_until([&] { return s.cell(c.top + c.rows - 1, c.left + c.cols - 1).bg == blue; }, 3000ms))
            << s.dump();
        ASSERT_TRUE(s.wait_quiet(300ms));

        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                const auto cell = s.cell(row, col);
                const bool inside = row >= c.top && row < c.top + c.rows && col >= c.left && col < c.left + c.cols;
                if (!inside) {
                    ASSERT_TRUE(cell.blank() && !cell.bg_default && cell.bg == black)
                        << "margin at " << row << "," << col << "\n"
                        << s.dump();
                    continue;
                }
                // Away from the line between the halves, a cell shows one colour.
                const int along = c.split_across ? col - c.left : row - c.top;
                const int half = (c.split_across ? c.cols : c.rows) / 2;
                if (along == half || along == half - 1) continue;
                const ptyharness::Rgb want = along < half ? red : blue;
                const ptyharness::Rgb ink = cell.reverse ? cell.bg : cell.fg, paper = cell.reverse ? cell.fg : cell.bg;
                ASSERT_TRUE(cell.blank() ? paper == want : ink == want && (paper == want || cell.ch == U'\u2588'))
                    << "cell " << row << "," << col << " " << cell.utf8() << " " << cell.fg.hex() << " on "
                    << cell.bg.hex();
            }

        s.send("\x1b");
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
        EXPECT_TRUE(s.cursor_visible());
    }
}

TEST(FullPicture, ShownInModeThirteenInPlaceOfTheFrameBuffer) {
    con::use_headless(80, 25);
    video::reset();
    video::use_display(video::DisplayKind::headless);
    auto set_mode = [](std::uint16_t ax) {
        video::REGS r;
        r.ax = ax;
        video::int86(0x10, &r, &r);
    };
    Bytes px(640 * 240, 1);
    Bytes pal(768, 0);
    pal[3] = 255;
    video::FullPicture indexed{640, 240, px, pal};
    EXPECT_FALSE(video::show_picture(indexed)) << "in text mode";
    set_mode(0x13);
    EXPECT_FALSE(video::show_picture({640, 240, px, {}})) << "RGB needs 3 bytes a pixel";
    EXPECT_FALSE(video::show_picture({640, 239, px, pal})) << "pixels left over";
    EXPECT_FALSE(video::show_picture({640, 240, px, {pal.data(), 765}})) << "a palette of 255 entries";

    // The displays draw the picture itself: the frame buffer and the DAC
    // are left as the program set them.
    std::fill(video::frame_buffer().begin(), video::frame_buffer().end(), 7);
    const auto dac = video::dac();
    ASSERT_TRUE(video::show_picture(indexed));
    EXPECT_TRUE(std::all_of(video::frame_buffer().begin(), video::frame_buffer().end(), [](auto v) { return v == 7; }));
    EXPECT_EQ(video::dac(), dac);
    video::reset();
}
