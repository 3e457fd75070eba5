// What shows mode 13h: a window, the terminal, or nothing. Internal to the
// video stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "video_control.h"

namespace video {

// The frame buffer and the DAC as they are now, or, when full is set, a
// picture handed over at its own size shown in their place. Each picture
// handed over has a serial of its own; its pixels are the caller's and last
// only until the mode is set again, so a display copies what it keeps.
struct Picture {
    std::span<const std::uint8_t, FRAME_BYTES> pixels;
    std::span<const std::uint8_t, 768> dac;
    const FullPicture* full = nullptr;
    std::uint64_t full_serial = 0;
};

// A 6-bit DAC component as an 8-bit colour value, rounded.
constexpr std::uint8_t scale6(std::uint8_t c) { return static_cast<std::uint8_t>((c * 255 + 31) / 63); }

// 320 x 200 RGB triples (out.size() == 3 * FRAME_BYTES).
void picture_rgb(const Picture& p, std::span<std::uint8_t> out);

class Display {
public:
    virtual ~Display() = default;
    virtual DisplayKind kind() const = 0;
    // A vertical retrace has begun: what the program changed becomes visible.
    virtual void retrace(const Picture& p) = 0;
    // Shows the picture and waits for one key code (as con::getch delivers it).
    virtual int wait_key(const Picture& p) = 0;
};

// Each returns nullptr when that display cannot be had here.
std::unique_ptr<Display> open_sdl_display();
std::unique_ptr<Display> open_terminal_display();
std::unique_ptr<Display> open_headless_display();

} // namespace video
