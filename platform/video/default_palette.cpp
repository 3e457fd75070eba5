// The 256 DAC registers as the VGA BIOS loads them on a mode set: the 16 text
// colours, a 16-step grey ramp, nine 24-colour hue circles (three intensities
// times three saturations), and 8 blacks.
#include "default_palette.h"

namespace video {

std::array<std::uint8_t, 768> default_dac() {
    std::array<std::uint8_t, 768> dac{};
    std::size_t n = 0;
    auto put = [&](int r, int g, int b) {
        dac[n++] = static_cast<std::uint8_t>(r);
        dac[n++] = static_cast<std::uint8_t>(g);
        dac[n++] = static_cast<std::uint8_t>(b);
    };
    for (int c = 0; c < 16; ++c) {
        if (c == 6) { // brown: the half-intensity green is halved again
            put(0x2A, 0x15, 0x00);
            continue;
        }
        int hi = c & 8 ? 0x15 : 0;
        put((c & 4 ? 0x2A : 0) + hi, (c & 2 ? 0x2A : 0) + hi, (c & 1 ? 0x2A : 0) + hi);
    }
    for (int v : {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63}) put(v, v, v);

    // Levels from low to high for each intensity and saturation.
    static constexpr int levels[9][5] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}, {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28},
        {20, 22, 24, 26, 28}, {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    for (const auto& l : levels) {
        // Around the circle: blue, magenta, red, yellow, green, cyan.
        for (int i = 0; i < 4; ++i) put(l[i], l[0], l[4]);
        for (int i = 4; i > 0; --i) put(l[4], l[0], l[i]);
        for (int i = 0; i < 4; ++i) put(l[4], l[i], l[0]);
        for (int i = 4; i > 0; --i) put(l[i], l[4], l[0]);
        for (int i = 0; i < 4; ++i) put(l[0], l[4], l[i]);
        for (int i = 4; i > 0; --i) put(l[0], l[i], l[4]);
    }
    return dac; // registers 248-255 stay black
}

} // namespace video
