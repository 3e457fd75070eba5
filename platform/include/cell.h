// One cell of the text screen as the console keeps it.
#pragma once

#include <array>
#include <cstdint>

namespace con {

struct Cell {
    static constexpr int max_marks = 3;
    char32_t ch;                             // the glyph, a Unicode scalar; a code page 437 byte is kept as its glyph
    uint8_t attr;                            // foreground (low nibble), background (bits 4-6), blink (bit 7)
    uint8_t width = 1;                       // 2: a wide glyph, whose right half is the next cell; 0: that right half
    std::array<char32_t, max_marks> marks{}; // combining marks drawn with the glyph, 0 after the last
    bool operator==(const Cell&) const = default;
};

} // namespace con
