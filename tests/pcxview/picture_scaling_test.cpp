// Pictures at their own size scaled for the window and the terminal: where a
// picture goes in a window and with which filter, how large the window gets,
// and the scaled pixels against a plain area average in floating point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "picture_scaling.h"
#include "test_util.h"

using pcxtest::Bytes;
using video::Filter;

namespace {

const char* name(Filter f) {
    switch (f) {
    case Filter::nearest: return "nearest";
    case Filter::sharp: return "sharp";
    case Filter::smooth: return "smooth";
    }
    return "?";
}

// Each shown pixel the mean of the picture's pixels under it, weighted by the
// area of each it covers.
Bytes area_average(const Bytes& rgb, int sw, int sh, int dw, int dh) {
    Bytes out;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            const double x0 = double(x) * sw / dw, x1 = double(x + 1) * sw / dw;
            const double y0 = double(y) * sh / dh, y1 = double(y + 1) * sh / dh;
            double sum[3] = {}, area = 0;
            for (int sy = int(y0); sy < y1; ++sy)
                for (int sx = int(x0); sx < x1; ++sx) {
                    const double a = (std::min(x1, sx + 1.0) - std::max(x0, double(sx))) *
                                     (std::min(y1, sy + 1.0) - std::max(y0, double(sy)));
                    for (int k = 0; k < 3; ++k) sum[k] += a * rgb[3 * (std::size_t(sy) * sw + sx) + k];
                    area += a;
                }
            for (double s : sum) out.push_back(static_cast<std::uint8_t>(std::lround(s / area)));
        }
    return out;
}

// Largest difference of a component.
int difference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

Bytes random_rgb(int w, int h, std::uint32_t seed) {
    Bytes px(std::size_t(w) * h * 3);
    for (auto& v : px) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(seed >> 23);
    }
    return px;
}

} // namespace

TEST(PictureScaling, WhereThePictureGoesInTheWindowAndHow) {
    struct Case {
        int pic_w, pic_h, win_w, win_h;
        video::Rect dest; // x, y, w, h
        Filter filter;
    };
    const std::vector<Case> cases = {
        {640, 480, 640, 480, {0, 0, 640, 480}, Filter::nearest},  // its own size
        {320, 240, 640, 480, {0, 0, 640, 480}, Filter::nearest},  // twice
        {320, 200, 640, 480, {0, 40, 640, 400}, Filter::nearest}, // twice, square pixels: not 4:3
        {1, 1, 640, 480, {80, 0, 480, 480}, Filter::nearest},
        {640, 480, 1280, 1080, {0, 60, 1280, 960}, Filter::nearest},
        {100, 100, 640, 480, {80, 0, 480, 480}, Filter::sharp}, // 4.8 times
        {3, 2, 640, 480, {0, 26, 640, 427}, Filter::sharp},
        {100, 1, 140, 480, {0, 239, 140, 1}, Filter::sharp},         // 1.4 times, though one row stays one
        {640, 480, 1920, 1080, {240, 0, 1440, 1080}, Filter::sharp}, // 2.25 times
        {1024, 768, 640, 480, {0, 0, 640, 480}, Filter::smooth},
        {1024, 400, 640, 480, {0, 115, 640, 250}, Filter::smooth},
        {16384, 16384, 640, 480, {80, 0, 480, 480}, Filter::smooth},
        {16384, 1, 640, 480, {0, 239, 640, 1}, Filter::smooth}, // never thinner than a pixel
        {1, 16384, 640, 480, {319, 0, 1, 480}, Filter::smooth},
        {640, 481, 640, 480, {0, 0, 639, 480}, Filter::smooth}, // one row too many
        {640, 480, 1, 1, {0, 0, 1, 1}, Filter::smooth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pic_w << " x " << c.pic_h << " in " << c.win_w << " x " << c.win_h);
        const video::Fit f = video::fit_picture(c.pic_w, c.pic_h, c.win_w, c.win_h);
        EXPECT_EQ(f.dest, c.dest) << f.dest.x << ", " << f.dest.y << ", " << f.dest.w << " x " << f.dest.h;
        EXPECT_STREQ(name(f.filter), name(c.filter));
    }
}

TEST(PictureScaling, WindowGrowsForLargerPicturesAsFarAsTheDesktopHasRoom) {
    struct Case {
        int pic_w, pic_h, area_w, area_h;
        video::Size want;
    };
    const std::vector<Case> cases = {
        {320, 240, 1920, 1050, {640, 480}},
        {640, 480, 1920, 1050, {640, 480}},
        {1024, 768, 1920, 1050, {1024, 768}},
        {1024, 300, 1920, 1050, {1024, 480}},   // never lower than 480
        {4000, 3000, 1920, 1050, {1400, 1050}}, // reduced at its own aspect
        {16384, 16384, 1920, 1050, {1050, 1050}},
        {2000, 100, 1920, 1050, {1920, 480}},
        {1024, 768, 800, 600, {800, 600}},
        {1024, 768, 600, 400, {640, 480}}, // a desktop smaller than the window it had
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pic_w << " x " << c.pic_h << " on " << c.area_w << " x " << c.area_h);
        const video::Size got = video::window_for_picture(c.pic_w, c.pic_h, c.area_w, c.area_h);
        EXPECT_EQ(got, c.want) << got.w << " x " << got.h;
    }
}

TEST(PictureScaling, PixelsAreTheAreaAverageAndWholeFactorsRepeatPixels) {
    struct Case {
        int sw, sh, dw, dh;
    };
    for (const auto& c : std::vector<Case>{
             {7, 5, 3, 2}, {64, 48, 40, 30}, {3, 2, 7, 5}, {5, 4, 5, 4}, {9, 1, 2, 1}, {31, 17, 64, 16}}) {
        SCOPED_TRACE(testing::Message() << c.sw << " x " << c.sh << " to " << c.dw << " x " << c.dh);
        const Bytes px = random_rgb(c.sw, c.sh, static_cast<std::uint32_t>(c.sw * 31 + c.dw));
        const video::RgbImage got = video::scale_picture({c.sw, c.sh, px, {}}, c.dw, c.dh, Filter::smooth);
        EXPECT_EQ(got.width, c.dw);
        EXPECT_EQ(got.height, c.dh);
        // Rounding in floating point may land one step away.
        EXPECT_LE(difference(got.rgb, area_average(px, c.sw, c.sh, c.dw, c.dh)), 1);
    }

    // Rounded, not cut off: 0.75 is 1.
    EXPECT_EQ(video::scale_picture({4, 1, Bytes{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {}}, 1, 1, Filter::smooth).rgb,
              (Bytes{1, 1, 1}));

    // Three times larger, indexed: every pixel a 3 x 3 block of its colour,
    // whether picked as the nearest or averaged.
    Bytes pal(768, 0);
    for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = static_cast<std::uint8_t>(255 - i);
    const Bytes px = {0, 7, 200, 255, 1, 2};
    Bytes blocks;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            blocks.insert(blocks.end(), 3, static_cast<std::uint8_t>(255 - px[y / 3 * 3 + x / 3]));
    for (Filter f : {Filter::nearest, Filter::sharp}) {
        SCOPED_TRACE(name(f));
        EXPECT_EQ(video::scale_picture({3, 2, px, pal}, 9, 6, f).rgb, blocks);
    }
}

TEST(PictureScaling, DisplaysKeepAPictureOfAtMost4096PixelsASide) {
    // Small: the picture itself, indexed colours looked up.
    Bytes pal(768, 0);
    pal[3] = 255;
    const video::PictureCopy small({2, 1, Bytes{0, 1}, pal});
    EXPECT_EQ(small.kept().width, 2);
    EXPECT_EQ(small.kept().rgb, (Bytes{0, 0, 0, 255, 0, 0}));

    // Large: reduced by the smallest whole factor that brings it to 4096 a
    // side or less, each pixel the average of a block; the last column's
    // blocks as wide as the picture leaves them.
    const Bytes row = random_rgb(4097, 1, 3);
    const video::PictureCopy odd({4097, 1, row, {}});
    ASSERT_EQ(odd.kept().width, 2049);
    EXPECT_EQ(odd.kept().rgb[0], (row[0] + row[3] + 1) / 2);
    EXPECT_TRUE(std::equal(row.end() - 3, row.end(), odd.kept().rgb.end() - 3));

    // Scaled on from the reduced copy as the whole picture would be: 3 x 3
    // blocks, 7 x 7 of them in each shown pixel.
    const int w = 8610, h = 21;
    const Bytes px = random_rgb(w, h, 5);
    const video::PictureCopy large({w, h, px, {}});
    EXPECT_EQ(large.width(), w);
    EXPECT_EQ(large.height(), h);
    EXPECT_EQ(large.kept().width, 2870);
    EXPECT_EQ(large.kept().height, 7);
    const video::RgbImage shown = large.scaled(video::fit_picture(w, h, 410, 300));
    ASSERT_EQ(shown.width, 410);
    ASSERT_EQ(shown.height, 1);
    EXPECT_LE(difference(shown.rgb, area_average(px, w, h, 410, 1)), 1);
}
