// Code page 437, the PC's character set: every byte's glyph as a Unicode code
// point and as UTF-8, and the way back from Unicode to a byte for key input.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace con::cp437 {

// The glyph of a byte. 0x01-0x1F and 0x7F are the PC's graphic glyphs
// (smileys, card suits, arrows, the house), not control characters; 0x00 and
// 0xFF are blank cells.
char32_t to_unicode(uint8_t byte);

// The UTF-8 bytes to send to a terminal for a byte's glyph: never a control
// character, never empty. 0x00 and 0xFF give a plain space.
std::string_view utf8(uint8_t byte);

// The byte whose glyph is the code point, if there is one. ASCII maps to
// itself; a few look-alikes that keyboards produce (Greek small beta for the
// German sharp s, the micro sign's Greek twin) map to the same byte as the
// glyph they resemble.
std::optional<uint8_t> from_unicode(char32_t cp);

} // namespace con::cp437
