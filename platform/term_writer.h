// Turns the cell model into terminal bytes: only the cells that changed since
// the last render, with cursor moves, SGR colours, erase-in-line where it is
// shorter, and a scroll region with index / reverse index for one-row band
// scrolls. Cells are sent as the UTF-8 of their glyphs and marks; a control
// character never reaches the terminal, whatever a cell holds.
//
// The scroll region of the last band scroll stays set (a viewer scrolls the
// same band again and again); whoever gives the terminal away resets it
// (ESC [ r is part of every restore) and then calls invalidate().
#pragma once

#include "screen_model.h"
#include "tty_caps.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace con {

// The VGA's RGB value of PC colour 0-15, as 0xRRGGBB.
uint32_t vga_rgb(int color);

// The nearest entry (16-255) of the xterm 256-colour palette to an RGB value.
int nearest_256(uint32_t rgb);

class TermWriter {
public:
    TermWriter(ColorMode colors, bool bce) : colors_(colors), bce_(bce) {}

    // Appends to out what brings the terminal from what it shows now to the
    // model, leaves the terminal's cursor at the model's cursor, and clears
    // the model's damage.
    void render(ScreenModel& model, std::string& out);

    // The terminal's cells are unknown (first use, after another program ran):
    // the next render draws every cell.
    void invalidate();
    // Only the cursor position, the colours in force and the scroll region
    // are unknown (something else wrote to the terminal).
    void forget_cursor_and_colors();
    // Whether a scroll region other than the whole screen may be set.
    bool region_set() const { return region_top_ != 1 || region_bottom_ != height_; }

    // The SGR sequence that selects a PC attribute from scratch.
    std::string sgr(uint8_t attr) const;

private:
    struct Shown {
        Cell cell{0, 0};
        bool valid = false;
    };
    Shown& shown(int x, int y) {
        return shown_[static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width_) +
                      static_cast<std::size_t>(x - 1)];
    }
    void replay_scrolls(const ScreenModel& model, std::string& out, std::vector<uint8_t>& check);
    void render_row(const ScreenModel& model, int y, std::string& out);
    // Whether cell x of row y differs from what the terminal shows.
    bool changed(std::span<const Cell> cells, int x, int y);
    // The attribute of the first cell of row y that render_row would write;
    // -1 when none of its cells changed.
    int first_change_attr(const ScreenModel& model, int y);
    void set_region(int top, int bottom, std::string& out);
    void put_cell(const Cell& c, std::string& out);
    void move_to(int x, int y, std::string& out);
    void set_attr(uint8_t attr, std::string& out);
    void append_color(bool fg, int color, std::string& out) const;

    ColorMode colors_;
    bool bce_;
    int width_ = 0, height_ = 0;
    std::vector<Shown> shown_;
    std::vector<uint8_t> row_unknown_;       // per row: some cell of it is not valid
    int cur_x_ = 0, cur_y_ = 0;              // 0: unknown
    int sgr_ = -1;                           // attribute in force; -1: unknown
    int region_top_ = 0, region_bottom_ = 0; // scroll region; 0: unknown
};

} // namespace con
