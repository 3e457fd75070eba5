#include "cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace con::cp437 {
namespace {

// Glyphs of 0x00-0x1F (IBM PC graphics; 0x00 blank) and 0x80-0xFF (the
// Unicode consortium's CP437 mapping). 0x20-0x7E are ASCII; 0x7F is the house.
constexpr std::array<char16_t, 32> low_glyphs = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
};

// clang-format off
constexpr std::array<char16_t, 128> high_glyphs = {
    // 0x80
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    // 0x90
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    // 0xA0
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    // 0xB0
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    // 0xC0
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    // 0xD0
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    // 0xE0
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    // 0xF0
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};
// clang-format on

// Extra code points that type a byte although they are not its table glyph.
constexpr std::pair<char16_t, uint8_t> look_alikes[] = {
    {u'\u03B2', 0xE1}, // Greek beta, drawn like sharp s
    {u'\u03BC', 0xE6}, // Greek mu, the micro sign's twin
    {u'\u2126', 0xEA}, // ohm sign
    {u'\u2205', 0xED}, // empty set, drawn like phi
    {u'\u03D5', 0xED}, // phi symbol
    {u'\u2208', 0xEE}, // element of, drawn like epsilon
    {u'\u220A', 0xEE},
};

constexpr char32_t glyph_of(unsigned b) {
    if (b < 0x20) return low_glyphs[b];
    if (b < 0x7F) return b;
    if (b == 0x7F) return U'\u2302';
    return high_glyphs[b - 0x80];
}

struct Utf8Glyph {
    char bytes[4];
    uint8_t size;
};

constexpr Utf8Glyph encode(char32_t cp) {
    Utf8Glyph g{};
    if (cp < 0x80) {
        g.bytes[0] = static_cast<char>(cp);
        g.size = 1;
    } else if (cp < 0x800) {
        g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        g.size = 2;
    } else {
        g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        g.size = 3;
    }
    return g;
}

constexpr std::array<Utf8Glyph, 256> make_utf8() {
    std::array<Utf8Glyph, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = encode(b == 0xFF ? U' ' : glyph_of(b));
    return t;
}

constexpr auto utf8_table = make_utf8();

struct Reverse {
    char32_t cp;
    uint8_t byte;
};

// Sorted by code point for binary search; only bytes whose glyph is not ASCII.
std::array<Reverse, 160 + std::size(look_alikes)> make_reverse() {
    std::array<Reverse, 160 + std::size(look_alikes)> r{};
    std::size_t n = 0;
    for (unsigned b = 1; b < 0x20; ++b) r[n++] = {glyph_of(b), static_cast<uint8_t>(b)};
    for (unsigned b = 0x7F; b < 0x100; ++b) r[n++] = {glyph_of(b), static_cast<uint8_t>(b)};
    for (auto [cp, b] : look_alikes) r[n++] = {cp, b};
    std::sort(r.begin(), r.end(), [](Reverse a, Reverse b) { return a.cp < b.cp; });
    return r;
}

const auto reverse_table = make_reverse();

} // namespace

char32_t to_unicode(uint8_t byte) { return byte == 0 ? U' ' : glyph_of(byte); }

std::string_view utf8(uint8_t byte) {
    const Utf8Glyph& g = utf8_table[byte];
    return {g.bytes, g.size};
}

std::optional<uint8_t> from_unicode(char32_t cp) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    auto it = std::lower_bound(reverse_table.begin(), reverse_table.end(), cp,
                               [](Reverse r, char32_t c) { return r.cp < c; });
    if (it != reverse_table.end() && it->cp == cp) return it->byte;
    return std::nullopt;
}

} // namespace con::cp437
