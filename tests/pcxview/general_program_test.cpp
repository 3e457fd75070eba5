// kalopcx on PCX pictures of other sizes and depths, as users run it: the
// picture handed to the video stand-in at its own size (the headless display's
// snapshot, against pcxtoppm), the keys that end the view, the message for a
// file the decoder refuses; and the stand-in's side of the hand-over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "console_device.h"
#include "ptyharness.h"
#include "test_util.h"
#include "video.h"
#include "video_control.h"

using pcxtest::Bytes;
using namespace std::chrono_literals;

namespace {

ptyharness::Options kalopcx(std::string file, std::vector<std::pair<std::string, std::optional<std::string>>> env) {
    ptyharness::Options o;
    o.program = KALOPCX_PATH;
    o.args = {std::move(file)};
    o.env = std::move(env);
    return o;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// A picture of the given number of colours (0: thousands) as a PPM.
Bytes source_ppm(int colours, int w, int h) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes out(head.begin(), head.end());
    Bytes px = pcxtest::pattern_pixels(w, h, 11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int i = px[static_cast<std::size_t>(y) * w + x];
            if (colours) {
                i %= colours;
                out.insert(out.end(), {static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(255 - i * 13),
                                       static_cast<std::uint8_t>(i * 5)});
            } else {
                out.insert(out.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                       static_cast<std::uint8_t>(i)});
            }
        }
    return out;
}

} // namespace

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
        pcxtest::write_file(dir.file("p.ppm"), source_ppm(c.colours, c.w, c.h));
        ASSERT_EQ(pcxtest::run(pcxtest::tool("ppmtopcx") + " " + c.option + " '" + dir.file("p.ppm") + "' > '" + pcx +
                               "' 2>/dev/null"),
                  0);
        ASSERT_EQ(pcxtest::run(pcxtest::tool("pcxtoppm") + " '" + pcx + "' > '" + dir.file("want.ppm") + "'"), 0);

        ptyharness::PtySession s(kalopcx(pcx, {{"KALO_DISPLAY", "headless"}, {"KALO_SNAPSHOT", snap}}));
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
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{{"three_bits.pcx", three_bits},
                                                                                {"no_data.pcx", no_data}}) {
        SCOPED_TRACE(name);
        pcxtest::write_file(dir.file(name), bytes);
        ptyharness::PtySession s(kalopcx(dir.file(name), {{"KALO_DISPLAY", "headless"}}));
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
        EXPECT_EQ(s.row_text(1).substr(0, 24), "Unable to load PCX file.");
        EXPECT_EQ(s.output().find('\x1b'), std::string::npos);
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    }
}

TEST(FullPicture, ShownInModeThirteenAndDrawnReducedIntoTheFrameBuffer) {
    con::use_headless(80, 25);
    video::reset();
    video::use_display(video::DisplayKind::headless);
    auto set_mode = [](std::uint16_t ax) {
        video::REGS r;
        r.ax = ax;
        video::int86(0x10, &r, &r);
    };
    // 640 x 240: left half red (index 1), right half blue (index 2).
    Bytes px(640 * 240);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 640 < 320 ? 1 : 2;
    Bytes pal(768, 0);
    pal[3] = 255;
    pal[8] = 255;
    video::FullPicture indexed{640, 240, px, pal};
    EXPECT_FALSE(video::show_picture(indexed)) << "in text mode";
    set_mode(0x13);
    EXPECT_FALSE(video::show_picture({640, 240, px, {}})) << "RGB needs 3 bytes a pixel";
    EXPECT_FALSE(video::show_picture({640, 239, px, pal})) << "pixels left over";
    ASSERT_TRUE(video::show_picture(indexed));

    // Shown at 4:3, the frame buffer's 200 rows are 240 square pixels: the
    // picture takes its full width and 100 rows in the middle.
    auto fb = video::frame_buffer();
    auto dac = video::dac();
    auto at = [&](int x, int y) { return fb[static_cast<std::size_t>(y) * 320 + x]; };
    EXPECT_EQ(at(0, 50), 1);
    EXPECT_EQ(at(159, 149), 1);
    EXPECT_EQ(at(160, 50), 2);
    EXPECT_EQ(at(319, 149), 2);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {319, 49}, {0, 150}, {319, 199}}) {
        int m = at(x, y);
        EXPECT_NE(m, 1);
        EXPECT_NE(m, 2);
        EXPECT_EQ(dac[3 * m] + dac[3 * m + 1] + dac[3 * m + 2], 0) << "the margin shows black";
    }
    EXPECT_EQ(dac[3], 63);
    EXPECT_EQ(dac[8], 63);

    // True colour, square: 240 x 200 frame buffer pixels in the middle.
    Bytes white(100 * 100 * 3, 255);
    ASSERT_TRUE(video::show_picture({100, 100, white, {}}));
    dac = video::dac();
    int m = at(39, 100), w = at(40, 100);
    EXPECT_EQ(dac[3 * m] + dac[3 * m + 1] + dac[3 * m + 2], 0);
    EXPECT_EQ(dac[3 * w] + dac[3 * w + 1] + dac[3 * w + 2], 3 * 63);
    EXPECT_EQ(at(279, 0), w);
    EXPECT_EQ(at(280, 199), m);
    video::reset();
}
