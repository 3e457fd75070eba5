// Pictures handed over at their own size (show_picture): the form snapshots
// write and the reduced form mode 13h shows. Internal to the video stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "video_control.h"

namespace video {

// Whether the picture's sizes add up: at least 1 x 1, pixels for every one of
// them, a palette of 256 entries or none.
bool well_formed(const FullPicture& picture);

// An indexed picture as RGB triples at its own size, row after row.
// Pre: well_formed(picture), with a palette.
std::vector<std::uint8_t> full_picture_rgb(const FullPicture& picture);

// Draws the picture into a 320 x 200 frame buffer shown at 4:3: reduced (or
// enlarged) to fit at its own aspect, nearest pixel, centred on black. An
// indexed picture keeps its palette, a true-colour one is dithered into a cube
// of 6 x 7 x 6 colours. Pre: well_formed(picture).
void reduce_into(const FullPicture& picture, std::span<std::uint8_t, FRAME_BYTES> frame,
                 std::array<std::uint8_t, 768>& dac);

} // namespace video
