#pragma once

#include <array>
#include <cstdint>

namespace video {

// The DAC as the BIOS leaves it after a mode set.
std::array<std::uint8_t, 768> default_dac();

} // namespace video
