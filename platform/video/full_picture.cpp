// Pictures at their own size: checked, and as RGB for snapshots.
#include "full_picture.h"

namespace video {

// A non-empty palette makes the picture indexed, one byte per pixel, else three; a 4 x 2 RGB
// picture needs 24 bytes. The product is taken in size_t, not int.
bool well_formed(const FullPicture& p) {
    if (p.width < 1 || p.height < 1) return false;
    bool indexed = !p.palette.empty();
    if (indexed && p.palette.size() != 768) return false;
    return p.pixels.size() ==
           static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * (indexed ? 1 : 3);
}

std::vector<std::uint8_t> full_picture_rgb(const FullPicture& p) {
    std::vector<std::uint8_t> rgb(p.pixels.size() * 3);
    std::uint8_t* out = rgb.data();
    // Index i reads palette bytes 3i to 3i+2, so index 255 reads 765 to 767, inside the 768 bytes
    // well_formed requires.
    for (std::uint8_t i : p.pixels) {
        const std::uint8_t* c = &p.palette[static_cast<std::size_t>(i) * 3];
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
        out += 3;
    }
    return rgb;
}

} // namespace video
