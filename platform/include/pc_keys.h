// The PC keyboard's extended key codes, named once. getch returns an extended
// key as 0 and then one of these codes: the key's BIOS scan code, or the code
// the BIOS gives for it with Shift, Ctrl or Alt held. The terminal's key
// decoder, the window's key mapping and the programs all take their codes
// from here, so a key gives the same code wherever it is typed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pc {

// The keys that have a code of their own under each modifier.
// clang-format off
enum class Key : std::uint8_t {
    up, down, left, right, home, end, pgup, pgdn, ins, del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};
// clang-format on

// Modifier bits as terminals count them (xterm's modifier parameter less one).
enum Mods : unsigned { no_mods = 0, shift = 1, alt = 2, ctrl = 4 };

struct KeyCodes {
    std::uint8_t plain, shift, ctrl, alt;
};

// In Key's order. Shift with a cursor block key gives the plain code.
inline constexpr std::array<KeyCodes, 22> key_codes = {{
    {72, 72, 141, 152},   // up
    {80, 80, 145, 160},   // down
    {75, 75, 115, 155},   // left
    {77, 77, 116, 157},   // right
    {71, 71, 119, 151},   // home
    {79, 79, 117, 159},   // end
    {73, 73, 132, 153},   // pgup
    {81, 81, 118, 161},   // pgdn
    {82, 82, 146, 162},   // ins
    {83, 83, 147, 163},   // del
    {59, 84, 94, 104},    // f1
    {60, 85, 95, 105},    // f2
    {61, 86, 96, 106},    // f3
    {62, 87, 97, 107},    // f4
    {63, 88, 98, 108},    // f5
    {64, 89, 99, 109},    // f6
    {65, 90, 100, 110},   // f7
    {66, 91, 101, 111},   // f8
    {67, 92, 102, 112},   // f9
    {68, 93, 103, 113},   // f10
    {133, 135, 137, 139}, // f11
    {134, 136, 138, 140}, // f12
}};

// The code of a key with modifiers held: Ctrl counts before Alt, Alt before
// Shift, as the BIOS reports one code for each key press.
constexpr std::uint8_t code_of(Key key, unsigned mods = no_mods) {
    const KeyCodes& c = key_codes[static_cast<std::size_t>(key)];
    return (mods & ctrl) ? c.ctrl : (mods & alt) ? c.alt : (mods & shift) ? c.shift : c.plain;
}

// Function key n (1-12).
constexpr Key function_key(int n) { return static_cast<Key>(static_cast<int>(Key::f1) + n - 1); }

namespace scan {
inline constexpr std::uint8_t up = code_of(Key::up), down = code_of(Key::down), left = code_of(Key::left),
                              right = code_of(Key::right), home = code_of(Key::home), end = code_of(Key::end),
                              pgup = code_of(Key::pgup), pgdn = code_of(Key::pgdn), ins = code_of(Key::ins),
                              del = code_of(Key::del);
inline constexpr std::uint8_t f1 = code_of(Key::f1), f2 = code_of(Key::f2), f3 = code_of(Key::f3),
                              f4 = code_of(Key::f4), f5 = code_of(Key::f5), f6 = code_of(Key::f6),
                              f7 = code_of(Key::f7), f8 = code_of(Key::f8), f9 = code_of(Key::f9),
                              f10 = code_of(Key::f10), f11 = code_of(Key::f11), f12 = code_of(Key::f12);
inline constexpr std::uint8_t ctrl_left = code_of(Key::left, ctrl), ctrl_right = code_of(Key::right, ctrl),
                              ctrl_home = code_of(Key::home, ctrl), ctrl_end = code_of(Key::end, ctrl),
                              ctrl_pgup = code_of(Key::pgup, ctrl), ctrl_pgdn = code_of(Key::pgdn, ctrl);

// Codes of keys outside the table.
inline constexpr std::uint8_t ctrl_at = 3; // Ctrl-@ (the byte 0)
inline constexpr std::uint8_t alt_backspace = 14;
inline constexpr std::uint8_t shift_tab = 15;
inline constexpr std::uint8_t alt_enter = 28;
inline constexpr std::uint8_t alt_left_bracket = 26, alt_right_bracket = 27;
} // namespace scan

// Alt with a letter (either case), a digit, '-' or '=': the code the BIOS
// gives (the letter key's own scan code; 120-131 for the top row); 0 for
// any other character.
constexpr std::uint8_t alt_code(char c) {
    constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    constexpr std::uint8_t first[] = {16, 30, 44};
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (int r = 0; r < 3; ++r)
        if (auto i = rows[r].find(c); i != std::string_view::npos) return static_cast<std::uint8_t>(first[r] + i);
    constexpr std::string_view top_row = "1234567890-=";
    if (auto i = top_row.find(c); i != std::string_view::npos) return static_cast<std::uint8_t>(120 + i);
    return 0;
}

} // namespace pc
