// Pictures at their own size: RGB for snapshots, and a reduced copy in the
// frame buffer for the displays, which show 320 x 200 at 4:3.
#include <algorithm>
#include <cmath>

#include "full_picture.h"

namespace video {

namespace {

constexpr int SHOWN_H = 240; // the frame buffer's height in square pixels at 4:3

// True colour goes through a cube of 6 x 7 x 6 colours, ordered-dithered.
constexpr int RED = 6, GREEN = 7, BLUE = 6;
constexpr int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

std::uint8_t to6(int c) { return static_cast<std::uint8_t>((c * 63 + 127) / 255); }

// The step of levels nearest to c, nudged by the dither threshold d (0 .. 15).
int level(int c, int levels, int d) {
    int scaled = c * (levels - 1) * 16 + d * 255;
    return std::clamp(scaled / (255 * 16), 0, levels - 1);
}

} // namespace

bool well_formed(const FullPicture& p) {
    if (p.width < 1 || p.height < 1) return false;
    bool indexed = !p.palette.empty();
    if (indexed && p.palette.size() != 768) return false;
    return p.pixels.size() == static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * (indexed ? 1 : 3);
}

std::vector<std::uint8_t> full_picture_rgb(const FullPicture& p) {
    std::vector<std::uint8_t> rgb(p.pixels.size() * 3);
    std::uint8_t* out = rgb.data();
    for (std::uint8_t i : p.pixels) {
        const std::uint8_t* c = &p.palette[static_cast<std::size_t>(i) * 3];
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
        out += 3;
    }
    return rgb;
}

void reduce_into(const FullPicture& p, std::span<std::uint8_t, FRAME_BYTES> frame, std::array<std::uint8_t, 768>& dac) {
    double scale = std::min(static_cast<double>(SCREEN_W) / p.width, static_cast<double>(SHOWN_H) / p.height);
    int w = std::clamp(static_cast<int>(std::lround(p.width * scale)), 1, SCREEN_W);
    int h = std::clamp(static_cast<int>(std::lround(p.height * scale * SCREEN_H / SHOWN_H)), 1, SCREEN_H);
    int x0 = (SCREEN_W - w) / 2;
    int y0 = (SCREEN_H - h) / 2;
    bool indexed = !p.palette.empty();

    // Each shown pixel's colour index, from the picture pixel at its centre.
    std::vector<std::uint8_t> shown(static_cast<std::size_t>(w) * h);
    std::array<bool, 256> used{};
    for (int y = 0; y < h; ++y) {
        std::size_t sy = (static_cast<std::size_t>(2 * y + 1) * p.height) / (2 * static_cast<std::size_t>(h));
        for (int x = 0; x < w; ++x) {
            std::size_t sx = (static_cast<std::size_t>(2 * x + 1) * p.width) / (2 * static_cast<std::size_t>(w));
            std::size_t at = sy * static_cast<std::size_t>(p.width) + sx;
            std::uint8_t index;
            if (indexed) {
                index = p.pixels[at];
            } else {
                const std::uint8_t* c = &p.pixels[at * 3];
                int d = BAYER[y % 4][x % 4];
                index = static_cast<std::uint8_t>(level(c[0], RED, d) * GREEN * BLUE + level(c[1], GREEN, d) * BLUE +
                                                  level(c[2], BLUE, d));
            }
            shown[static_cast<std::size_t>(y) * w + x] = index;
            used[index] = true;
        }
    }

    // The palette, and an index that shows black around the picture: one the
    // picture does not use, else the darkest it has.
    std::uint8_t black = 0;
    if (indexed) {
        for (std::size_t i = 0; i < 768; ++i) dac[i] = to6(p.palette[i]);
        auto unused = std::find(used.rbegin(), used.rend(), false);
        if (unused != used.rend()) {
            black = static_cast<std::uint8_t>(used.rend() - unused - 1);
            std::fill_n(dac.begin() + 3 * black, 3, 0);
        } else {
            int darkest = 3 * 255 + 1;
            for (int i = 0; i < 256; ++i) {
                int sum = p.palette[3 * i] + p.palette[3 * i + 1] + p.palette[3 * i + 2];
                if (sum < darkest) {
                    darkest = sum;
                    black = static_cast<std::uint8_t>(i);
                }
            }
        }
    } else {
        dac.fill(0);
        for (int i = 0; i < RED * GREEN * BLUE; ++i) {
            dac[3 * i] = to6(i / (GREEN * BLUE) * 255 / (RED - 1));
            dac[3 * i + 1] = to6(i / BLUE % GREEN * 255 / (GREEN - 1));
            dac[3 * i + 2] = to6(i % BLUE * 255 / (BLUE - 1));
        }
    }
    std::fill(frame.begin(), frame.end(), black);
    for (int y = 0; y < h; ++y)
        std::copy_n(shown.begin() + static_cast<std::ptrdiff_t>(y) * w, w,
                    frame.begin() + static_cast<std::ptrdiff_t>(y0 + y) * SCREEN_W + x0);
}

} // namespace video
