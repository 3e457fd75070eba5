// The general PCX decoder on any file, against a plain reference: the header
// read field by field, the image data decoded one byte at a time into one
// buffer, each pixel picked out of its scan line bit by bit. The decoder must
// refuse exactly the files the reference cannot make a picture of, and
// otherwise give the same pixels, with 256-colour palettes from the marked end
// of the file.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pcx_general.h"

using namespace kalopcx;

namespace {

// Pictures over this many pixels are made lower before the run: the size
// limits have tests of their own, and a fuzz run cannot afford gigabytes.
constexpr std::int64_t FUZZ_PIXELS = 1 << 20;

struct header_fields {
    int bits, planes, version, encoding;
    std::int32_t width, height;
    std::size_t bpl;
};

header_fields fields_of(const std::string& f) {
    auto u8 = [&](std::size_t at) { return at < f.size() ? static_cast<unsigned char>(f[at]) : 0; };
    auto s16 = [&](std::size_t at) { return static_cast<std::int16_t>(u8(at) | u8(at + 1) << 8); };
    return {u8(3),
            u8(65),
            u8(1),
            u8(2),
            s16(8) - s16(4) + 1,
            s16(10) - s16(6) + 1,
            static_cast<std::size_t>(u8(66) | u8(67) << 8)};
}

void lower_big_pictures(std::string& f) {
    header_fields h = fields_of(f);
    if (f.size() < 12 || h.width < 1 || h.width > MAX_SIDE || h.height < 1 || h.height > MAX_SIDE ||
        std::int64_t{h.width} * h.height <= FUZZ_PIXELS)
        return;
    int ymin = static_cast<std::int16_t>(static_cast<unsigned char>(f[6]) | static_cast<unsigned char>(f[7]) << 8);
    int ymax = ymin + static_cast<int>(FUZZ_PIXELS / h.width) - 1;
    f[10] = static_cast<char>(ymax & 0xFF);
    f[11] = static_cast<char>((ymax >> 8) & 0xFF);
}

} // namespace

KALO_FUZZ_TARGET(pcx_general) {
    std::string f(reinterpret_cast<const char*>(data), size);
    lower_big_pictures(f);
    std::string path = kalofuzz::scratch_file("picture.pcx", f);
    const auto* d = reinterpret_cast<const unsigned char*>(f.data());
    header_fields h = fields_of(f);

    bool vga_screen = h.bits == 8 && h.planes == 1 && h.width == 320 && h.height == 200;
    KALO_CHECK(general_pcx(path.c_str()) == (size > 0 && d[0] == 0x0A && !vga_screen));

    bool defined = (h.bits == 1 && h.planes >= 1 && h.planes <= 4) || ((h.bits == 2 || h.bits == 4) && h.planes == 1) ||
                   (h.bits == 8 && (h.planes == 1 || h.planes == 3 || h.planes == 4));
    bool sized = h.width >= 1 && h.width <= MAX_SIDE && h.height >= 1 && h.height <= MAX_SIDE && h.bpl > 0;
    bool end_palette = h.bits == 8 && h.planes == 1 && size >= 128 + 769 && d[size - 769] == 0x0C;
    std::size_t end = end_palette ? size - 769 : size;

    // The image data, one byte at a time, as far as it goes (a byte of the
    // file yields at most 63 of it).
    const std::size_t line = h.bpl * static_cast<std::size_t>(h.planes);
    std::vector<unsigned char> raw;
    if (size >= 128 && defined && sized) {
        raw.resize(std::min(line * static_cast<std::size_t>(h.height), 63 * size));
        std::size_t out = 0;
        for (std::size_t at = 128; out < raw.size() && at < end;) {
            unsigned char b = d[at++];
            std::size_t n = 1;
            if (h.encoding != 0 && b >= 0xC0) {
                n = b & 0x3F;
                if (at >= end) break;
                b = d[at++];
            }
            for (; n > 0 && out < raw.size(); --n) raw[out++] = b;
        }
        raw.resize(out);
    }
    bool refused = size < 128 || !defined || !sized || raw.size() < line;

    pcx_picture pic{};
    std::int16_t result = load_general(path.c_str(), &pic);
    KALO_CHECK(result == (refused ? -1 : 0));
    if (refused) return 0;

    bool truecolor = h.planes > 1 && h.bits == 8;
    KALO_CHECK(pic.width == h.width && pic.height == h.height && pic.truecolor == truecolor);
    auto byte = [&](std::size_t y, std::size_t x_byte, int plane) -> unsigned {
        std::size_t at = y * line + static_cast<std::size_t>(plane) * h.bpl + x_byte;
        return x_byte < h.bpl && at < raw.size() ? raw[at] : 0;
    };
    const unsigned char* p = pic.pixels;
    for (std::size_t y = 0; y < static_cast<std::size_t>(h.height); ++y)
        for (std::size_t x = 0; x < static_cast<std::size_t>(h.width); ++x) {
            if (truecolor) {
                unsigned alpha = h.planes == 4 ? byte(y, x, 3) : 255;
                for (int c = 0; c < 3; ++c) KALO_CHECK(*p++ == byte(y, x, c) * alpha / 255);
                continue;
            }
            unsigned index = 0;
            std::size_t bit = x * static_cast<std::size_t>(h.bits);
            for (int plane = 0; plane < h.planes; ++plane) {
                unsigned value = (byte(y, bit / 8, plane) >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
                index |= value << (plane * h.bits);
            }
            KALO_CHECK(*p++ == index);
        }
    if (h.bits == 8 && h.planes == 1)
        for (std::size_t k = 0; k < 768; ++k) KALO_CHECK(pic.palette[k] == (end_palette ? d[size - 768 + k] : k / 3));
    std::free(pic.pixels);
    return 0;
}
