#include "term_writer.h"

#include "cp437.h"
#include "unicode.h"

#include <algorithm>
#include <array>

namespace con {
namespace {

constexpr std::array<uint32_t, 16> vga_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// PC colours number blue as bit 0 and red as bit 2; ANSI the other way round.
int ansi_of(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// A blank cell: a space, or code page 437's blank glyphs 0x00 (kept as U+0000)
// and 0xFF (the no-break space).
bool blank_glyph(const Cell& c) {
    return (c.ch == U' ' || c.ch == U'\0' || c.ch == U'\u00A0') && c.width == 1 && c.marks[0] == 0;
}

// What the terminal is sent for a glyph or a mark: never a control character.
char32_t printable(char32_t ch) {
    if (ch < 0x20 || ch == 0x7F) return cp437::to_unicode(static_cast<uint8_t>(ch));
    if ((ch >= 0x80 && ch < 0xA0) || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return unicode::replacement;
    return ch;
}

void append_int(std::string& out, int v) { out += std::to_string(v); }

// Bytes a move to a column of the same row costs as CUF, used to decide when
// writing the cells in between again is cheaper.
constexpr int max_gap_rewrite = 4;

// A changed tail of blanks is erased with EL (three bytes, and the move to
// it) only when more than this many of its cells changed; fewer are cheaper
// written as blanks.
constexpr int max_blanks_written = 4;

} // namespace

uint32_t vga_rgb(int color) { return vga_palette[static_cast<std::size_t>(color & 15)]; }

int nearest_256(uint32_t rgb) {
    const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF),
              b = static_cast<int>(rgb & 0xFF);
    auto dist = [&](int r2, int g2, int b2) { return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2); };
    static constexpr int level[6] = {0, 95, 135, 175, 215, 255};
    int best = 16, best_d = 1 << 30;
    for (int i = 0; i < 216; ++i) {
        int d = dist(level[i / 36], level[(i / 6) % 6], level[i % 6]);
        if (d < best_d) best = 16 + i, best_d = d;
    }
    for (int i = 0; i < 24; ++i) {
        int v = 8 + 10 * i;
        int d = dist(v, v, v);
        if (d < best_d) best = 232 + i, best_d = d;
    }
    return best;
}

void TermWriter::invalidate() {
    for (Shown& s : shown_) s.valid = false;
    std::fill(row_unknown_.begin(), row_unknown_.end(), 1);
    forget_cursor_and_colors();
}

void TermWriter::forget_cursor_and_colors() {
    cur_x_ = cur_y_ = 0;
    sgr_ = -1;
    region_top_ = region_bottom_ = 0;
}

void TermWriter::set_region(int top, int bottom, std::string& out) {
    if (region_top_ == top && region_bottom_ == bottom) return;
    out += "\x1b[";
    if (top != 1 || bottom != height_) {
        append_int(out, top);
        out += ';';
        append_int(out, bottom);
    }
    out += 'r';
    region_top_ = top;
    region_bottom_ = bottom;
    cur_x_ = cur_y_ = 0; // setting the region homes the cursor
}

void TermWriter::append_color(bool fg, int color, std::string& out) const {
    switch (colors_) {
    case ColorMode::truecolor: {
        uint32_t rgb = vga_rgb(color);
        out += fg ? "38;2;" : "48;2;";
        append_int(out, static_cast<int>(rgb >> 16));
        out += ';';
        append_int(out, static_cast<int>((rgb >> 8) & 0xFF));
        out += ';';
        append_int(out, static_cast<int>(rgb & 0xFF));
        break;
    }
    case ColorMode::cube256:
        out += fg ? "38;5;" : "48;5;";
        append_int(out, nearest_256(vga_rgb(color)));
        break;
    case ColorMode::ansi16:
        if (fg)
            append_int(out, color < 8 ? 30 + ansi_of(color) : 90 + ansi_of(color - 8));
        else
            append_int(out, 40 + ansi_of(color & 7));
        break;
    }
}

std::string TermWriter::sgr(uint8_t attr) const {
    std::string out = "\x1b[0;";
    append_color(true, attr & 0x0F, out);
    out += ';';
    append_color(false, (attr >> 4) & 7, out);
    if (attr & 0x80) out += ";5";
    out += 'm';
    return out;
}

void TermWriter::set_attr(uint8_t attr, std::string& out) {
    if (sgr_ == attr) return;
    if (sgr_ < 0) {
        out += sgr(attr);
    } else {
        const uint8_t old = static_cast<uint8_t>(sgr_);
        out += "\x1b[";
        bool first = true;
        auto sep = [&] {
            if (!first) out += ';';
            first = false;
        };
        if ((old & 0x0F) != (attr & 0x0F)) {
            sep();
            append_color(true, attr & 0x0F, out);
        }
        if ((old & 0x70) != (attr & 0x70)) {
            sep();
            append_color(false, (attr >> 4) & 7, out);
        }
        if ((old & 0x80) != (attr & 0x80)) {
            sep();
            out += (attr & 0x80) ? "5" : "25";
        }
        out += 'm';
    }
    sgr_ = attr;
}

void TermWriter::move_to(int x, int y, std::string& out) {
    if (cur_x_ == x && cur_y_ == y) return;
    if (cur_y_ == y && cur_x_ > 0 && x > cur_x_) {
        out += "\x1b[";
        if (x - cur_x_ > 1) append_int(out, x - cur_x_);
        out += 'C';
    } else {
        out += "\x1b[";
        if (x != 1 || y != 1) {
            append_int(out, y);
            if (x != 1) {
                out += ';';
                append_int(out, x);
            }
        }
        out += 'H';
    }
    cur_x_ = x;
    cur_y_ = y;
}

void TermWriter::replay_scrolls(const ScreenModel& model, std::string& out, std::vector<uint8_t>& check) {
    const auto& scrolls = model.scrolls();
    for (std::size_t i = 0; i < scrolls.size();) {
        const BandScroll s = scrolls[i];
        std::size_t n = 1;
        while (i + n < scrolls.size() && scrolls[i + n] == s) ++n;
        i += n;

        const int rows = s.bottom - s.top + 1;
        bool all_unknown = true;
        for (int y = s.top; y <= s.bottom && all_unknown; ++y)
            all_unknown = row_unknown_[static_cast<std::size_t>(y - 1)] != 0;
        if (all_unknown) continue; // the band is redrawn anyway

        // The region stays set for the next scroll of the same band.
        set_region(s.top, s.bottom, out);
        move_to(1, s.up ? s.bottom : s.top, out);
        for (std::size_t k = 0; k < n; ++k) out += s.up ? "\033D" : "\033M"; // IND, RI

        // What the terminal now shows: the band moved, the rows that came in
        // unknown (the terminal blanks them in colours of its choosing).
        const int moved = static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(rows)));
        auto row_ptr = [&](int y) { return shown_.begin() + static_cast<std::ptrdiff_t>((y - 1) * width_); };
        auto flags = row_unknown_.begin() - 1; // 1-based rows
        if (s.up) {
            std::copy(row_ptr(s.top + moved), row_ptr(s.bottom + 1), row_ptr(s.top));
            std::fill(row_ptr(s.bottom - moved + 1), row_ptr(s.bottom + 1), Shown{});
            std::copy(flags + s.top + moved, flags + s.bottom + 1, flags + s.top);
            std::fill(flags + s.bottom - moved + 1, flags + s.bottom + 1, 1);
        } else {
            std::copy_backward(row_ptr(s.top), row_ptr(s.bottom + 1 - moved), row_ptr(s.bottom + 1));
            std::fill(row_ptr(s.top), row_ptr(s.top + moved), Shown{});
            std::copy_backward(flags + s.top, flags + s.bottom + 1 - moved, flags + s.bottom + 1);
            std::fill(flags + s.top, flags + s.top + moved, 1);
        }
        for (int y = s.top; y <= s.bottom; ++y) check[static_cast<std::size_t>(y - 1)] = 1;
    }
}

void TermWriter::put_cell(const Cell& c, std::string& out) {
    if (blank_glyph(c)) {
        out += ' ';
        return;
    }
    unicode::append_utf8(out, printable(c.ch));
    // A mark takes no column; a control character in its place would become
    // a glyph that does, so it is left out.
    for (char32_t m : c.marks)
        if (m != 0 && printable(m) == m) unicode::append_utf8(out, m);
}

bool TermWriter::changed(std::span<const Cell> cells, int x, int y) {
    auto differs = [&](int at) {
        const Shown& s = shown(at, y);
        return !s.valid || s.cell != cells[static_cast<std::size_t>(at - 1)];
    };
    // The two halves of a wide glyph are written together: when either
    // differs, both count as changed.
    if (differs(x)) return true;
    const int width = cells[static_cast<std::size_t>(x - 1)].width;
    if (width == 2 && x < width_) return differs(x + 1);
    if (width == 0 && x > 1) return differs(x - 1);
    return false;
}

int TermWriter::first_change_attr(const ScreenModel& model, int y) {
    const auto cells = model.row(y);
    for (int x = 1; x <= width_; ++x)
        if (changed(cells, x, y)) return cells[static_cast<std::size_t>(x - 1)].attr;
    return -1;
}

void TermWriter::render_row(const ScreenModel& model, int y, std::string& out) {
    const auto cells = model.row(y);
    auto cell = [&](int x) { return cells[static_cast<std::size_t>(x - 1)]; };
    auto changed = [&](int x) { return this->changed(cells, x, y); };

    int first = 0, last = 0;
    for (int x = 1; x <= width_; ++x)
        if (changed(x)) {
            if (!first) first = x;
            last = x;
        }
    if (!first) return;

    // A tail of blanks in one attribute is erased with one EL when that is
    // shorter than writing the changed blanks.
    int tail = width_ + 1;
    if (bce_) {
        const uint8_t a = cell(width_).attr;
        int t = width_;
        while (t >= 1 && blank_glyph(cell(t)) && cell(t).attr == a) --t;
        ++t;
        int changed_in_tail = 0;
        for (int x = t; x <= width_; ++x) changed_in_tail += changed(x) ? 1 : 0;
        if (t <= last && changed_in_tail > max_blanks_written) tail = t;
    }

    for (int x = first; x <= std::min(last, tail - 1); ++x) {
        // A right half is written with its left one.
        if (!changed(x) || cell(x).width == 0) continue;
        // Rewriting a short run of unchanged one-cell glyphs in the colours in
        // force is cheaper than a cursor move over them.
        if (cur_y_ == y && cur_x_ > 0 && cur_x_ < x && x - cur_x_ <= max_gap_rewrite) {
            bool same = true;
            for (int g = cur_x_; g < x && same; ++g) same = cell(g).attr == sgr_ && cell(g).width == 1;
            if (same) {
                for (int g = cur_x_; g < x; ++g) put_cell(cell(g), out);
                cur_x_ = x;
            }
        }
        move_to(x, y, out);
        set_attr(cell(x).attr, out);
        put_cell(cell(x), out);
        const int w = cell(x).width == 2 && x < width_ ? 2 : 1;
        for (int k = 0; k < w; ++k) shown(x + k, y) = {cell(x + k), true};
        // After the last column the terminal's cursor waits to wrap: its
        // position is best not relied on.
        cur_x_ += w;
        if (cur_x_ > width_) cur_x_ = cur_y_ = 0;
        x += w - 1;
    }

    if (tail <= width_) {
        move_to(tail, y, out);
        set_attr(cell(tail).attr, out);
        out += "\x1b[K";
        for (int x = tail; x <= width_; ++x) shown(x, y) = {cell(x), true};
    }
}

void TermWriter::render(ScreenModel& model, std::string& out) {
    if (model.width() != width_ || model.height() != height_) {
        width_ = model.width();
        height_ = model.height();
        shown_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), Shown{});
        row_unknown_.assign(static_cast<std::size_t>(height_), 1);
        forget_cursor_and_colors();
    }
    if (model.any_damage() || std::find(row_unknown_.begin(), row_unknown_.end(), 1) != row_unknown_.end()) {
        std::vector<uint8_t> check(static_cast<std::size_t>(height_), 0);
        for (int y = 1; y <= height_; ++y)
            check[static_cast<std::size_t>(y - 1)] =
                model.row_damaged(y) || row_unknown_[static_cast<std::size_t>(y - 1)];
        replay_scrolls(model, out, check);
        // Rows are drawn in the order that needs the fewest colour changes:
        // next, the first row whose first change is in the colours in force,
        // else the topmost row left. (A viewer's one-row scroll changes its
        // new row in the text's colours and the position field in the info
        // line's: this way the colours change once a scroll, not twice.)
        struct Pending {
            int y, attr;
        };
        std::vector<Pending> rows;
        for (int y = 1; y <= height_; ++y)
            if (check[static_cast<std::size_t>(y - 1)]) {
                const int attr = first_change_attr(model, y);
                if (attr >= 0) rows.push_back({y, attr});
            }
        while (!rows.empty()) {
            auto next = std::find_if(rows.begin(), rows.end(), [&](const Pending& r) { return r.attr == sgr_; });
            if (next == rows.end()) next = rows.begin();
            const int y = next->y;
            rows.erase(next);
            render_row(model, y, out);
        }
        // Every row compared is now known.
        std::fill(row_unknown_.begin(), row_unknown_.end(), 0);
    }
    move_to(model.cursor_x(), model.cursor_y(), out);
    model.clear_damage();
}

} // namespace con
