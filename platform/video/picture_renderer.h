// The terminal display's drawing: a picture turned into the bytes that show it
// on a terminal of a given size and abilities, through libchafa. No I/O: the
// console writes the bytes, so what each kind of terminal gets can be tested.
// Internal to the video stand-in.
#pragma once

#include <chafa.h>

#include <string>

#include "console_control.h"
#include "display.h"
#include "picture_scaling.h"
#include "runtime_libs.h"
#include "tty_caps.h"

namespace video {

struct Placement {
    int left, top;      // 1-based cell of the picture's top-left corner
    int width, height;  // in cells
    int cell_w, cell_h; // pixels of one cell (assumed 10 x 20 when the terminal does not say)
};

// The largest area of the picture's shape, shape_w : shape_h (4:3 for mode
// 13h), in pixels of the terminal's cells, that fits the terminal, centred.
// Graphics keep off the last row, which a picture reaching it could scroll.
Placement place_picture(int cols, int rows, int xpixel, int ypixel, bool graphics, int shape_w = 4, int shape_h = 3);

// libchafa's modes for what the terminal can do: its graphics, or character
// cells in the colours the text uses (the Linux console: 16 colours on 8
// backgrounds).
ChafaPixelMode pixel_mode_for(con::Graphics graphics);
ChafaCanvasMode canvas_mode_for(const con::TerminalCaps& caps);

class PictureRenderer {
public:
    PictureRenderer(const ChafaApi& chafa, const con::TerminalCaps& caps) : chafa_(chafa), caps_(caps) {}

    // The bytes that show the frame buffer at 4:3, centred. A whole draw (the
    // first, and after a resize or a stop) also hides the cursor and paints
    // the margins black, as the VGA showed them; a later one draws only the
    // picture again.
    std::string render(const Picture& p, const con::ScreenGeometry& screen, bool whole) const;
    // The same, always whole, for a picture at its own size: drawn at its
    // own aspect, reduced first to the pixels the terminal has for it when
    // it is larger.
    std::string render(const PictureCopy& picture, const con::ScreenGeometry& screen) const;

    // What undoes the drawing: colours reset, the cursor shown, a kitty image
    // removed.
    std::string restore_bytes() const;

private:
    std::string black() const; // the SGR sequence of a black background
    // Hides the cursor and paints the screen black around the placement.
    std::string margins(const Placement& at, const con::ScreenGeometry& screen) const;
    std::string picture_bytes(const RgbImage& image, const Placement& at) const;

    const ChafaApi& chafa_;
    con::TerminalCaps caps_;
};

} // namespace video
