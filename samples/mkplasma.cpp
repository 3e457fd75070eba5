// Writes samples/plasma.pcx, the sample picture: a 320 x 200, 256-colour PCX
// file with a plasma in a colour cycle, a ring that looks round on a 4:3
// screen, and a card of all 256 palette entries along the bottom.
//
// Integer arithmetic only, so that every machine writes the same bytes.
//
//   mkplasma FILE.pcx
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int W = 320, H = 200;
constexpr int CARD_TOP = 160; // rows 160-199: 8 rows of 32 swatches, 10 x 5 pixels

// A smooth periodic wave with period 256 and values 0 to 128: two parabolic
// halves, close enough to a sine for a plasma.
int wave(int t) {
    t &= 255;
    int u = t < 128 ? t : t - 128;
    int hump = u * (128 - u) / 32; // 0 .. 128
    return t < 128 ? 64 + hump / 2 : 64 - hump / 2;
}

int isqrt(int v) {
    int r = 0;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

std::vector<std::uint8_t> picture() {
    std::vector<std::uint8_t> px(W * H);
    for (int y = 0; y < CARD_TOP; ++y) {
        for (int x = 0; x < W; ++x) {
            int dx = x - 160, dy = (y - 80) * 6 / 5; // 4:3 screen: a pixel is 1.2 times as tall as wide
            int v = wave(x * 2) + wave(y * 3) + wave((x + y) * 2) + wave(isqrt(dx * dx + dy * dy) * 4);
            px[y * W + x] = static_cast<std::uint8_t>(1 + (v * 2) % 239); // colours 1-239
            int r = isqrt(dx * dx + dy * dy);
            if (r >= 60 && r < 63) px[y * W + x] = 255; // the ring: white
        }
    }
    for (int y = CARD_TOP; y < H; ++y)
        for (int x = 0; x < W; ++x) px[y * W + x] = static_cast<std::uint8_t>((y - CARD_TOP) / 5 * 32 + x / 10);
    return px;
}

std::array<std::uint8_t, 768> palette() {
    std::array<std::uint8_t, 768> pal{};
    pal[0] = pal[1] = pal[2] = 0;
    for (int i = 1; i < 240; ++i) { // a colour cycle for the plasma
        int t = (i - 1) * 256 / 239;
        pal[3 * i] = static_cast<std::uint8_t>(wave(t) * 255 / 128);
        pal[3 * i + 1] = static_cast<std::uint8_t>(wave(t + 85) * 255 / 128);
        pal[3 * i + 2] = static_cast<std::uint8_t>(wave(t + 170) * 255 / 128);
    }
    for (int i = 240; i < 256; ++i) { // a grey ramp up to white
        auto g = static_cast<std::uint8_t>((i - 240) * 17);
        pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = g;
    }
    return pal;
}

void put16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The published PCX layout: header, each scan line run-length encoded on its
// own, the marker 12 and the 256-colour palette.
std::vector<std::uint8_t> pcx_file(const std::vector<std::uint8_t>& px, const std::array<std::uint8_t, 768>& pal) {
    std::vector<std::uint8_t> out{10, 5, 1, 8};
    put16(out, 0);
    put16(out, 0);
    put16(out, W - 1);
    put16(out, H - 1);
    put16(out, 72);
    put16(out, 72);
    out.resize(out.size() + 48, 0); // 16-colour palette: unused
    out.push_back(0);               // reserved
    out.push_back(1);               // one plane
    put16(out, W);                  // bytes a line
    put16(out, 1);                  // colour palette
    out.resize(128, 0);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* line = &px[y * W];
        int x = 0;
        while (x < W) {
            int n = 1;
            while (x + n < W && n < 63 && line[x + n] == line[x]) ++n;
            if (n > 1 || line[x] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | n));
            out.push_back(line[x]);
            x += n;
        }
    }
    out.push_back(12);
    out.insert(out.end(), pal.begin(), pal.end());
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkplasma FILE.pcx\n");
        return 2;
    }
    auto bytes = pcx_file(picture(), palette());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
