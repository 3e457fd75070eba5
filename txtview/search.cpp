// Text search: 'C' (case-sensitive find), 'F' (find), 'N' (find next) and
// 'B' (find previous). The search moves by whole lines and never wraps. It
// compares bytes; only 'F' in a UTF-8 view folds more than ASCII letters.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kalotxt.h"
#include "unicode.h"

namespace kalotxt {

using namespace con;

char search_string[utf8_field_size];
int search_type = 1;

namespace {

int len = 0; // length of search_string

// ASCII letters fold to lower case; no other byte changes.
constexpr unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
constexpr bool is_letter(unsigned char c) { return fold(c) >= 'a' && fold(c) <= 'z'; }

// How common a byte is in ordinary text, higher meaning more common (a rough
// English and program-text ranking). The scan looks for the pattern's two
// rarest bytes first, so that a common byte in the pattern (a blank, an 'e')
// does not make it stop at every position.
unsigned char commonness(unsigned char c, bool folded) {
    static constexpr char by_rank[] = // most common first
        " etaoinsrhldcumfpgwybvkxjqz";
    if (folded) c = fold(c);
    if (const char* at = std::strchr(by_rank, c); at && c != 0)
        return static_cast<unsigned char>(250 - 4 * (at - by_rank));
    if (c >= 'A' && c <= 'Z') // capitals: rarer than their small letters
        return static_cast<unsigned char>((250 - 4 * (std::strchr(by_rank, c + 32) - by_rank)) / 3);
    if (c >= '0' && c <= '9') return 90;
    switch (c) {
    case ',':
    case '.':
    case '-':
    case '(':
    case ')':
    case ';':
    case '=':
    case '"':
    case '\'':
    case ':':
    case '/':
    case '_': return 80;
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
        for (int i = 0; i < len; ++i) folded_pattern[i] = fold(src[i]);
        nd.text = folded_pattern;
    } else {
        nd.text = src;
    }
    if (len == 0) return nd;
    int r1 = 0;
    for (int i = 1; i < len; ++i)
        if (commonness(nd.text[i], folding) < commonness(nd.text[r1], folding)) r1 = i;
    int r2 = r1;
    for (int i = 0; i < len; ++i)
        if (i != r1 && (r2 == r1 || commonness(nd.text[i], folding) < commonness(nd.text[r2], folding))) r2 = i;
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
    if (!nd.fold) return std::memcmp(s, nd.text, nd.n) == 0;
    for (int i = 0; i < nd.n; ++i)
        if (fold(s[i]) != nd.text[i]) return false;
    return true;
}

bool byte_matches(const Needle& nd, unsigned char c, unsigned char want) { return (nd.fold ? fold(c) : c) == want; }

// The columns from j to last, one at a time.
bool line_holds_tail(const Needle& nd, const unsigned char* s, int j, int last) {
    for (; j <= last; ++j)
        if (byte_matches(nd, s[j + nd.pos1], nd.b1) && byte_matches(nd, s[j + nd.pos2], nd.b2) && same_at(nd, s + j))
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
        const __m128i hit =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(v1, set1), b1), _mm_cmpeq_epi8(_mm_or_si128(v2, set2), b2));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        for (; mask; mask &= mask - 1)
            if (same_at(nd, s + j + __builtin_ctz(mask))) return true;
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

// ---- Case-insensitive search in a UTF-8 view: Unicode simple case folding.
// Each character of the pattern stands for the UTF-8 forms of every character
// that folds like it (é and É; k, K and the Kelvin sign). A match is a run of
// such forms, one for each pattern character in turn. As a form never ends
// inside another one, the run is found form by form, backwards as well as
// forwards. The scan looks for two rare bytes of the longest run of pattern
// characters whose forms all have one length (so that their bytes stand at
// fixed places), sixteen start columns at a time, and tries the whole
// pattern only where both are in place.

struct FoldChar {
    std::vector<std::string> forms;
    int shortest = 0, longest = 0;
};

struct FoldNeedle {
    std::vector<FoldChar> chars;
    int first = 0, last = -1; // the run of fixed-length characters, both included
    int run_bytes = 0;
    int before = 0, after = 0; // fewest bytes the characters before and after the run take
    int min_bytes = 0;         // fewest bytes of a match
    // Two places in the run and the bytes that may stand there, the first
    // one repeated to fill the four; anchored when there are such places.
    bool anchored = false;
    int pos1 = 0, pos2 = 0;
    unsigned char set1[4] = {}, set2[4] = {};
};

// Whether folding needs more than ASCII: a non-ASCII byte in the pattern, or
// a letter that a non-ASCII character also folds to (the Kelvin sign to k,
// the long s to s).
bool needs_unicode_fold() {
    for (int i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(search_string[i]);
        if (c >= 0x80 || fold(c) == 'k' || fold(c) == 's') return true;
    }
    return false;
}

unsigned char byte_commonness(unsigned char b) {
    if (b < 0x80) return commonness(b, true);
    return b >= 0xC0 ? 150 : 30; // a lead byte is shared by a whole script
}

FoldNeedle prepare_fold() {
    FoldNeedle fn;
    const std::string_view pattern(search_string, static_cast<size_t>(len));
    for (size_t at = 0; at < pattern.size();) {
        const unicode::Decoded d = unicode::decode(pattern.substr(at));
        FoldChar c;
        if (d.valid) {
            for (char32_t v : unicode::fold_variants(d.cp)) {
                std::string f;
                unicode::append_utf8(f, v);
                c.forms.push_back(f);
            }
        } else {
            c.forms.emplace_back(1, pattern[at]); // a byte that is no character: itself
        }
        c.shortest = c.longest = static_cast<int>(c.forms[0].size());
        for (const std::string& f : c.forms) {
            c.shortest = std::min(c.shortest, static_cast<int>(f.size()));
            c.longest = std::max(c.longest, static_cast<int>(f.size()));
        }
        fn.min_bytes += c.shortest;
        fn.chars.push_back(std::move(c));
        at += static_cast<size_t>(d.size);
    }

    const int count = static_cast<int>(fn.chars.size());
    for (int i = 0; i < count;) {
        int j = i, bytes = 0;
        while (j < count && fn.chars[j].shortest == fn.chars[j].longest) bytes += fn.chars[j++].shortest;
        if (bytes > fn.run_bytes) {
            fn.first = i;
            fn.last = j - 1;
            fn.run_bytes = bytes;
        }
        i = j + 1;
    }
    for (int i = 0; i < fn.first; ++i) fn.before += fn.chars[i].shortest;
    for (int i = fn.last + 1; i < count; ++i) fn.after += fn.chars[i].shortest;
    if (fn.run_bytes == 0) return fn;

    // Each place in the run: the character it belongs to, and a score for
    // the bytes that may stand there (the worst where more than four may).
    struct Place {
        int ch;
        std::string bytes;
        int score;
    };
    std::vector<Place> places;
    for (int i = fn.first; i <= fn.last; ++i)
        for (int o = 0; o < fn.chars[i].shortest; ++o) {
            Place p{i, {}, 0};
            for (const std::string& f : fn.chars[i].forms)
                if (p.bytes.find(f[o]) == std::string::npos) p.bytes += f[o];
            for (char b : p.bytes) p.score = std::max<int>(p.score, byte_commonness(static_cast<unsigned char>(b)));
            if (p.bytes.size() > 4) p.score = 1000;
            places.push_back(std::move(p));
        }
    // The rarest place, then the rarest in another character; between equals
    // the one farthest from the first, since near misses tend to share a
    // beginning with the pattern.
    auto best = [&](int from, auto&& allowed) {
        int pick = -1;
        for (int k = 0; k < static_cast<int>(places.size()); ++k)
            if (allowed(k) && (pick < 0 || places[k].score < places[pick].score ||
                               (places[k].score == places[pick].score && std::abs(k - from) > std::abs(pick - from))))
                pick = k;
        return pick;
    };
    const int p1 = best(0, [](int) { return true; });
    int p2 = best(p1, [&](int k) { return places[k].ch != places[p1].ch; });
    if (p2 < 0) p2 = best(p1, [&](int k) { return k != p1; });
    if (p2 < 0) p2 = p1;
    // A place where more than four bytes may stand anchors nothing: then
    // every column is tried.
    if (places[static_cast<size_t>(p1)].bytes.size() > 4 || places[static_cast<size_t>(p2)].bytes.size() > 4) return fn;
    fn.anchored = true;
    auto fill = [&](const Place& p, unsigned char* set) {
        for (int k = 0; k < 4; ++k)
            set[k] = static_cast<unsigned char>(p.bytes[static_cast<size_t>(k) < p.bytes.size() ? k : 0]);
    };
    fn.pos1 = std::min(p1, p2);
    fn.pos2 = std::max(p1, p2);
    fill(places[static_cast<size_t>(fn.pos1)], fn.set1);
    fill(places[static_cast<size_t>(fn.pos2)], fn.set2);
    return fn;
}

// The length of the form of c that begins at s + at, or 0.
int form_at(const FoldChar& c, const unsigned char* s, int at, int n) {
    for (const std::string& f : c.forms) {
        const int k = static_cast<int>(f.size());
        if (at + k <= n && std::memcmp(s + at, f.data(), static_cast<size_t>(k)) == 0) return k;
    }
    return 0;
}

// The length of the form of c that ends at s + at, or 0.
int form_before(const FoldChar& c, const unsigned char* s, int at) {
    for (const std::string& f : c.forms) {
        const int k = static_cast<int>(f.size());
        if (k <= at && std::memcmp(s + at - k, f.data(), static_cast<size_t>(k)) == 0) return k;
    }
    return 0;
}

// Whether the pattern matches with its run beginning at column j.
bool fold_match_at(const FoldNeedle& fn, const unsigned char* s, int n, int j) {
    int at = j;
    for (int i = fn.first; i < static_cast<int>(fn.chars.size()); ++i) {
        const int k = form_at(fn.chars[static_cast<size_t>(i)], s, at, n);
        if (k == 0) return false;
        at += k;
    }
    at = j;
    for (int i = fn.first - 1; i >= 0; --i) {
        const int k = form_before(fn.chars[static_cast<size_t>(i)], s, at);
        if (k == 0) return false;
        at -= k;
    }
    return true;
}

bool in_set(unsigned char b, const unsigned char* set) {
    return b == set[0] || b == set[1] || b == set[2] || b == set[3];
}

// Whether the pattern occurs in the line s of length n (n >= fn.min_bytes).
bool fold_holds(const FoldNeedle& fn, const unsigned char* s, int n) {
    const int last = n - fn.run_bytes - fn.after; // the last place the run may begin
    int j = fn.before;
    if (!fn.anchored) {
        for (; j <= last; ++j)
            if (fold_match_at(fn, s, n, j)) return true;
        return false;
    }
#if defined(__SSE2__)
    // Every load stays within the line: j + 15 <= last gives
    // j + 15 + pos2 <= n - 1.
    __m128i set1[4], set2[4];
    for (int k = 0; k < 4; ++k) {
        set1[k] = _mm_set1_epi8(static_cast<char>(fn.set1[k]));
        set2[k] = _mm_set1_epi8(static_cast<char>(fn.set2[k]));
    }
    for (; j + 15 <= last; j += 16) {
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + fn.pos1));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + fn.pos2));
        const __m128i hit1 = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v1, set1[0]), _mm_cmpeq_epi8(v1, set1[1])),
                                          _mm_or_si128(_mm_cmpeq_epi8(v1, set1[2]), _mm_cmpeq_epi8(v1, set1[3])));
        const __m128i hit2 = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v2, set2[0]), _mm_cmpeq_epi8(v2, set2[1])),
                                          _mm_or_si128(_mm_cmpeq_epi8(v2, set2[2]), _mm_cmpeq_epi8(v2, set2[3])));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hit1, hit2)));
        for (; mask; mask &= mask - 1)
            if (fold_match_at(fn, s, n, j + __builtin_ctz(mask))) return true;
    }
#endif
    for (; j <= last; ++j)
        if (in_set(s[j + fn.pos1], fn.set1) && in_set(s[j + fn.pos2], fn.set2) && fold_match_at(fn, s, n, j))
            return true;
    return false;
}

} // namespace

int find(int type, int line) {
    if (type == 1 || type == 2) {
        search_type = type;
        keyline_prompt(type == 1 ? "Case Find \x1a " : "Find \x1a ", Colors::highlight);
        char entry[sizeof search_string];
        entry[0] = 65;
        if (!_cgets(entry, sizeof entry)) {
            restore_keyline();
            return line;
        }
        // The field's text ends at its zero byte; in a UTF-8 view entry[1]
        // counts characters, not bytes.
        len = static_cast<int>(std::strlen(entry + 2));
        std::memcpy(search_string, entry + 2, len + 1);
        type = 3;
    }

    keyline_status("Searching...", Colors::blink, Colors::normal);
    flush();

    const Needle nd = prepare(search_type == 2);
    const bool unicode_fold = search_type == 2 && utf8_view && needs_unicode_fold();
    const FoldNeedle fn = unicode_fold ? prepare_fold() : FoldNeedle{};
    const int shortest = unicode_fold ? fn.min_bytes : len;
    const int step = type == 4 ? -1 : 1;
    int found = -1;
    bool aborted = false;
    watch_start();
    for (int i = line + step; i >= 0 && i <= tot_lines; i += step) {
        const auto* s = reinterpret_cast<const unsigned char*>(ptr(i));
        const int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(s)));
        if (n < shortest) continue; // too short to hold the pattern; no look at the keyboard
        if (len == 0 || (unicode_fold ? fold_holds(fn, s, n) : line_holds(nd, s, n))) {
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
    if (found < 0 && !aborted) bell();
    restore_keyline();
    return found < 0 ? line : found;
}

void reset_search_state() {
    std::memset(search_string, 0, sizeof search_string);
    search_type = 1;
    len = 0;
}

} // namespace kalotxt
