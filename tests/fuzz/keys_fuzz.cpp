// The terminal key decoder on any byte stream, with the terminal falling
// silent (a timeout) wherever the input says: only PC key codes come out (0
// always followed by a scan code the PC keyboard has), nothing stays pending
// once the terminal is silent, and a valid sequence after the garbage comes
// out whole, as the very next keys.
#include <array>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "key_decoder.h"
#include "pc_keys.h"

namespace {

// The extended codes the decoder may give: those of the PC keyboard's key
// table (every key under every modifier), Alt with letters, digits, '-' and
// '=', and the few keys outside the table.
std::array<bool, 256> make_valid() {
    std::array<bool, 256> t{};
    for (const pc::KeyCodes& k : pc::key_codes)
        for (std::uint8_t code : {k.plain, k.shift, k.ctrl, k.alt}) t[code] = true;
    for (char c : std::string_view("abcdefghijklmnopqrstuvwxyz1234567890-=")) t[pc::alt_code(c)] = true;
    using namespace pc::scan;
    for (std::uint8_t code : {ctrl_at, alt_backspace, shift_tab, alt_enter, alt_left_bracket, alt_right_bracket})
        t[code] = true;
    return t;
}

const std::array<bool, 256> valid_scan = make_valid();

// Takes every key out, checking each; returns them as bytes.
std::string drain(con::KeyDecoder& d) {
    std::string out;
    while (d.has_key()) {
        uint8_t k = d.next_key();
        out += static_cast<char>(k);
        if (k == 0) {
            KALO_CHECK(d.has_key()); // an extended key comes whole
            uint8_t scan = d.next_key();
            KALO_CHECK(valid_scan[scan]);
            out += static_cast<char>(scan);
        }
    }
    return out;
}

} // namespace

KALO_FUZZ_TARGET(keys) {
    // The first byte says where the terminal falls silent: after every byte
    // whose low bits match it (0: never), so the same garbage is tried both
    // whole and cut into pieces.
    if (size == 0) return 0;
    // Bit 6 hands UTF-8 characters on as their bytes; bit 7 switches that
    // at every silence, as a viewer switching its view would.
    const unsigned every = data[0] & 7;
    bool ctrl = data[0] & 8;
    bool utf8 = data[0] & 0x40;
    con::KeyDecoder d([&ctrl] { return ctrl; });
    d.set_utf8(utf8);
    for (size_t k = 1; k < size; ++k) {
        d.feed(data[k]);
        drain(d);
        if (every != 0 && k % every == 0 && d.pending()) {
            d.timeout();
            if (data[0] & 0x80) d.set_utf8(utf8 = !utf8);
            drain(d);
        }
    }
    d.timeout();
    drain(d);
    KALO_CHECK(!d.pending());

    // After silence, keys a terminal sends are decoded whole and as the next
    // keys: Up (xterm), 'x', F5 (xterm), PgDn (Linux console, Ctrl up).
    ctrl = false;
    for (char c : std::string("\x1b[Ax\x1b[15~\x1b[6~")) d.feed(static_cast<uint8_t>(c));
    KALO_CHECK(drain(d) == std::string("\0Hx\0?\0Q", 7));
    KALO_CHECK(!d.pending());
    return 0;
}
