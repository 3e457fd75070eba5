// Pictures handed over at their own size (show_picture): whether they add up,
// and the form snapshots write. Internal to the video stand-in.
#pragma once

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

} // namespace video
