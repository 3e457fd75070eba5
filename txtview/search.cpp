// Text search: 'C' (case-sensitive find), 'F' (find), 'N' (find next) and
// 'B' (find previous). The search moves by whole lines and never wraps.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kalotxt.h"

namespace kalotxt {

using namespace con;

char search_string[75];
int search_type = 1;

namespace {

int len = 0; // length of search_string

// ASCII letters fold to lower case; no other byte changes.
constexpr unsigned char fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}
constexpr bool is_letter(unsigned char c) {
    return fold(c) >= 'a' && fold(c) <= 'z';
}

// How common a byte is in ordinary text, higher meaning more common (a rough
// English and program-text ranking). The scan looks for the pattern's two
// rarest bytes first, so that a common byte in the pattern (a blank, an 'e')
// does not make it stop at every position.
unsigned char commonness(unsigned char c, bool folded) {
    static constexpr char by_rank[] = // most common first
        " etaoinsrhldcumfpgwybvkxjqz";
    if (folded)
        c = fold(c);
    if (const char* at = std::strchr(by_rank, c); at && c != 0)
        return static_cast<unsigned char>(250 - 4 * (at - by_rank));
    if (c >= 'A' && c <= 'Z') // capitals: rarer than their small letters
        return static_cast<unsigned char>(
            (250 - 4 * (std::strchr(by_rank, c + 32) - by_rank)) / 3);
    if (c >= '0' && c <= '9')
        return 90;
    switch (c) {
    case ',': case '.': case '-': case '(': case ')': case ';': case '=':
    case '"': case '\'': case ':': case '/': case '_':
        return 80;
    }
    return c < 128 ? 40 : 20;
}

// The pattern prepared for one search.
struct Needle {
    const unsigned char* text; // the pattern, folded when fold is set
    int n;
    bool fold;
    // Two positions of rare bytes in the pattern, first <= second, and the
    // bytes there (folded when fold is set and the byte is a letter).
    int pos1, pos2;
    unsigned char b1, b2;
    // Set into the line's bytes before they are compared with b1 and b2:
    // 0x20 for a letter under folding, else 0.
    unsigned char set1, set2;
};

unsigned char folded_pattern[sizeof search_string];

Needle prepare(bool folding) {
    Needle nd{};
    nd.n = len;
    nd.fold = folding;
    const auto* src = reinterpret_cast<const unsigned char*>(search_string);
    if (folding) {
        for (int i = 0; i < len; ++i)
            folded_pattern[i] = fold(src[i]);
        nd.text = folded_pattern;
    } else {
        nd.text = src;
    }
    if (len == 0)
        return nd;
    int r1 = 0;
    for (int i = 1; i < len; ++i)
        if (commonness(nd.text[i], folding) < commonness(nd.text[r1], folding))
            r1 = i;
    int r2 = r1;
    for (int i = 0; i < len; ++i)
        if (i != r1 && (r2 == r1 || commonness(nd.text[i], folding) <
                                        commonness(nd.text[r2], folding)))
            r2 = i;
    nd.pos1 = r1 < r2 ? r1 : r2;
    nd.pos2 = r1 < r2 ? r2 : r1;
    nd.b1 = nd.text[nd.pos1];
    nd.b2 = nd.text[nd.pos2];
    nd.set1 = folding && is_letter(nd.b1) ? 0x20 : 0;
    nd.set2 = folding && is_letter(nd.b2) ? 0x20 : 0;
    return nd;
}

// The pattern against the line at s: exact, or with ASCII letters folded.
bool same_at(const Needle& nd, const unsigned char* s) {
    if (!nd.fold)
        return std::memcmp(s, nd.text, nd.n) == 0;
    for (int i = 0; i < nd.n; ++i)
        if (fold(s[i]) != nd.text[i])
            return false;
    return true;
}

bool byte_matches(const Needle& nd, unsigned char c, unsigned char want) {
    return (nd.fold ? fold(c) : c) == want;
}

// The columns from j to last, one at a time.
bool line_holds_tail(const Needle& nd, const unsigned char* s, int j, int last) {
    for (; j <= last; ++j)
        if (byte_matches(nd, s[j + nd.pos1], nd.b1) &&
            byte_matches(nd, s[j + nd.pos2], nd.b2) && same_at(nd, s + j))
            return true;
    return false;
}

#if defined(__SSE2__)
// Sixteen start columns at a time: both rare bytes must be in place before the
// whole pattern is compared. Under folding a letter is compared with its
// small form after setting bit 5, which takes exactly the capital and the
// small letter to it. Every load stays within the line: j + 15 <= last gives
// j + 15 + pos2 <= last + nd.n - 1 = n - 1.

bool line_holds_sse2(const Needle& nd, const unsigned char* s, int n) {
    const int last = n - nd.n; // the last start column
    const __m128i set1 = _mm_set1_epi8(static_cast<char>(nd.set1));
    const __m128i set2 = _mm_set1_epi8(static_cast<char>(nd.set2));
    const __m128i b1 = _mm_set1_epi8(static_cast<char>(nd.b1));
    const __m128i b2 = _mm_set1_epi8(static_cast<char>(nd.b2));
    int j = 0;
    for (; j + 15 <= last; j += 16) {
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + nd.pos1));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + nd.pos2));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(v1, set1), b1),
                                          _mm_cmpeq_epi8(_mm_or_si128(v2, set2), b2));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        for (; mask; mask &= mask - 1)
            if (same_at(nd, s + j + __builtin_ctz(mask)))
                return true;
    }
    return line_holds_tail(nd, s, j, last);
}

#endif

// Whether the pattern occurs in the line s of length n (n >= nd.n > 0).
bool line_holds(const Needle& nd, const unsigned char* s, int n) {
#if defined(__SSE2__)
    return line_holds_sse2(nd, s, n);
#else
    return line_holds_tail(nd, s, 0, n - nd.n);
#endif
}

void search_prompt(int type) {
    gotoxy(1, txt_info.screenheight);
    highlight_colors();
    cprintf("%sFind \x1a ", type == 1 ? "Case " : "");
    clreol();
    normal_colors();
}

} // namespace

int find(int type, int line) {
    if (type == 1 || type == 2) {
        search_type = type;
        search_prompt(type);
        char entry[sizeof search_string];
        entry[0] = 65;
        if (!_cgets(entry)) {
            restore_keyline();
            return line;
        }
        len = static_cast<unsigned char>(entry[1]);
        std::memcpy(search_string, entry + 2, len + 1);
        type = 3;
    }

    gotoxy(1, txt_info.screenheight);
    blink_colors();
    cputs("Searching...");
    normal_colors();
    clreol();
    flush();

    const Needle nd = prepare(search_type == 2);
    const int step = type == 4 ? -1 : 1;
    int found = -1;
    bool aborted = false;
    watch_start();
    for (int i = line + step; i >= 0 && i <= tot_lines; i += step) {
        const auto* s = reinterpret_cast<const unsigned char*>(ptr(i));
        const int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(s)));
        if (n < len)
            continue; // too short to hold the pattern; no look at the keyboard
        if (len == 0 || line_holds(nd, s, n)) {
            found = i;
            break;
        }
        if (watch_escape()) {
            aborted = true;
            break;
        }
    }

    // An Esc typed while the search ran stops it, also one it had no time
    // to see.
    if (!aborted && watch_end()) {
        aborted = true;
        found = -1;
    }
    if (found < 0 && !aborted)
        bell();
    restore_keyline();
    return found < 0 ? line : found;
}

} // namespace kalotxt
