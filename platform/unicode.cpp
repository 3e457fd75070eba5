#include "unicode.h"

#include "cp437.h"

#include <algorithm>
#include <utf8proc.h>
#include <utility>

namespace con::unicode {

Decoded decode(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char b = p[0];
    if (b < 0x80) return {b, 1, true};
    const Decoded bad{replacement, 1, false};
    int need;
    char32_t cp;
    // The second byte's range excludes overlong forms, surrogates and
    // anything above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return bad;
    }
    if (s.size() <= static_cast<std::size_t>(need)) return bad;
    for (int k = 1; k <= need; ++k) {
        const unsigned char c = p[k];
        if (c < lo || c > hi) return bad;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, need + 1, true};
}

Shape shape(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F) return {cp437::to_unicode(static_cast<uint8_t>(cp)), 1};
    if (cp < 0x7F) return {cp, 1};
    if (cp < 0xA0) return {replacement, 1};
    const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    if (width > 0) return {cp, width > 1 ? 2 : 1};
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME: return {cp, 0};
    default: return {cp, -1};
    }
}

bool CellWalker::next(TextCell& cell) {
    cell = TextCell{};
    cell.begin = pos_;
    bool based = false;
    int marks = 0;
    while (pos_ < text_.size()) {
        const Decoded d = decode(text_.substr(pos_));
        const Shape s = shape(d.cp);
        if (!based) {
            if (s.width < 0) {
                pos_ += static_cast<std::size_t>(d.size);
                continue;
            }
            based = true;
            if (s.width == 0) {
                // A mark with nothing to join: shown over a blank.
                cell.marks[static_cast<std::size_t>(marks++)] = s.glyph;
            } else {
                cell.glyph = s.glyph;
                cell.width = s.width;
            }
        } else if (s.width > 0) {
            break;
        } else if (s.width == 0 && marks < TextCell::max_marks) {
            cell.marks[static_cast<std::size_t>(marks++)] = s.glyph;
        }
        pos_ += static_cast<std::size_t>(d.size);
    }
    cell.end = pos_;
    return based;
}

char32_t fold(char32_t cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
    utf8proc_int32_t out[4];
    int boundclass = 0;
    const auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), out, 4, UTF8PROC_CASEFOLD, &boundclass);
    if (n == 1) return static_cast<char32_t>(out[0]);
    // A longer full folding: the simple one, where there is one, is the
    // small letter (capital sharp s to sharp s). The capital I with dot has
    // no simple folding outside Turkic rules.
    if (cp == U'\u0130') return cp;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

std::vector<char32_t> fold_variants(char32_t cp) {
    // Every character whose folding differs from itself, with that folding,
    // sorted by the folding. No character above U+1FFFF folds.
    static const std::vector<std::pair<char32_t, char32_t>> folded = [] {
        std::vector<std::pair<char32_t, char32_t>> v;
        for (char32_t c = 0; c < 0x20000; ++c)
            if (!(c >= 0xD800 && c <= 0xDFFF))
                if (char32_t f = fold(c); f != c) v.emplace_back(f, c);
        std::sort(v.begin(), v.end());
        return v;
    }();
    const char32_t f = fold(cp);
    std::vector<char32_t> out{f};
    auto it = std::lower_bound(folded.begin(), folded.end(), std::pair<char32_t, char32_t>{f, 0});
    for (; it != folded.end() && it->first == f; ++it) out.push_back(it->second);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace con::unicode
