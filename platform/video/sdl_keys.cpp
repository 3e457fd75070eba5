/*
 * Turns SDL key presses and typed UTF-8 text into the bytes a PC keyboard would give. Escape,
 * Enter, Backspace, Tab and Ctrl letters become single ASCII bytes, and named or Alt keys become a
 * zero byte followed by a code. key_codes handles key events, and text_codes turns text into CP437
 * bytes.
 */
#include "sdl_keys.h"

#include <SDL.h>

#include "cp437.h"
#include "pc_keys.h"

namespace video {

namespace {

struct Named {
    SDL_Keycode sym;
    pc::Key key;
};

constexpr Named named_keys[] = {
    {SDLK_UP, pc::Key::up},       {SDLK_DOWN, pc::Key::down},     {SDLK_LEFT, pc::Key::left},
    {SDLK_RIGHT, pc::Key::right}, {SDLK_HOME, pc::Key::home},     {SDLK_END, pc::Key::end},
    {SDLK_PAGEUP, pc::Key::pgup}, {SDLK_PAGEDOWN, pc::Key::pgdn}, {SDLK_INSERT, pc::Key::ins},
    {SDLK_DELETE, pc::Key::del},  {SDLK_F1, pc::Key::f1},         {SDLK_F2, pc::Key::f2},
    {SDLK_F3, pc::Key::f3},       {SDLK_F4, pc::Key::f4},         {SDLK_F5, pc::Key::f5},
    {SDLK_F6, pc::Key::f6},       {SDLK_F7, pc::Key::f7},         {SDLK_F8, pc::Key::f8},
    {SDLK_F9, pc::Key::f9},       {SDLK_F10, pc::Key::f10},       {SDLK_F11, pc::Key::f11},
    {SDLK_F12, pc::Key::f12},
};

// Two bytes, a zero and then the code, built from a two-character initializer list.
std::string extended(std::uint8_t code) { return std::string{'\0', static_cast<char>(code)}; }

} // namespace

std::string key_codes(std::int32_t sym, KeyMods mods) {
    switch (sym) {
    case SDLK_ESCAPE: return "\x1b";
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return mods.alt ? extended(pc::scan::alt_enter) : "\r";
    case SDLK_BACKSPACE: return mods.alt ? extended(pc::scan::alt_backspace) : "\b";
    case SDLK_TAB: return mods.shift ? extended(pc::scan::shift_tab) : "\t";
    default: break;
    }
    // A linear search of the 22 entries, with Shift, Alt and Ctrl folded into one mask for
    // pc::code_of.
    for (const auto& k : named_keys) {
        if (k.sym == sym)
            return extended(pc::code_of(k.key, (mods.shift ? pc::shift : 0u) | (mods.alt ? pc::alt : 0u) |
                                                   (mods.ctrl ? pc::ctrl : 0u)));
    }
    // Alt with a letter, a digit, '-' or '=' has a code of its own; the text
    // the window also sends for it is not a key then.
    if (mods.alt && sym >= 0 && sym < 128)
        if (std::uint8_t code = pc::alt_code(static_cast<char>(sym))) return extended(code);
    // Ctrl with a letter produces no text in the window: the PC gives 1-26.
    if (mods.ctrl && !mods.alt && sym >= SDLK_a && sym <= SDLK_z)
        return std::string(1, static_cast<char>(sym - SDLK_a + 1));
    // Any other key gives no bytes here.
    return {};
}

std::string text_codes(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto b = static_cast<unsigned char>(utf8[i]);
        // Sequence length from the lead byte. For example, 0xC3 >> 5 is 6, so the length is 2.
        // Continuation bytes (10xxxxxx) and 0xF8 and above give 0.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > utf8.size()) {
            ++i; // not UTF-8: skip the byte
            continue;
        }
        // The mask keeps the lead byte's payload: 0x7F >> 2 = 0x1F for two bytes. So C3 A9 gives
        // (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        // A code point with no CP437 byte is dropped.
        if (auto byte = con::cp437::from_unicode(cp)) out.push_back(static_cast<char>(*byte));
    }
    return out;
}

} // namespace video
