// UTF-8 text as the console lays it out: decoding one character (or one
// invalid byte) at a time, how each character shows (a glyph one or two cells
// wide, a mark that joins the cell before it, or nothing), the walk over the
// cells a text takes, and simple case folding. Widths and categories come from
// utf8proc, never from the locale, so the layout is the same in every terminal
// and in every test.
#pragma once

#include "cell.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace con::unicode {

constexpr char32_t replacement = U'\uFFFD';

struct Decoded {
    char32_t cp; // the scalar, or replacement for an invalid byte
    int size;    // bytes taken: 1 for an invalid byte
    bool valid;
};

// The character at the start of s: a well-formed sequence (no overlong form,
// no surrogate, nothing above U+10FFFF), else one invalid byte.
// Pre: !s.empty().
Decoded decode(std::string_view s);

// How a character shows on the screen.
struct Shape {
    char32_t glyph; // what its cell shows
    int width;      // 1 or 2 cells; 0: a mark joining the cell before; -1: nothing
};

// Control characters never reach a terminal: 0x00-0x1F and 0x7F show as their
// code page 437 glyphs, 0x80-0x9F as U+FFFD. Invisible format characters
// (joiners, direction marks, the byte order mark) and line and paragraph
// separators take no cell.
Shape shape(char32_t cp);

// One cell of a text: a character with the marks and invisible characters
// that follow it. A mark with no cell before it gets a blank of its own.
struct TextCell {
    static constexpr int max_marks = Cell::max_marks; // further marks on one cell are dropped
    std::size_t begin = 0, end = 0;                   // its bytes in the text
    char32_t glyph = U' ';
    int width = 1;                           // 1 or 2
    std::array<char32_t, max_marks> marks{}; // 0 after the last
};

// Walks a text cell by cell from its start; invalid bytes are one U+FFFD cell
// each. Cells follow each other without gaps (invisible characters at the
// start belong to the first cell), so the end of one is the begin of the next.
class CellWalker {
public:
    explicit CellWalker(std::string_view text) : text_(text) {}
    // The next cell; false at the end of the text (invisible characters at
    // the very end belong to no cell).
    bool next(TextCell& cell);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Simple case folding: one character to one character (É to é, Σ and ς to σ,
// the Kelvin sign to k); characters whose only folding is longer (ß to ss)
// stay as they are.
char32_t fold(char32_t cp);

// Every character that folds to the same character as cp, cp itself included,
// in rising order.
std::vector<char32_t> fold_variants(char32_t cp);

// Appends the UTF-8 form of a scalar. Pre: cp is a scalar value.
inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace con::unicode
