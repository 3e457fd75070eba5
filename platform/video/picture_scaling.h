// Pictures at their own size brought to the size a window or a terminal has
// room for: where the picture goes, with which filter, and the scaled pixels.
// No I/O. Internal to the video stand-in.
#pragma once

#include <cstdint>
#include <vector>

#include "video_control.h"

namespace video {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
    int w = 0, h = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

enum class Filter {
    nearest, // at its own size or a whole multiple of it: each pixel a square block
    sharp,   // enlarged by a fraction: blocks as even as the factor allows, the edges between them blended
    smooth,  // reduced: each shown pixel the average of the picture's pixels under it
};

struct Fit {
    Rect dest;
    Filter filter;
    friend bool operator==(const Fit&, const Fit&) = default;
};

// Where a picture of pic_w x pic_h square pixels goes in an area of area_w x
// area_h: as large as fits, its aspect kept, centred (black around it), and
// how it is scaled. Pre: every size at least 1.
Fit fit_picture(int pic_w, int pic_h, int area_w, int area_h);

// The size of a window for a picture, in a desktop area of area_w x area_h:
// the 640 x 480 of a VGA screen, grown up to the picture's own size where
// the picture is larger, the picture reduced at its own aspect where the area
// is smaller still. Pre: every size at least 1.
Size window_for_picture(int pic_w, int pic_h, int area_w, int area_h);

// Pixels as red, green, blue triples, row after row.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// The picture scaled to w x h: with nearest, each shown pixel the picture's
// pixel at its centre; otherwise each shown pixel the picture's pixels under
// it averaged by the share of it each one covers (enlarging by a whole factor
// gives the same as nearest). Pre: well_formed(picture), w and h at least 1.
RgbImage scale_picture(const FullPicture& picture, int w, int h, Filter filter);

// A display's own copy of a picture handed over at its own size, from which
// it draws the picture at whatever size its window or terminal has. Larger
// than MAX_SIDE on a side, the copy is reduced by the smallest whole factor
// that brings it within (no screen shows more), each of its pixels the
// average of a block of the picture's, so that drawing at a new size does not
// go through every pixel of a 16384 x 16384 picture again.
class PictureCopy {
public:
    static constexpr int MAX_SIDE = 4096;

    // Pre: well_formed(picture). The picture is no longer needed afterwards.
    explicit PictureCopy(const FullPicture& picture);

    // The picture's own size.
    int width() const { return width_; }
    int height() const { return height_; }

    // The picture as fit scales it to fit.dest's size.
    RgbImage scaled(const Fit& fit) const;
    // The picture at its own size, or reduced: what the copy holds.
    const RgbImage& kept() const { return kept_; }

private:
    int width_, height_;
    RgbImage kept_;
};

} // namespace video
