// The VGA routines on plain buffers and on the virtual VGA: rectangles with odd
// widths, packed and compressed images, clipping at the screen's edges, mode
// setting, the palette fades paced on the retrace, and VGA detection.
// Under AddressSanitizer (the asan preset) a buffer here is a vector of
// exactly 64000 bytes, so a write past it is caught.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "console_control.h"
#include "screen.h"
#include "video.h"
#include "video_control.h"

using namespace kalopcx;
using Bytes = std::vector<std::uint8_t>;

namespace {

class Screen : public ::testing::Test {
protected:
    void SetUp() override {
        con::use_headless(80, 25); // the console never touches a real terminal here
        video::reset();
        video::use_display(video::DisplayKind::headless);
    }
    void TearDown() override { video::reset(); }

    static Bytes filled(std::uint8_t v) { return Bytes(64000, v); }
    static Bytes pattern() {
        Bytes b(64000);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(1 + i % 251);
        return b;
    }
    static Bytes frame() {
        auto f = video::frame_buffer();
        return Bytes(f.begin(), f.end());
    }
};

struct Rect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Every pixel inside r equals inside(x, y); every pixel outside equals before.
template <class F>
void expect_only_rect_changed(const Bytes& after, const Bytes& before, Rect r, F inside) {
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            std::uint8_t want = r.contains(x, y) ? inside(x, y) : before[y * 320 + x];
            if (after[y * 320 + x] != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(after[y * 320 + x]) << ", want "
                              << int(want);
        }
    }
}

} // namespace

TEST_F(Screen, PutwindowAndClrwinMoveTwoPixelsAtATime) {
    struct Case {
        int x, y, w, h;
        int cols; // columns a row actually covered
    };
    for (auto c : std::vector<Case>{
             {10, 5, 7, 3, 6}, {10, 5, 1, 3, 0}, {10, 5, 8, 2, 8}, {0, 0, 320, 200, 320}, {313, 197, 7, 3, 6}}) {
        SCOPED_TRACE(testing::Message() << "w=" << c.w << " at " << c.x << "," << c.y);
        Bytes src = pattern();
        Bytes before = filled(0);
        std::fill(video::frame_buffer().begin(), video::frame_buffer().end(), 0);
        putwindow(c.x, c.y, c.w, c.h, src.data());
        expect_only_rect_changed(frame(), before, {c.x, c.y, c.cols, c.h},
                                 [&](int x, int y) { return src[y * 320 + x]; });

        Bytes scr = filled(0xEE);
        clrwin(c.x, c.y, c.w, c.h, scr.data());
        expect_only_rect_changed(scr, filled(0xEE), {c.x, c.y, c.cols, c.h}, [](int, int) { return 0; });
    }
}

TEST_F(Screen, PutimageCopiesPackedImages) {
    Bytes src(64);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i + 1);
    struct Case {
        int x, y, xdim, ydim;
        Rect drawn;
    };
    for (auto c : std::vector<Case>{{100, 50, 7, 3, {100, 50, 7, 3}},
                                    {100, 50, 0, 3, {0, 0, 0, 0}},
                                    {100, 50, 7, 0, {0, 0, 0, 0}},
                                    {316, 198, 8, 4, {316, 198, 4, 2}}}) { // cut at the screen's corner
        SCOPED_TRACE(testing::Message() << c.xdim << "x" << c.ydim << " at " << c.x << "," << c.y);
        Bytes dst = filled(0xEE);
        putimage(c.x, c.y, c.xdim, c.ydim, src.data(), dst.data());
        // The source runs on row after row without gaps, XDIM bytes a row.
        expect_only_rect_changed(dst, filled(0xEE), c.drawn,
                                 [&](int x, int y) { return src[(y - c.y) * c.xdim + (x - c.x)]; });
    }
}

TEST_F(Screen, TransputSkipsColourZero) {
    struct Change {
        int x, y;
        std::uint8_t v;
    };
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        Bytes src;
        std::vector<Change> changes; // every pixel that changes
    };
    std::vector<Case> cases = {
        {"one pixel", 7, 9, 7, 9, {0x42}, {{7, 9, 0x42}}},
        {"one pixel of colour 0", 7, 9, 7, 9, {0x00}, {}},
        // Three columns from 318: the third lies off the screen and is cut.
        {"3 x 2 with zeros, at the right edge", 318, 5, 320, 6, {1, 0, 3, 0, 5, 6}, {{318, 5, 1}, {319, 6, 5}}},
        {"corners swapped", 9, 9, 7, 7, {1, 2, 3}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes dst = filled(0xEE);
        transput(c.x1, c.y1, c.x2, c.y2, c.src.data(), dst.data());
        Bytes want = filled(0xEE);
        for (auto ch : c.changes) want[ch.y * 320 + ch.x] = ch.v;
        EXPECT_EQ(dst, want);
    }
}

TEST_F(Screen, CtransputReadsSkipAndLiteralRuns) {
    // 85h skips 5 pixels whatever its second byte holds; 03h copies 3; skip runs
    // cover the rest (63992 = 503 x 127 + 111).
    Bytes s = {0x85, 0x99, 0x03, 0xA1, 0xB2, 0xC3};
    for (int i = 0; i < 503; ++i) s.insert(s.end(), {0xFF, 0x77});
    s.insert(s.end(), {0x80 + 111, 0x12});
    Bytes bg = pattern();
    Bytes dst = bg;
    ctransput(s.data(), dst.data());
    Bytes want = bg;
    want[5] = 0xA1;
    want[6] = 0xB2;
    want[7] = 0xC3;
    EXPECT_EQ(dst, want);

    // A literal run that would pass pixel 64000 is cut there: skip runs to
    // pixel 63989, 5 pixels, then a run of 8 of which 6 fit.
    Bytes t;
    for (int i = 0; i < 503; ++i) t.insert(t.end(), {0xFF, 0x00});
    t.insert(t.end(), {0x80 + 108, 0x00, 0x05, 1, 2, 3, 4, 5});
    t.insert(t.end(), {0x08, 6, 7, 8, 9, 10, 11, 12, 13});
    dst = bg;
    ctransput(t.data(), dst.data());
    want = bg;
    for (int i = 0; i < 5; ++i) want[63989 + i] = static_cast<std::uint8_t>(1 + i);
    for (int i = 0; i < 6; ++i) want[63994 + i] = static_cast<std::uint8_t>(6 + i);
    EXPECT_EQ(dst, want);
}

TEST_F(Screen, ClsAndBlitscreen) {
    Bytes b = pattern();
    cls(b.data());
    EXPECT_EQ(b, filled(0));
    Bytes p = pattern();
    blitscreen(p.data());
    EXPECT_EQ(frame(), p);
    cls(video::MK_FP(0xA000, 0));
    EXPECT_EQ(frame(), filled(0));
}

TEST_F(Screen, SetgmodeUsesTheLowByte) {
    struct Case {
        std::uint16_t mode;
        std::uint8_t expect;
    };
    for (auto c : std::vector<Case>{{0x0013, 0x13}, {0x5003, 0x03}, {0xFF13, 0x13}, {0x0003, 0x03}}) {
        setgmode(c.mode);
        EXPECT_EQ(video::current_mode(), c.expect) << std::hex << c.mode;
        EXPECT_EQ(video::peek(0x0040, 0x0049) & 0xFF, c.expect);
    }
}

TEST_F(Screen, SetpaletteLoadsARangeOfRegisters) {
    Bytes table(768);
    for (std::size_t i = 0; i < 768; ++i) table[i] = static_cast<std::uint8_t>(i % 64);
    setgmode(0x13);
    auto before = video::dac();
    setpalette(table.data(), 10, 3);
    auto after = video::dac();
    for (std::size_t i = 0; i < 768; ++i) {
        std::uint8_t want = (i >= 30 && i < 39) ? table[i - 30] : before[i];
        ASSERT_EQ(after[i], want) << "DAC byte " << i;
    }
}

namespace {

// Runs a fade and records the DAC as each retrace shows it.
template <class F>
std::vector<std::array<std::uint8_t, 768>> frames_during(F fade, double* seconds) {
    std::vector<std::array<std::uint8_t, 768>> seen;
    video::on_retrace([&] { seen.push_back(video::dac()); });
    auto start = std::chrono::steady_clock::now();
    fade();
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    video::on_retrace({});
    return seen;
}

} // namespace

TEST_F(Screen, FadepalinRisesFromBlackToThePalette) {
    setgmode(0x13);
    Bytes grey(768, 0x2A);
    setpalette(grey.data(), 0, 256);
    Bytes target(768);
    for (std::size_t i = 0; i < 768; ++i) target[i] = static_cast<std::uint8_t>(i % 64);
    target[3 * 20] = 1;  // red of register 20
    target[3 * 21] = 63; // red of register 21
    const int START = 16, COUNT = 32;

    double secs = 0;
    auto frames = frames_during([&] { fadepalin(START, COUNT, target.data()); }, &secs);
    auto end = video::dac();

    ASSERT_EQ(frames.size(), 64u);
    for (std::size_t i = 0; i < 768; ++i) {
        bool in_range = i >= 3 * START && i < 3 * (START + COUNT);
        ASSERT_EQ(end[i], in_range ? target[i] : 0x2A) << "DAC byte " << i;
    }
    // Frame k + 1 shows the DAC after step k (c = 65 - k): a component with
    // target t is max(0, t + k - 64); the first step writes black.
    for (std::size_t k = 1; k < frames.size(); ++k) {
        for (std::size_t i : {3u * 20, 3u * 21, 3u * 30 + 1}) {
            int want = std::max(0, int(target[i]) + int(k) - 64);
            ASSERT_EQ(frames[k][i], want) << "step " << k << ", DAC byte " << i;
        }
        ASSERT_EQ(frames[k][3 * 5], 0x2A) << "outside the range, step " << k;
    }
    EXPECT_EQ(frames[63][3 * 20], 0) << "a component of 1 arrives only at the last step";
    // 64 frames of the 70 Hz clock.
    EXPECT_GE(secs, 63.0 / 70);
    EXPECT_LT(secs, 3.0);
}

TEST_F(Screen, FadepaloutFallsToBlackTogether) {
    setgmode(0x13);
    Bytes start(768);
    for (std::size_t i = 0; i < 768; ++i) start[i] = static_cast<std::uint8_t>((i * 5) % 64);
    start[3 * 100 + 2] = 1;
    start[3 * 101] = 63;
    setpalette(start.data(), 0, 256);

    double secs = 0;
    auto frames = frames_during([&] { fadepalout(64, 128); }, &secs);
    auto end = video::dac();

    ASSERT_EQ(frames.size(), 64u);
    for (std::size_t i = 0; i < 768; ++i) {
        bool in_range = i >= 3 * 64 && i < 3 * 192;
        ASSERT_EQ(end[i], in_range ? 0 : start[i]) << "DAC byte " << i;
    }
    // After step k a component of value v is min(v, 64 - k).
    for (std::size_t k = 1; k < frames.size(); ++k) {
        ASSERT_EQ(frames[k][3 * 100 + 2], 1) << "a component of 1 changes only at the last step (step " << k << ")";
        ASSERT_EQ(frames[k][3 * 101], std::min(63, 64 - int(k))) << "step " << k;
    }
    EXPECT_GE(secs, 63.0 / 70);
    EXPECT_LT(secs, 3.0);
}

TEST_F(Screen, FadesOutsideTheRegistersDoNothing) {
    setgmode(0x13);
    auto before = video::dac();
    auto retraces = video::retraces_seen();
    Bytes pal(768, 9);
    fadepalin(256, 4, pal.data());
    fadepalout(10, 0);
    EXPECT_EQ(video::dac(), before);
    EXPECT_EQ(video::retraces_seen(), retraces);
    // A range running past register 255 is cut there.
    double secs = 0;
    frames_during([&] { fadepalin(250, 20, pal.data()); }, &secs);
    auto after = video::dac();
    for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(after[i], i >= 750 ? 9 : before[i]) << i;
}

TEST_F(Screen, DetectvgaFollowsTheAdapter) {
    struct Case {
        video::Adapter adapter;
        std::int16_t expect;
    };
    for (auto c :
         std::vector<Case>{{video::Adapter::vga_color, 1}, {video::Adapter::vga_mono, 0}, {video::Adapter::ega, 0}}) {
        video::set_adapter(c.adapter);
        EXPECT_EQ(detectvga(), c.expect) << int(c.adapter);
    }
    // The stand-in's environment variable says the same.
    for (auto [name, expect] : std::vector<std::pair<const char*, int>>{{"ega", 0}, {"mono", 0}, {"vga", 1}}) {
        ::setenv("KALO_ADAPTER", name, 1);
        video::reset();
        EXPECT_EQ(detectvga(), expect) << name;
    }
    ::unsetenv("KALO_ADAPTER");
}
