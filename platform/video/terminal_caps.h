// Decisions of the terminal display that depend only on what the terminal
// says about itself: pure functions, kept apart so that they can be tested.
#pragma once

#include <chafa.h>

#include <string_view>

namespace video {

// Whether a primary device attributes reply (ESC [ ? Ps ; ... c) lists 4,
// sixel graphics. Bytes around the reply are ignored.
bool device_attributes_have_sixel(std::string_view reply);

struct Caps {
    ChafaPixelMode pixel_mode;
    ChafaCanvasMode canvas_mode;
    bool few_glyphs; // the Linux console: only the half blocks and the full block
};

// Kitty and iTerm2 graphics as the terminal database knows the terminal from
// the environment; sixel only when the terminal itself says so; character
// cells otherwise. Colours as the console chooses them: 24-bit when COLORTERM
// says so, 240 colours for a 256-colour TERM, else 16.
Caps choose_caps(std::string_view term, std::string_view colorterm, bool da_sixel, bool db_kitty, bool db_iterm2);

struct Placement {
    int left, top;     // 1-based cell of the picture's top-left corner
    int width, height; // in cells
    int cell_w, cell_h; // pixels of one cell (assumed 10 x 20 when the terminal does not say)
};

// The largest 4:3 area (in pixels of the terminal's cells) that fits the
// terminal, centred. Graphics keep off the last row, which a picture reaching
// it could scroll.
Placement place_picture(int cols, int rows, int xpixel, int ypixel, bool graphics);

} // namespace video
