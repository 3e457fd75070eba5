#include "sdl_keys.h"

#include <SDL.h>

#include "cp437.h"

namespace video {

namespace {

struct Extended {
    SDL_Keycode sym;
    std::uint8_t plain, ctrl; // scan codes; 0 = none with that modifier
};

// PC scan codes of the extended keys, plain and with Ctrl.
constexpr Extended extended_keys[] = {
    {SDLK_F1, 59, 94},    {SDLK_F2, 60, 95},    {SDLK_F3, 61, 96},     {SDLK_F4, 62, 97},
    {SDLK_F5, 63, 98},    {SDLK_F6, 64, 99},    {SDLK_F7, 65, 100},    {SDLK_F8, 66, 101},
    {SDLK_F9, 67, 102},   {SDLK_F10, 68, 103},  {SDLK_F11, 133, 137},  {SDLK_F12, 134, 138},
    {SDLK_HOME, 71, 119}, {SDLK_UP, 72, 141},   {SDLK_PAGEUP, 73, 132}, {SDLK_LEFT, 75, 115},
    {SDLK_RIGHT, 77, 116}, {SDLK_END, 79, 117}, {SDLK_DOWN, 80, 145},  {SDLK_PAGEDOWN, 81, 118},
    {SDLK_INSERT, 82, 146}, {SDLK_DELETE, 83, 147},
};

} // namespace

std::string key_codes(std::int32_t sym, KeyMods mods) {
    switch (sym) {
    case SDLK_ESCAPE: return "\x1b";
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return "\r";
    case SDLK_BACKSPACE: return "\b";
    case SDLK_TAB: return mods.shift ? std::string("\0\x0f", 2) : "\t";
    default: break;
    }
    for (const auto& k : extended_keys) {
        if (k.sym == sym) {
            std::uint8_t scan = mods.ctrl ? k.ctrl : k.plain;
            return std::string{'\0', static_cast<char>(scan)};
        }
    }
    // Ctrl with a letter produces no text in the window: the PC gives 1-26.
    if (mods.ctrl && !mods.alt && sym >= SDLK_a && sym <= SDLK_z)
        return std::string(1, static_cast<char>(sym - SDLK_a + 1));
    return {};
}

std::string text_codes(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto b = static_cast<unsigned char>(utf8[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > utf8.size()) {
            ++i; // not UTF-8: skip the byte
            continue;
        }
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        if (auto byte = con::cp437::from_unicode(cp)) out.push_back(static_cast<char>(*byte));
    }
    return out;
}

} // namespace video
