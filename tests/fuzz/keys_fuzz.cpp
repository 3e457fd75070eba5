// The terminal key decoder on any byte stream, with the terminal falling
// silent (a timeout) wherever the input says: only PC key codes come out (0
// always followed by a scan code the PC keyboard has), nothing stays pending
// once the terminal is silent, and a valid sequence after the garbage comes
// out whole, as the very next keys.
#include <array>
#include <string>

#include "fuzz_support.h"
#include "key_decoder.h"

namespace {

// The extended codes the decoder may give: cursor block keys plain, with
// Ctrl and with Alt; F1-F12 plain, Shift, Ctrl, Alt; Alt with letters,
// digits, '-' and '='; Ctrl-@, Alt-Backspace, Shift-Tab, Alt-Enter, and Alt
// with 'O', '[', ']'.
std::array<bool, 256> make_valid() {
    std::array<bool, 256> t{};
    for (int k : {72, 80, 75, 77, 71, 79, 73, 81, 82, 83, 141, 145, 115, 116, 119, 117, 132, 118, 146, 147,
                  152, 160, 155, 157, 151, 159, 153, 161, 162, 163, 3, 14, 15, 28, 26, 27})
        t[static_cast<size_t>(k)] = true;
    auto span = [&](int a, int b) {
        for (int k = a; k <= b; ++k)
            t[static_cast<size_t>(k)] = true;
    };
    span(59, 113);  // F1-F10 plain, Shift, Ctrl, Alt
    span(133, 140); // F11, F12
    span(16, 25);   // Alt q..p
    span(30, 38);   // Alt a..l
    span(44, 50);   // Alt z..m
    span(120, 131); // Alt 1..0, -, =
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
    if (size == 0)
        return 0;
    const unsigned every = data[0] & 7;
    bool ctrl = data[0] & 8;
    con::KeyDecoder d([&ctrl] { return ctrl; });
    for (size_t k = 1; k < size; ++k) {
        d.feed(data[k]);
        drain(d);
        if (every != 0 && k % every == 0 && d.pending()) {
            d.timeout();
            drain(d);
        }
    }
    d.timeout();
    drain(d);
    KALO_CHECK(!d.pending());

    // After silence, keys a terminal sends are decoded whole and as the next
    // keys: Up (xterm), 'x', F5 (xterm), PgDn (Linux console, Ctrl up).
    ctrl = false;
    for (char c : std::string("\x1b[Ax\x1b[15~\x1b[6~"))
        d.feed(static_cast<uint8_t>(c));
    KALO_CHECK(drain(d) == std::string("\0Hx\0?\0Q", 7));
    KALO_CHECK(!d.pending());
    return 0;
}
