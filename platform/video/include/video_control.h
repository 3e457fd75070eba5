// Control and readback of the video stand-in, for tests and diagnostics, and
// the way a program hands over a picture that mode 13h cannot hold
// (show_picture). Apart from that the programs use only video.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace video {

inline constexpr int SCREEN_W = 320;
inline constexpr int SCREEN_H = 200;
inline constexpr std::size_t FRAME_BYTES = 64000;

enum class DisplayKind { automatic, sdl, terminal, headless };

// Which adapter and monitor the BIOS reports through function 1A00h.
enum class Adapter { vga_color, vga_mono, ega };

// Chooses the display for the next switch to mode 13h (automatic: KALO_DISPLAY,
// else SDL when DISPLAY or WAYLAND_DISPLAY is set and SDL's video starts, else
// the terminal).
void use_display(DisplayKind kind);
// The display in use now: headless, sdl or terminal while mode 13h is shown,
// automatic in text mode.
DisplayKind active_display();

void set_adapter(Adapter adapter);

// Back to the state at program start: mode 3, frame buffer and DAC as the BIOS
// leaves them, no display, adapter from KALO_ADAPTER, display choice automatic.
void reset();

std::uint8_t current_mode();
std::span<std::uint8_t, FRAME_BYTES> frame_buffer();

// The 256 DAC registers, red, green, blue, 6 bits each.
std::array<std::uint8_t, 768> dac();

// The frame buffer as shown: each pixel's DAC entry, each component c as
// c * 255 / 63 rounded; 320 x 200 RGB triples, row after row.
std::vector<std::uint8_t> shown_rgb();

// Retrace starts the 3DAh port has reported so far (a read of 0 followed by a
// read of 1).
std::uint64_t retraces_seen();

// Called at each retrace start the 3DAh port reports, before the caller
// carries on: lets a test see the DAC as each frame shows it. Empty: none.
void on_retrace(std::function<void()> observer);

// A picture at its own size and depth: width x height pixels, row after row,
// each an index into palette (256 x red, green, blue, 8 bits each) or, when
// palette is empty, three bytes red, green, blue.
struct FullPicture {
    int width = 0, height = 0;
    std::span<const std::uint8_t> pixels;
    std::span<const std::uint8_t> palette;
};

// Shows picture in mode 13h in place of the frame buffer and the DAC, until
// the mode is set again; the caller keeps its pixels until then. The window
// and the terminal show it scaled to fit at its own aspect (square pixels),
// black around it; KALO_SNAPSHOT writes it at its own size. The frame buffer
// and the DAC stay as they are. False, and nothing changes, outside mode 13h
// or when the sizes do not add up.
bool show_picture(const FullPicture& picture);

// Picture files: PPM (P6) and PNG (8-bit RGB, stored deflate blocks). Return
// false when the file could not be written completely; the file is written
// under a temporary name and renamed into place.
bool write_ppm(const std::string& path, std::span<const std::uint8_t> rgb, int width, int height);
bool write_png(const std::string& path, std::span<const std::uint8_t> rgb, int width, int height);
// By the name's ending: .png (any case) as PNG, anything else as PPM.
bool write_picture(const std::string& path, std::span<const std::uint8_t> rgb, int width, int height);

} // namespace video
