// The text's character set. DOS texts are code page 437; a text whose bytes
// are all well-formed UTF-8, with at least one character of more than one
// byte, is shown as UTF-8. A line that begins with a markup byte (0xB0-0xB2,
// UTF-8 continuation bytes) is never well-formed, so every text with markup
// stays code page 437. KALO_CHARSET (cp437, utf-8 or auto) overrides the
// choice; U switches the view.
//
// The check runs while the text loads, over each line as it is stored, in one
// pass: sixteen bytes at a time where the processor has SSSE3 (every x86-64
// processor since about 2008), else eight bytes at a time through ASCII and
// byte by byte through the rest. Only a character cut by the end of a line
// is followed byte by byte, as it may go on in the next one.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KALO_SSSE3_UTF8 1
#endif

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

// Byte by byte (eight at a time through ASCII) from p to end, carrying the
// state of a character cut by a line's end.
void check_bytes(Check& c, const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        if (c.need == 0) {
            uint64_t w;
            while (end - p >= 8 && (std::memcpy(&w, p, 8), (w & high_bits) == 0)) p += 8;
            if (p == end) break;
            const unsigned char b = *p++;
            if (b < 0x80) continue;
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
                return;
            }
        } else {
            const unsigned char b = *p++;
            if (b < c.lo || b > c.hi) {
                c.valid = false;
                return;
            }
            c.lo = 0x80;
            c.hi = 0xBF;
            --c.need;
        }
    }
}

#if defined(KALO_SSSE3_UTF8)

// Keiser and Lemire's check ("Validating UTF-8 in less than one instruction
// per byte", 2021): every byte is looked at with the byte before it through
// three 16-entry tables, each giving the faults that its nibble allows; a
// fault is a bit set in all three. Third and fourth bytes of a character are
// told from a stray second continuation by the bytes two and three back.
struct Blocks {
    __m128i prev, error, incomplete, seen;
};

__attribute__((target("ssse3"))) inline void check_block(Blocks& b, __m128i in) {
    constexpr char too_short = 1 << 0, too_long = 1 << 1, overlong_3 = 1 << 2, too_large = 1 << 3, surrogate = 1 << 4,
                   overlong_2 = 1 << 5, too_large_1000 = 1 << 6, overlong_4 = 1 << 6;
    constexpr char two_conts = static_cast<char>(1 << 7);
    constexpr char carry = too_short | too_long | two_conts;
    b.seen = _mm_or_si128(b.seen, in);
    if (_mm_movemask_epi8(in) == 0) {
        b.error = _mm_or_si128(b.error, b.incomplete);
        b.prev = in;
        return;
    }
    const __m128i byte_1_high =
        _mm_setr_epi8(too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long, // ASCII
                      two_conts, two_conts, two_conts, two_conts,                                     // continuation
                      too_short | overlong_2, too_short,                                              // 2-byte lead
                      too_short | overlong_3 | surrogate,                                             // 3-byte lead
                      too_short | too_large | too_large_1000 | overlong_4);                           // 4-byte lead
    const __m128i byte_1_low = _mm_setr_epi8(
        carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry, carry | too_large,
        carry | too_large | too_large_1000, carry | too_large | too_large_1000, carry | too_large | too_large_1000,
        carry | too_large | too_large_1000, carry | too_large | too_large_1000, carry | too_large | too_large_1000,
        carry | too_large | too_large_1000, carry | too_large | too_large_1000,
        carry | too_large | too_large_1000 | surrogate, carry | too_large | too_large_1000,
        carry | too_large | too_large_1000);
    const __m128i byte_2_high = _mm_setr_epi8(
        too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
        too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4,
        too_long | overlong_2 | two_conts | overlong_3 | too_large,
        too_long | overlong_2 | two_conts | surrogate | too_large,
        too_long | overlong_2 | two_conts | surrogate | too_large, too_short, too_short, too_short, too_short);
    // Lead bytes in the last three places whose characters the block does not
    // finish.
    const __m128i last_whole = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             static_cast<char>(0xEF), static_cast<char>(0xDF), static_cast<char>(0xBF));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i prev1 = _mm_alignr_epi8(in, b.prev, 15);
    const __m128i faults =
        _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(byte_1_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                                    _mm_shuffle_epi8(byte_1_low, _mm_and_si128(prev1, nibble))),
                      _mm_shuffle_epi8(byte_2_high, _mm_and_si128(_mm_srli_epi16(in, 4), nibble)));
    const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(in, b.prev, 14), _mm_set1_epi8(0xE0 - 0x80));
    const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(in, b.prev, 13), _mm_set1_epi8(0xF0 - 0x80));
    const __m128i must_continue = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(-128));
    b.error = _mm_or_si128(b.error, _mm_xor_si128(must_continue, faults));
    b.incomplete = _mm_subs_epu8(in, last_whole);
    b.prev = in;
}

// Whether p .. p + n is whole characters of well-formed UTF-8 (a character
// cut by the end is a fault). Sets multibyte when a byte above 127 is seen.
__attribute__((target("ssse3"))) bool whole_utf8_ssse3(const unsigned char* p, size_t n, bool* multibyte) {
    Blocks b{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    size_t i = 0;
    for (; i + 16 <= n; i += 16) check_block(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (i < n) {
        unsigned char rest[16] = {};
        std::memcpy(rest, p + i, n - i);
        check_block(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest)));
    }
    b.error = _mm_or_si128(b.error, b.incomplete);
    if (_mm_movemask_epi8(b.seen) != 0) *multibyte = true;
    return _mm_movemask_epi8(_mm_cmpeq_epi8(b.error, _mm_setzero_si128())) == 0xFFFF;
}

// Asked while statics are set up, so the processor is looked at first.
const bool have_ssse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));

#endif

// Where the last character of p .. end begins when the bytes do not finish
// it, else end.
const unsigned char* cut_character(const unsigned char* p, const unsigned char* end) {
    for (int back = 1; back <= 3 && end - back >= p; ++back) {
        const unsigned char b = end[-back];
        if ((b & 0xC0) == 0x80) continue;
        const int size = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return size > back ? end - back : end;
    }
    return end;
}

} // namespace

void begin_charset_check() { check = Check{}; }

void check_charset(const char* line, size_t n, bool continues) {
    if (!check.valid) return;
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    const auto* end = p + n;
    Check& c = check;
#if defined(KALO_SSSE3_UTF8)
    if (have_ssse3) {
        // The rest of a character begun on the line before, then the whole
        // characters sixteen bytes at a time, then a character the line cuts.
        const unsigned char* whole = p;
        for (; c.need != 0 && whole < end && c.valid; ++whole) check_bytes(c, whole, whole + 1);
        const unsigned char* cut = cut_character(whole, end);
        if (c.valid && !whole_utf8_ssse3(whole, static_cast<size_t>(cut - whole), &c.multibyte)) c.valid = false;
        p = cut;
    }
#endif
    if (c.valid) check_bytes(c, p, end);
    // A character cut by the end of a line only goes on in a split line.
    if (c.need != 0 && !continues) c.valid = false;
}

bool text_is_utf8() { return check.valid && check.need == 0 && check.multibyte; }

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
