// The colour setup screen (F7): a palette of the colour numbers, the six
// colour settings with their values, and three sample lines drawn in the
// colours being edited. Every step takes effect in col at once; Esc leaves and
// the whole viewer is redrawn in the new colours.
#include <cstdio>

#include "kalotxt.h"
#include "pc_keys.h"

namespace kalotxt {

using namespace con;

namespace {

// The normal colours when the screen opened. Everything on the screen except
// the palette row and the sample lines keeps these, even after col[0] or
// col[3] have been changed.
int old_fore;
int old_back;

// Text-area row of setting i (1 .. 6): rows 7, 8, 9 for the foregrounds and
// 11, 12, 13 for the backgrounds.
int setting_row(int i) { return i <= 3 ? i + 6 : i + 7; }

// Largest value of setting i: 15 for a foreground, 7 for a background.
int setting_max(int i) { return i <= 3 ? 15 : 7; }

void old_colors() {
    textcolor(old_fore);
    textbackground(old_back);
}

// Pre: the colours to write the numbers in are selected.
void draw_values() {
    for (int i = 1; i <= 6; ++i) {
        if (!clip_at(30, setting_row(i))) continue;
        char value[16];
        snprintf(value, sizeof value, "%2i", col[i - 1]);
        cputs_clipped(value);
        // Nothing else stands to the right of a value. Clearing there removes
        // the digits a wider, out-of-range value from the setup file leaves
        // behind once a step has brought it back into range.
        clreol();
    }
}

// The three sample lines on rows 20 to 22, each in the pair it shows.
void draw_samples() {
    clip_at(1, 20);
    normal_colors();
    cputs_clipped("Normal Text Sample");
    info_colors();
    cputs_clipped("\n\rInfo. Line Text Sample");
    highlight_colors();
    cputs_clipped("\n\rHighlighted Text Sample");
    normal_colors();
}

void draw_marker(int i) {
    clip_at(3, setting_row(i));
    cputs_clipped("\xC4\x10");
}

void erase_marker(int i) {
    clip_at(3, setting_row(i));
    cputs_clipped("   ");
}

// Adds step to setting i's value and wraps it into 0 .. max. Both tests run
// on every step, so a value from the setup file that was out of range before
// is in range after one step. The sum is taken in int so that the extremes
// of the 16-bit value wrap like any other value below 0.
void step_value(int i, int step) {
    const int max = setting_max(i);
    int v = col[i - 1] + step;
    if (v < 0) v = max;
    if (v > max) v = 0;
    col[i - 1] = static_cast<int16_t>(v);
}

// The palette row: the sixteen foregrounds on black (0 on light grey) in
// columns 1 to 48, then the eight backgrounds in columns 58 to 73.
void draw_palette() {
    char number[8];
    for (int n = 0; n <= 15; ++n) {
        textcolor(n);
        textbackground(n == 0 ? 7 : 0);
        snprintf(number, sizeof number, "%2i", n);
        cputs_clipped(number);
        textbackground(0);
        textcolor(7);
        cputs_clipped(" ");
    }
    cputs_clipped("         ");
    for (int n = 0; n <= 7; ++n) {
        textbackground(n);
        textcolor(n == 7 ? 0 : 7);
        snprintf(number, sizeof number, "%1i", n);
        cputs_clipped(number);
        textbackground(0);
        cputs_clipped(" ");
    }
    clreol();
}

} // namespace

void colors(int column, int line) {
    const int width = txt_info.screenwidth;
    const int height = txt_info.screenheight;

    old_fore = col[0];
    old_back = col[3];

    keyline_status("Follow instructions in above area to change colors", Colors::info, Colors::info);

    // On a screen smaller than the page each part shows what fits of it;
    // below 3 rows only the key line's text is shown.
    if (height >= 3) {
        window(1, 2, width, height - 1);
        clrscr();
    }
    if (clip_at(1, 3)) draw_palette();
    normal_colors();

    clip_at(1, 5);
    cputs_clipped("Use \x18\x19 to move, \x1b\x1a to change colors (listed above). Esc exits to file.");
    cputs_clipped("\r\n\n     Normal Foreground");
    cputs_clipped("\r\n     Info. Line Foreground");
    cputs_clipped("\r\n     Highlighted Foreground");
    cputs_clipped("\r\n\n     Normal Background");
    cputs_clipped("\r\n     Info. Line Background");
    cputs_clipped("\r\n     Highlighted Background");
    draw_values();

    int i = 1;
    draw_samples();
    draw_marker(i);

    bool exit = false;
    while (!exit) {
        const int key = getscan();
        switch (key) {
        case 27: exit = true; break;
        case 256 + pc::scan::up:
        case 256 + pc::scan::down:
            erase_marker(i);
            if (key == 256 + pc::scan::up)
                i = i == 1 ? 6 : i - 1;
            else
                i = i == 6 ? 1 : i + 1;
            draw_marker(i);
            break;
        case 256 + pc::scan::left:
        case 256 + pc::scan::right:
            step_value(i, key == 256 + pc::scan::left ? -1 : 1);
            old_colors();
            draw_values();
            draw_samples();
            old_colors();
            gotoxy(5, setting_row(i));
            break;
        default: // Enter, letters and every other key do nothing here
            break;
        }
    }

    window(1, 1, width, height);
    restore_keyline();
    draw_info_line();
    normal_colors();
    disp_page(column, line);
}

} // namespace kalotxt
