// PCX files of any size and depth that DOS programs wrote: 1, 2, 4 or 8 bits
// a pixel in 1 to 4 planes, run-length encoded or not, decoded at their own
// size. The 256-colour 320 x 200 files keep their own reader (pcx.h).
#pragma once

#include <cstdint>

#include "pcx.h"

namespace kalopcx {

constexpr std::int32_t MAX_SIDE = 16384; // pixels a side, at most

// A decoded picture: width x height pixels, row after row.
struct pcx_picture {
    std::int32_t width;
    std::int32_t height;
    bool truecolor;             // 3 bytes a pixel (red, green, blue); else 1 byte, an index into palette
    unsigned char* pixels;      // from std::calloc, owned until the program ends
    unsigned char palette[768]; // 256 x (red, green, blue), 8 bits each; unused entries black
};

// Whether filename is for the general decoder: a regular file whose first byte
// is the PCX marker and whose header says anything but 8 bits a pixel in one
// plane over a 320 x 200 window. Files that cannot be opened, pipes and devices
// stay with the 320 x 200 reader.
bool general_pcx(const char* filename);

// Decodes filename into pic: 0, or -1 when the file cannot be opened, is
// refused (a combination of bits and planes the format does not define, a
// side over MAX_SIDE, less data than one scan line) or no memory can be had for
// the picture. Pixels the data does not reach are 0 (black in true colour).
std::int16_t load_general(const char* filename, pcx_picture* pic);

} // namespace kalopcx
