/*
 * Three pure functions turn what a terminal reports about itself into display decisions: whether a
 * device attributes reply offers sixels, which chafa pixel and canvas modes to use, and where a
 * 4:3 picture goes in character cells. They share no state, so they can be called in any order.
 */
#include "terminal_caps.h"

#include <algorithm>
#include <cmath>

namespace video {

bool device_attributes_have_sixel(std::string_view reply) {
    std::size_t start = reply.find("\x1b[?");
    if (start == std::string_view::npos) return false;
    int param = 0;
    bool digits = false;
    // Each ';' or the final 'c' closes a parameter, and a 4 among them answers yes: ESC[?62;4;6c
    // reads 62, then 4, and returns true. Capping at 9999 keeps a long run of digits from
    // overflowing.
    for (std::size_t i = start + 3; i < reply.size(); ++i) {
        char c = reply[i];
        if (c >= '0' && c <= '9') {
            param = param * 10 + (c - '0');
            digits = true;
            if (param > 9999) param = 9999;
        } else if (c == ';' || c == 'c') {
            if (digits && param == 4) return true;
            if (c == 'c') return false;
            param = 0;
            digits = false;
        } else {
            return false; // not a device attributes reply
        }
    }
    return false; // cut short
}

Caps choose_caps(std::string_view term, std::string_view colorterm, bool da_sixel, bool db_kitty, bool db_iterm2) {
    Caps c{};
    // Kitty wins over iTerm2, and both win over sixel.
    c.pixel_mode = db_kitty    ? CHAFA_PIXEL_MODE_KITTY
                   : db_iterm2 ? CHAFA_PIXEL_MODE_ITERM2
                   : da_sixel  ? CHAFA_PIXEL_MODE_SIXELS
                               : CHAFA_PIXEL_MODE_SYMBOLS;
    bool linux_console = term == "linux";
    if (colorterm == "truecolor" || colorterm == "24bit") c.canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR;
    else if (term.find("256") != std::string_view::npos) c.canvas_mode = CHAFA_CANVAS_MODE_INDEXED_240;
    else if (linux_console) c.canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16_8;
    else c.canvas_mode = CHAFA_CANVAS_MODE_INDEXED_16;
    c.few_glyphs = linux_console;
    return c;
}

Placement place_picture(int cols, int rows, int xpixel, int ypixel, bool graphics) {
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    Placement p{};
    p.cell_w = xpixel > 0 ? std::max(1, xpixel / cols) : 10;
    p.cell_h = ypixel > 0 ? std::max(1, ypixel / rows) : 20;
    int avail = graphics && rows > 1 ? rows - 1 : rows;
    // Height first; too wide for the terminal: width first.
    int h = avail;
    // With 80 x 25 cells over 800 x 500 pixels and graphics, cells are 10 x 20 and avail is 24.
    // Then w = 24*20*4/30 = 64, which fits, so the picture is 64 x 24 at column 9, row 1.
    int w = static_cast<int>(std::lround(h * p.cell_h * 4.0 / (3.0 * p.cell_w)));
    if (w > cols) {
        w = cols;
        h = static_cast<int>(std::lround(w * p.cell_w * 3.0 / (4.0 * p.cell_h)));
    }
    p.width = std::clamp(w, 1, cols);
    p.height = std::clamp(h, 1, avail);
    p.left = (cols - p.width) / 2 + 1;
    p.top = (avail - p.height) / 2 + 1;
    return p;
}

} // namespace video
