// The text's character set. DOS texts are code page 437; a text whose bytes
// are all well-formed UTF-8, with at least one character of more than one
// byte, is shown as UTF-8. A line that begins with a markup byte (0xB0-0xB2,
// UTF-8 continuation bytes) is never well-formed, so every text with markup
// stays code page 437. KALO_CHARSET (cp437, utf-8 or auto) overrides the
// choice; U switches the view.
//
// The check runs while the text loads, over each line as it is stored, in one
// pass: eight bytes at a time through ASCII, byte by byte through the rest.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kalotxt.h"

namespace kalotxt {

bool utf8_view = false;

namespace {

struct Check {
    bool valid = true;
    bool multibyte = false;
    int need = 0; // continuation bytes still to come
    // The range of the next continuation byte: narrower right after some lead
    // bytes, which keeps out overlong forms, surrogates and code points above
    // U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
};

Check check;

constexpr uint64_t high_bits = 0x8080808080808080ULL;

} // namespace

void begin_charset_check() {
    check = Check{};
}

void check_charset(const char* line, size_t n, bool continues) {
    if (!check.valid)
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    const auto* end = p + n;
    Check c = check;
    while (p < end) {
        if (c.need == 0) {
            uint64_t w;
            while (end - p >= 8 && (std::memcpy(&w, p, 8), (w & high_bits) == 0))
                p += 8;
            if (p == end)
                break;
            const unsigned char b = *p++;
            if (b < 0x80)
                continue;
            c.multibyte = true;
            if (b >= 0xC2 && b <= 0xDF) {
                c.need = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                c.need = 2;
                c.lo = b == 0xE0 ? 0xA0 : 0x80;
                c.hi = b == 0xED ? 0x9F : 0xBF;
            } else if (b >= 0xF0 && b <= 0xF4) {
                c.need = 3;
                c.lo = b == 0xF0 ? 0x90 : 0x80;
                c.hi = b == 0xF4 ? 0x8F : 0xBF;
            } else {
                c.valid = false;
                break;
            }
        } else {
            const unsigned char b = *p++;
            if (b < c.lo || b > c.hi) {
                c.valid = false;
                break;
            }
            c.lo = 0x80;
            c.hi = 0xBF;
            --c.need;
        }
    }
    // A character cut by the end of a line only goes on in a split line.
    if (c.need != 0 && !continues)
        c.valid = false;
    check = c;
}

bool text_is_utf8() {
    return check.valid && check.need == 0 && check.multibyte;
}

void choose_charset() {
    const char* choice = std::getenv("KALO_CHARSET");
    if (choice && strcasecmp(choice, "cp437") == 0)
        set_utf8_view(false);
    else if (choice && (strcasecmp(choice, "utf-8") == 0 || strcasecmp(choice, "utf8") == 0))
        set_utf8_view(true);
    else
        set_utf8_view(text_is_utf8());
}

void set_utf8_view(bool on) {
    utf8_view = on;
    con::utf8_keys(on);
}

} // namespace kalotxt
