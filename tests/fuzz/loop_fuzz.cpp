// The command loop fed random key streams over a small random text on the
// headless console, on screens from 1 x 1 up and with changes of the screen's
// size among the keys: no crash, and each time the loop hands back (at every
// Esc) the view it showed lies within the text (top line 0 .. tot_lines,
// column 0 .. 2040 in steps of 20), the text area shows exactly what drawing
// that page afresh shows, and the block marks and the bookmarks are unset or
// top lines the view can have. The editor key (E) is left out, and the only
// key command is one that does nothing; everything written (W, D, printing
// after F8, F10) lands in the scratch folder, the current folder here.
//
// In its UTF-8 mode (bit 6 of the first byte) the text is made of UTF-8
// characters (wide ones, marks, joiners, right-to-left letters) and invalid
// sequences of every kind, shown in a UTF-8 view; the keys add U and typed
// UTF-8. Then no cell may hold half a wide glyph or a control character.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console_control.h"
#include "fuzz_support.h"
#include "kalotxt.h"

using namespace kalotxt;

namespace {

// clang-format off
const std::string key_table[] = {
    // the loop's own keys
    "*", "+", "-", "a", "B", "b", "c", "F", "f", "g", "l", "N", "n", "p", "P", "s", "S", "W", "d",
    std::string("\0B", 2),
    std::string("\0;", 2), std::string("\0A", 2), std::string("\0C", 2), std::string("\0D", 2),
    std::string("\0G", 2), std::string("\0H", 2), std::string("\0I", 2), std::string("\0K", 2),
    std::string("\0M", 2), std::string("\0O", 2), std::string("\0P", 2), std::string("\0Q", 2),
    std::string("\0s", 2), std::string("\0v", 2), std::string("\0\x84", 2),
    std::string("\0H", 2), std::string("\0P", 2), std::string("\0Q", 2), std::string("\0M", 2),
    // what prompts and screens take
    "0", "1", "2", "3", "5", "9", "x", "y", " ", "\r", "\r", "\b", "\xe9", "\t",
    // leaving (or cancelling a prompt)
    "\x1b", "Q",
};
// clang-format on
constexpr size_t key_count = sizeof key_table / sizeof key_table[0];

// New sizes of the screen, taken among the keys.
struct Size {
    int width, height;
};
constexpr Size resizes[] = {{1, 1}, {10, 2}, {7, 3}, {20, 5}, {40, 12}, {80, 25}, {132, 60}, {300, 270}};
constexpr size_t resize_count = sizeof resizes / sizeof resizes[0];

// The UTF-8 mode's keys: the ones above, in their places, then U and
// characters typed as UTF-8.
const std::vector<std::string> utf8_key_table = [] {
    std::vector<std::string> t(key_table, key_table + key_count);
    for (const char* k : {"u", "U", "\xc3\xa9", "\xc3\x89", "\xe6\x97\xa5", "\xcc\x81", "\xf0\x9f\x98\x80", "k"})
        t.emplace_back(k);
    return t;
}();

// What the UTF-8 mode's texts are made of, one piece per byte of the input.
// clang-format off
const char* const utf8_pieces[] = {
    "a", "b", " ", "\n", "\t", "\xc3\xa9", "\xc3\x89", "\xe6\x97\xa5", "\xe6\x9c\xac", "\xf0\x9f\x98\x80",
    "\xcc\x81",           // combining acute
    "\xef\xb8\x8f",       // variation selector 16
    "\xe2\x80\x8d",       // zero-width joiner
    "\xe2\x80\x8b",       // zero-width space
    "\xd7\x90", "\xd8\xa7", // Hebrew and Arabic letters
    "\xe2\x80\xae",       // right-to-left override
    "\xe3\x80\x80", "\xef\xbc\xa1", // wide space, fullwidth A
    "\xc2\x85", "\xe2\x80\xa8", // NEL, line separator
    "\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\x80", // invalid
    "\x07", "\x1b", "\x08", "\xb1", "\xb0",
};
// clang-format on
constexpr size_t piece_count = sizeof utf8_pieces / sizeof utf8_pieces[0];

// A line the view can have on top: 0 .. tot_lines, and 0 on an empty text
// (where '+', '-' and 'S' take that 0 as they take any top line).
bool in_text_or(int v, int unset) { return v == unset || (v >= 0 && v <= (tot_lines < 0 ? 0 : tot_lines)); }

// The text area as shown: every row's characters and colours.
std::vector<con::Cell> text_area() {
    std::vector<con::Cell> cells;
    for (int y = 2; y < txt_info.screenheight; ++y)
        for (int x = 1; x <= txt_info.screenwidth; ++x) cells.push_back(con::cell_at(x, y));
    return cells;
}

bool same(const std::vector<con::Cell>& a, const std::vector<con::Cell>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k])) return false;
    return true;
}

// No half of a wide glyph without its other half, and no control character
// anywhere on the screen.
void check_cells() {
    const int w = txt_info.screenwidth;
    for (int y = 1; y <= txt_info.screenheight; ++y)
        for (int x = 1; x <= w; ++x) {
            const con::Cell c = con::cell_at(x, y);
            KALO_CHECK(c.width <= 2);
            if (c.width == 2) KALO_CHECK(x < w && con::cell_at(x + 1, y).width == 0);
            if (c.width == 0)
                KALO_CHECK(x > 1 && con::cell_at(x - 1, y).width == 2);
            else
                KALO_CHECK(c.ch == 0 || (c.ch >= 0x20 && c.ch != 0x7F && !(c.ch >= 0x80 && c.ch < 0xA0)));
            for (char32_t m : c.marks) KALO_CHECK(m == 0 || m >= 0x300);
        }
}

void check_state() {
    check_cells();
    KALO_CHECK(in_text_or(block_begin, block_unset));
    KALO_CHECK(in_text_or(block_end, block_unset));
    for (int b : bookmarks) KALO_CHECK(in_text_or(b, -1));
    // The position field, where there is one (on one row its last column is
    // cut, and there is no text area to compare).
    if (const int at = position_column(); at > 0 && txt_info.screenheight >= 2) {
        std::string f = con::row_text(1).substr(static_cast<size_t>(at - 1), 11);
        int top = std::atoi(f.substr(0, 5).c_str()) - 1;
        int column = std::atoi(f.substr(7).c_str()) - 1;
        KALO_CHECK(f[5] == ',');
        KALO_CHECK(top >= 0 && top <= (tot_lines < 0 ? 0 : tot_lines));
        KALO_CHECK(column >= 0 && column <= 2040 && column % 20 == 0);
        // What the one-row scrolls and partial redraws left on the screen is
        // what drawing that page afresh gives.
        std::vector<con::Cell> shown = text_area();
        disp_page(column, top);
        KALO_CHECK(same(shown, text_area()));
    }
}

} // namespace

KALO_FUZZ_TARGET(loop) {
    if (size < 4) return 0;
    // Bit 5 of the first byte: a small screen, 1 to 10 columns and 1 to 5 rows.
    static const int widths[] = {80, 132, 76, 40};
    const bool small = (data[0] & 0x20) != 0;
    const int width = small ? 1 + data[1] % 10 : widths[data[0] & 3];
    const int height = small ? 1 + data[1] / 10 % 5 : 3 + data[1] % 48;
    const size_t text_len = std::min<size_t>(data[2], size - 4);
    const int copies = 1 + data[3] % 16;
    const uint8_t* text_bytes = data + 4;

    const bool utf8_mode = (data[0] & 0x40) != 0;
    std::string unit;
    for (size_t k = 0; k < text_len; ++k) {
        uint8_t b = text_bytes[k];
        if (utf8_mode)
            unit += utf8_pieces[b % piece_count];
        else
            unit += (b & 0x0F) == 0 ? '\n' : b == 0xB0 ? 'x' : static_cast<char>(b);
    }
    std::string text;
    for (int k = 0; k < copies; ++k) text += unit;

    // Now and then a key-command line whose command does nothing.
    if (data[3] & 0x80) text = "\xb0y:#\xb3y runs nothing\n" + text;

    kalofuzz::fresh_viewer(width, height);
    kalofuzz::load_text(text);
    if (utf8_mode) set_utf8_view(true);
    // Files that W, D and printing write land in the scratch folder: the
    // names typed hold no '/' (and spell no device name).
    static const bool moved = chdir(kalofuzz::scratch().c_str()) == 0;
    KALO_CHECK(moved);

    const size_t key_kinds = utf8_mode ? utf8_key_table.size() : key_count;
    std::string stream;
    for (size_t k = 4 + text_len; k < size; ++k) {
        const size_t pick = data[k] % (key_kinds + resize_count);
        if (pick >= key_kinds) {
            con::push_keys(stream);
            stream.clear();
            con::push_resize(resizes[pick - key_kinds].width, resizes[pick - key_kinds].height);
        } else {
            stream += utf8_key_table[pick]; // key_table's keys come first in it
        }
    }
    con::push_keys(stream);
    // Each Esc the loop ends on hands back a view to look at; once the keys
    // run out, the headless console answers Esc and the loop ends for good.
    for (;;) {
        int before = con::key_underflows();
        display();
        check_state();
        if (con::key_underflows() != before) break;
    }
    return 0;
}
