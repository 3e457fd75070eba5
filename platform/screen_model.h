// The console's cell model: a grid of cells with PC attributes, the cursor,
// the active window and the current attribute, and the teletype rules of the
// PC console. A cell holds a Unicode glyph (a code page 437 byte is stored as
// its glyph) with its combining marks; a wide glyph takes two cells, the
// second marked as its right half, and the model never keeps a half without
// the other. No I/O: a device shows the model, reading what changed since it
// last looked (damaged rows and one-row band scrolls).
#pragma once

#include "cell.h"

#include <cstdint>
#include <span>
#include <vector>

namespace con {

// A screen rectangle, 1-based, corners included.
struct Rect {
    int left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

// Full-width rows top..bottom (screen rows) moved by one row: up means row
// top+1 went to top and row bottom is left over; down the other way round.
struct BandScroll {
    int top, bottom;
    bool up;
    bool operator==(const BandScroll&) const = default;
};

class ScreenModel {
public:
    static constexpr uint8_t default_attr = 0x07; // light grey on black

    ScreenModel(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Pre: 1 <= x <= width, 1 <= y <= height.
    Cell cell(int x, int y) const { return cells_[index(x, y)]; }
    std::span<const Cell> row(int y) const;
    // Stores a cell directly, as writing into screen memory would.
    // Pre: 1 <= x <= width, 1 <= y <= height.
    void set_cell(int x, int y, Cell c) {
        at(x, y) = c;
        damage_rows(y, y);
    }

    const Rect& window() const { return window_; }
    // Sets the active window and puts the cursor in its top-left cell; returns
    // false (and changes nothing) when the rectangle does not fit the screen.
    bool set_window(int left, int top, int right, int bottom);

    // Cursor in screen coordinates.
    int cursor_x() const { return cx_; }
    int cursor_y() const { return cy_; }
    // Window-relative cursor; a position outside the window is ignored.
    bool gotoxy(int x, int y);
    // Cursor to a screen position, kept within the window.
    void set_cursor(int x, int y);
    int wherex() const { return cx_ - window_.left + 1; }
    int wherey() const { return cy_ - window_.top + 1; }

    uint8_t attr() const { return attr_; }
    void set_attr(uint8_t a) { attr_ = a; }

    void clear_window(); // window blanked in the current attribute, cursor to top left
    void clear_to_eol(); // cursor to the window's right edge; the cursor stays

    // Teletype output of one byte (see console.h for the rules). Bell bytes
    // are counted, not drawn.
    void put(uint8_t c);
    // Teletype output of one glyph, 1 or 2 cells wide, with its marks (0 after
    // the last). A wide glyph with only one column left in the window shows as
    // a blank there, and the output goes on at the next row.
    // Pre: glyph is no control character.
    void put_glyph(char32_t glyph, int width, const std::array<char32_t, Cell::max_marks>& marks = {});
    long bells() const { return bells_; }

    // Copies a screen rectangle so that its top-left lands on (dx, dy); false
    // when either rectangle does not fit.
    bool move_text(int left, int top, int right, int bottom, int dx, int dy);

    // Fills the whole screen with blanks of the given attribute; window and
    // cursor stay.
    void fill(uint8_t attr);

    // A new size: the cells that still fit are kept, the window becomes the
    // whole screen and the cursor is kept within it.
    void resize(int width, int height);

    // While held, output past the last row of the window stays on that row
    // instead of scrolling the window (for a program that still draws for an
    // old size of the screen and is about to draw it anew).
    void hold_scrolling(bool on) { hold_scrolling_ = on; }

    // Damage since the last clear_damage(): rows whose cells may have changed,
    // and the band scrolls done in order. Every row a scroll changed is also
    // marked, so a device may ignore the scrolls and just redraw marked rows.
    bool row_damaged(int y) const { return damaged_[static_cast<std::size_t>(y - 1)] != 0; }
    bool any_damage() const { return any_damage_; }
    const std::vector<BandScroll>& scrolls() const { return scrolls_; }
    void clear_damage();
    void damage_all();

private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x - 1);
    }
    Cell& at(int x, int y) { return cells_[index(x, y)]; }
    // Stores a cell, first blanking the other half of a wide glyph it
    // overwrites half of.
    void store(int x, int y, Cell c);
    // Blanks halves of wide glyphs left without their other half.
    void repair_rows(int top, int bottom);
    void advance();
    void damage_rows(int top, int bottom);
    void record_scroll(BandScroll s);
    void scroll_window_up();
    void line_feed();

    int width_, height_;
    std::vector<Cell> cells_;
    Rect window_;
    int cx_ = 1, cy_ = 1;
    uint8_t attr_ = default_attr;
    long bells_ = 0;
    bool hold_scrolling_ = false;
    std::vector<uint8_t> damaged_;
    bool any_damage_ = false;
    std::vector<BandScroll> scrolls_;
};

} // namespace con
