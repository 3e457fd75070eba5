/*
 * Implements the cell model over a flat row-major vector addressed by 1-based coordinates. Every
 * change marks the rows it touched as damaged, and full-width one-row moves are also kept as band
 * scrolls. store() and repair_rows() keep the two halves of each wide glyph together. Teletype
 * output runs through put or put_glyph, then advance and line_feed, which scroll the window off
 * its bottom row unless scrolling is held. A device reads the damage and then calls
 * clear_damage().
 */
#include "screen_model.h"

#include "cp437.h"

#include <algorithm>

namespace con {
namespace {

// Scrolls kept for one flush; beyond this the device just redraws the rows.
constexpr std::size_t max_scrolls = 64;

} // namespace

// Sizes below 1 become 1, so the grid is never empty and index() stays valid. The window starts as
// the whole screen, and damaged_ holds one flag per row.
ScreenModel::ScreenModel(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), Cell{' ', default_attr}),
      window_{1, 1, width_, height_}, damaged_(static_cast<std::size_t>(height_), 0) {}

std::span<const Cell> ScreenModel::row(int y) const {
    return std::span<const Cell>(cells_).subspan(index(1, y), static_cast<std::size_t>(width_));
}

bool ScreenModel::set_window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > width_ || bottom > height_ || left > right || top > bottom) return false;
    window_ = {left, top, right, bottom};
    cx_ = left;
    cy_ = top;
    return true;
}

bool ScreenModel::gotoxy(int x, int y) {
    // The screen position is worked out before the check. With window left 10 and x = 3, sx is 12.
    // Only x and y below 1 and the right and bottom edges are tested, because sx and sy cannot
    // fall left of or above the window once x and y are at least 1.
    int sx = window_.left + x - 1, sy = window_.top + y - 1;
    if (x < 1 || y < 1 || sx > window_.right || sy > window_.bottom) return false;
    cx_ = sx;
    cy_ = sy;
    return true;
}

void ScreenModel::set_cursor(int x, int y) {
    cx_ = std::clamp(x, window_.left, window_.right);
    cy_ = std::clamp(y, window_.top, window_.bottom);
}

void ScreenModel::clear_window() {
    for (int y = window_.top; y <= window_.bottom; ++y)
        for (int x = window_.left; x <= window_.right; ++x) at(x, y) = {' ', attr_};
    // A wide glyph that straddles the window edge would lose its half inside the window, so its
    // leftover half outside is blanked before the rows are marked.
    repair_rows(window_.top, window_.bottom);
    damage_rows(window_.top, window_.bottom);
    cx_ = window_.left;
    cy_ = window_.top;
}

void ScreenModel::clear_to_eol() {
    for (int x = cx_; x <= window_.right; ++x) at(x, cy_) = {' ', attr_};
    repair_rows(cy_, cy_);
    damage_rows(cy_, cy_);
}

void ScreenModel::fill(uint8_t attr) {
    std::fill(cells_.begin(), cells_.end(), Cell{' ', attr});
    damage_all();
}

void ScreenModel::put(uint8_t c) {
    switch (c) {
    case 7: ++bells_; return;
    case 8:
        if (cx_ > window_.left) --cx_;
        return;
    case 10: line_feed(); return;
    case 13: cx_ = window_.left; return;
    default: break;
    }
    // The zero byte is kept as U+0000, a blank that reads back as that byte.
    store(cx_, cy_, {c == 0 ? U'\0' : cp437::to_unicode(c), attr_});
    damage_rows(cy_, cy_);
    advance();
}

void ScreenModel::put_glyph(char32_t glyph, int width, const std::array<char32_t, Cell::max_marks>& marks) {
    // A wide glyph needs two columns. With the window's right edge at 80 and the cursor at 80, the
    // cell gets a blank, and advance() then wraps to the next row.
    if (width == 2 && cx_ < window_.right) {
        store(cx_, cy_, {glyph, attr_, 2, marks});
        store(cx_ + 1, cy_, {0, attr_, 0});
        // The extra step plus the one in advance() moves the cursor past both halves.
        ++cx_;
    } else {
        store(cx_, cy_, width == 2 ? Cell{' ', attr_} : Cell{glyph, attr_, 1, marks});
    }
    damage_rows(cy_, cy_);
    advance();
}

void ScreenModel::advance() {
    if (++cx_ > window_.right) {
        cx_ = window_.left;
        line_feed();
    }
}

void ScreenModel::store(int x, int y, Cell c) {
    Cell& old = at(x, y);
    // Overwriting either half of a wide glyph blanks its partner, keeping that cell's attribute.
    if (old.width == 2 && x < width_)
        at(x + 1, y) = {' ', at(x + 1, y).attr};
    else if (old.width == 0 && x > 1)
        at(x - 1, y) = {' ', at(x - 1, y).attr};
    old = c;
}

void ScreenModel::repair_rows(int top, int bottom) {
    for (int y = top; y <= bottom; ++y)
        for (int x = 1; x <= width_; ++x) {
            Cell& c = at(x, y);
            // A cell is whole when it is narrow, or when it is a left or right half whose partner
            // sits beside it. Anything else is a stray half and becomes a blank.
            const bool whole = c.width == 1 || (c.width == 2 && x < width_ && at(x + 1, y).width == 0) ||
                               (c.width == 0 && x > 1 && at(x - 1, y).width == 2);
            if (!whole) c = {' ', c.attr};
        }
}

void ScreenModel::line_feed() {
    if (cy_ < window_.bottom)
        ++cy_;
    else if (!hold_scrolling_)
        scroll_window_up();
}

void ScreenModel::scroll_window_up() {
    const Rect w = window_;
    for (int y = w.top; y < w.bottom; ++y) std::copy_n(&at(w.left, y + 1), w.right - w.left + 1, &at(w.left, y));
    for (int x = w.left; x <= w.right; ++x) at(x, w.bottom) = {' ', attr_};
    repair_rows(w.top, w.bottom);
    damage_rows(w.top, w.bottom);
    // Only full-width bands of two or more rows are recorded; other scrolls are left to row damage
    // alone.
    if (w.left == 1 && w.right == width_ && w.bottom > w.top) record_scroll({w.top, w.bottom, true});
}

bool ScreenModel::move_text(int left, int top, int right, int bottom, int dx, int dy) {
    auto fits = [&](int l, int t, int r, int b) {
        return l >= 1 && t >= 1 && r <= width_ && b <= height_ && l <= r && t <= b;
    };
    const int w = right - left + 1, h = bottom - top + 1;
    if (!fits(left, top, right, bottom) || !fits(dx, dy, dx + w - 1, dy + h - 1)) return false;

    // Copy through a scratch buffer: the rectangles may overlap in any way.
    std::vector<Cell> tmp(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) std::copy_n(&at(left, top + y), w, &tmp[static_cast<std::size_t>(y * w)]);
    for (int y = 0; y < h; ++y) std::copy_n(&tmp[static_cast<std::size_t>(y * w)], w, &at(dx, dy + y));
    repair_rows(dy, dy + h - 1);
    damage_rows(dy, dy + h - 1);

    // Moving rows 3 to 10 to dy 2 records an up band of 2 to 10. Moving them to dy 4 records a
    // down band of 3 to 11.
    if (left == 1 && right == width_ && dx == 1) {
        if (dy == top - 1)
            record_scroll({dy, bottom, true});
        else if (dy == top + 1)
            record_scroll({top, dy + h - 1, false});
    }
    return true;
}

void ScreenModel::resize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    std::vector<Cell> cells(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Cell{' ', attr_});
    // at() still uses the old width here, because width_ changes only after the copy.
    for (int y = 1; y <= std::min(height, height_); ++y)
        std::copy_n(&at(1, y), std::min(width, width_),
                    &cells[static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width)]);
    cells_ = std::move(cells);
    width_ = width;
    height_ = height;
    repair_rows(1, height_);
    window_ = {1, 1, width_, height_};
    cx_ = std::min(cx_, width_);
    cy_ = std::min(cy_, height_);
    damaged_.assign(static_cast<std::size_t>(height_), 0);
    scrolls_.clear();
    damage_all();
}

void ScreenModel::damage_rows(int top, int bottom) {
    for (int y = top; y <= bottom; ++y) damaged_[static_cast<std::size_t>(y - 1)] = 1;
    any_damage_ = true;
}

void ScreenModel::record_scroll(BandScroll s) {
    // Any subset of the scrolls may be replayed: the rows they touched are
    // damaged, so a device that skips one still redraws what it changed.
    if (scrolls_.size() < max_scrolls) scrolls_.push_back(s);
}

void ScreenModel::clear_damage() {
    std::fill(damaged_.begin(), damaged_.end(), 0);
    any_damage_ = false;
    scrolls_.clear();
}

void ScreenModel::damage_all() {
    damage_rows(1, height_);
    // After a full redraw the band scrolls are of no use, so they are forgotten.
    scrolls_.clear();
}

} // namespace con
