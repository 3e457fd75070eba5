// Keys typed in the SDL window as PC key codes. Internal to the video stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace video {

// Modifier state of a key press, reduced to what the PC keyboard tells apart.
struct KeyMods {
    bool shift = false, ctrl = false, alt = false;
};

// The codes getch delivers for a key that produces no text in the window
// (Esc, Enter, Backspace, Tab, the editing and cursor keys, F1-F12, Ctrl with a
// letter) or whose text is not the key (Alt with a letter, a digit, '-' or
// '='): one ordinary code, or 0 and a scan code, as the terminal's decoder
// gives them (pc_keys.h). Empty for keys that arrive as text, and for keys the
// PC keyboard lacks. `sym` is an SDL_Keycode.
std::string key_codes(std::int32_t sym, KeyMods mods);

// The codes for text typed in the window (UTF-8): each character as its code
// page 437 byte; characters without one are dropped.
std::string text_codes(std::string_view utf8);

} // namespace video
