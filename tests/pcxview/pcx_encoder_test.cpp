// The compressed-image encoder: stream layout, sizes, the run limits, the
// work buffer's limit, start_of_run, and a round trip through ctransput.
// The asan preset runs them under AddressSanitizer.
#include <gtest/gtest.h>

#include <random>

#include "pcx.h"
#include "screen.h"

using namespace kalopcx;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A picture to compress; frees what the encoder allocates.
struct Picture {
    pcx_struct pcx{};
    Bytes pixels = Bytes(64000, 0);
    Picture() { pcx.image = pixels.data(); }
    ~Picture() { delete[] pcx.cimage; }
    std::uint16_t compress() {
        Pcx p;
        return p.compress(&pcx);
    }
    Bytes stream() const { return Bytes(pcx.cimage, pcx.cimage + pcx.clength); }
};

// The stream decoded back into pixels without ctransput: each run as the
// layout defines it, checking the encoder's own rules on the way.
Bytes expand(const Bytes& s) {
    Bytes px;
    std::size_t i = 0;
    bool last_cut = true; // whether the previous run ended at 127 pixels
    int last_kind = -1;
    while (i < s.size()) {
        std::uint8_t b = s[i];
        int kind = b & 0x80 ? 1 : 0;
        int n = b & 0x7F;
        EXPECT_GE(n, 1) << "count byte " << int(b) << " at " << i;
        EXPECT_TRUE(kind != last_kind || last_cut) << "two runs of one kind at " << i;
        if (kind) {
            EXPECT_EQ(s[i + 1], 0) << "value of a skip run at " << i;
            px.insert(px.end(), n, 0);
            i += 2;
        } else {
            for (int k = 0; k < n; ++k) EXPECT_NE(s[i + 1 + k], 0) << "zero inside a literal run at " << i;
            px.insert(px.end(), s.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      s.begin() + static_cast<std::ptrdiff_t>(i + 1 + n));
            i += 1 + n;
        }
        last_kind = kind;
        last_cut = n == 127;
    }
    return px;
}

} // namespace

TEST(Encoder, AllZeroImage) {
    Picture p;
    ASSERT_EQ(p.compress(), 1008);
    EXPECT_EQ(p.pcx.clength, 1008);
    Bytes s = p.stream();
    for (int r = 0; r < 503; ++r) {
        ASSERT_EQ(s[2 * r], 0xFF) << r;
        ASSERT_EQ(s[2 * r + 1], 0x00) << r;
    }
    EXPECT_EQ(s[1006], 0xF7);
    EXPECT_EQ(s[1007], 0x00);
}

TEST(Encoder, ImageWithoutZeroPixels) {
    Picture p;
    for (std::size_t i = 0; i < 64000; ++i) p.pixels[i] = static_cast<std::uint8_t>(1 + i % 255);
    ASSERT_EQ(p.compress(), 64504);
    Bytes s = p.stream();
    for (int r = 0; r < 503; ++r) ASSERT_EQ(s[r * 128], 0x7F) << r;
    EXPECT_EQ(s[503 * 128], 0x77);
    EXPECT_EQ(expand(s), p.pixels);
}

TEST(Encoder, SmallStreams) {
    struct Case {
        const char* name;
        std::size_t at;
        Bytes pixels;
        Bytes stream_start; // the stream begins with these bytes
    };
    std::vector<Case> cases = {
        // 5, 0, 7, then a zero whose skip run begins next (and runs to the end).
        {"5 0 7 0", 0, {5, 0, 7}, {0x01, 0x05, 0x81, 0x00, 0x01, 0x07, 0xFF, 0x00}},
        // Pixel values with the top bit set stay as they are inside a literal run.
        {"high values", 0, {0x80, 0xFF, 0x85}, {0x03, 0x80, 0xFF, 0x85, 0xFF, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p;
        std::copy(c.pixels.begin(), c.pixels.end(), p.pixels.begin() + static_cast<std::ptrdiff_t>(c.at));
        ASSERT_GT(p.compress(), 0);
        Bytes s = p.stream();
        ASSERT_GE(s.size(), c.stream_start.size());
        EXPECT_EQ(Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(c.stream_start.size())), c.stream_start);
        EXPECT_EQ(expand(s), p.pixels);
    }
}

TEST(Encoder, ZeroRunAcrossARowEndIsOneRun) {
    Picture p;
    std::fill(p.pixels.begin(), p.pixels.end(), 9);
    // Zeros from column 310 of row 0 to column 9 of row 1: 20 pixels.
    std::fill(p.pixels.begin() + 310, p.pixels.begin() + 330, 0);
    ASSERT_GT(p.compress(), 0);
    Bytes s = p.stream();
    // Literal runs of 127, 127 and 56 cover pixels 0-309, then one skip run.
    std::size_t skip_at = 3 + 127 + 127 + 56;
    ASSERT_EQ(s[skip_at - 57], 56);
    EXPECT_EQ(s[skip_at], 0x80 + 20);
    EXPECT_EQ(s[skip_at + 1], 0);
    EXPECT_EQ(expand(s), p.pixels);
}

TEST(Encoder, StreamThatWouldOverflowTheWorkBufferGivesZero) {
    Picture p;
    for (std::size_t i = 0; i < 64000; ++i) p.pixels[i] = i % 2 ? 0 : 3; // 2 bytes a pixel: 128000
    p.pcx.clength = 1234;
    EXPECT_EQ(p.compress(), 0);
    EXPECT_EQ(p.pcx.cimage, nullptr);
    EXPECT_EQ(p.pcx.clength, 1234);

    // n zero pixels standing alone at the start, the rest without zeros: 517
    // of them make a stream of exactly 65530 bytes, 518 one of 65532.
    auto alternating = [](Picture& pic, std::size_t n) {
        for (std::size_t i = 0; i < 64000; ++i) pic.pixels[i] = (i < 2 * n && i % 2) ? 0 : 3;
    };
    Picture fits;
    alternating(fits, 517);
    EXPECT_EQ(fits.compress(), 65530);
    EXPECT_EQ(expand(fits.stream()), fits.pixels);
    Picture over;
    alternating(over, 518);
    EXPECT_EQ(over.compress(), 0);
    EXPECT_EQ(over.pcx.cimage, nullptr);
}

TEST(Encoder, StartOfRun) {
    Picture p;
    std::fill(p.pixels.begin(), p.pixels.end(), 1);
    std::fill(p.pixels.begin() + 63995, p.pixels.end(), 0);
    std::fill(p.pixels.begin() + 100, p.pixels.begin() + 104, 0);
    std::fill(p.pixels.begin() + 200, p.pixels.begin() + 203, 0);
    std::fill(p.pixels.begin() + 300, p.pixels.begin() + 304, 7);
    Pcx pcx;
    struct Case {
        std::int32_t ptr;
        std::int16_t expect;
    };
    for (auto c : std::vector<Case>{
             {63995, 1}, {63996, 0}, {63999, 0}, {64000, 0}, {100, 1}, {101, 0}, {200, 0}, {300, 0}, {0, 0}}) {
        EXPECT_EQ(pcx.start_of_run(p.pixels.data(), c.ptr), c.expect) << "ptr " << c.ptr;
    }
}

TEST(Encoder, RoundTripThroughCtransput) {
    std::mt19937 rng(4242);
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        Picture p;
        // Runs of random lengths, a third of them zero.
        std::size_t i = 0;
        while (i < 64000) {
            std::size_t len = 1 + rng() % (trial < 3 ? 10 : 300);
            bool zero = rng() % 3 == 0;
            for (std::size_t k = 0; k < len && i < 64000; ++k, ++i)
                p.pixels[i] = zero ? 0 : static_cast<std::uint8_t>(1 + rng() % 255);
        }
        ASSERT_GT(p.compress(), 0);
        Bytes background(64000);
        for (auto& b : background) b = static_cast<std::uint8_t>(rng());
        Bytes screen = background;
        ctransput(p.pcx.cimage, screen.data());
        for (std::size_t k = 0; k < 64000; ++k) {
            std::uint8_t want = p.pixels[k] ? p.pixels[k] : background[k];
            ASSERT_EQ(screen[k], want) << "pixel " << k;
        }
    }
}
