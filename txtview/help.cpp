// The help page (F1): every command of the viewer under six headings in two
// columns. Any key closes it and the text comes back where it was.
#include <iterator>

#include "kalotxt.h"

namespace kalotxt {

using namespace con;

namespace {

struct help_text {
    bool heading; // highlighted colours; entries use the normal colours
    const char* text;
};

const help_text left_column[] = {
    {true, "\r\nScrolling/Paging Functions"},
    {false, "\r\n     \x18 Scroll Up one line"},
    {false, "\r\n     \x19 Scroll Down one line"},
    {false, "\r\n     \x1b Scroll Left 20 columns"},
    {false, "\r\n     \x1a Scroll Right 20 columns"},
    {false, "\r\n     Ctrl-\x1b Go To Left Margin"},
    {false, "\r\n\n     PgUp Scroll Up One Page"},
    {false, "\r\n     PgDn Scroll Down One Page"},
    {false, "\r\n     Ctrl-PgUp Scroll Up Half Page"},
    {false, "\r\n     Ctrl-PgDn Scroll Down Half Page"},
    {true, "\r\n\nSearch Functions"},
    {false, "\r\n     'F' Find Text"},
    {false, "\r\n     'C' Case Sensitive Find"},
    {false, "\r\n     'N' Find Next"},
    {false, "\r\n     'B' Find Previous"},
    {true, "\r\n\nWrite-To-Disk Functions"},
    {false, "\r\n     'W' Write File to Disk"},
    {false, "\r\n     'D' Write Block to Disk"},
};

const help_text right_column_top[] = {
    {true, "\r\nPrint Functions"},
    {false, "\r\n     'P' Print Block"},
    {false, "\r\n     'A' Print File"},
    {false, "\r\n     '+' Mark beginning of Block"},
    {false, "\r\n     '-' Mark end of Block"},
    {false, "\r\n     '*' Clear Block"},
    {true, "\r\n\nSetup Functions"},
    {false, "\r\n     F7  Change Screen Colors"},
    {false, "\r\n     F8  Change Printer Port"},
    {false, "\r\n     F9  Define Editor"},
    {false, "\r\n     F10 Write Setup to Disk"},
    {true, "\r\n\nMisc. Functions"},
    {false, "\r\n     'S' Set Bookmark"},
    {false, "\r\n     'G' Go To Bookmark"},
    {false, "\r\n     'L' Go To Line\n"},
};

void write_texts(const help_text* texts, const help_text* end) {
    for (; texts != end; ++texts) {
        if (texts->heading)
            highlight_colors();
        else
            normal_colors();
        cputs_clipped(texts->text);
    }
    normal_colors();
}

// Narrower than this, the right column goes below the left one: beside it,
// fewer than 20 of its columns would show.
constexpr int two_columns = 60;

} // namespace

// Pre: the whole screen is the active window, as the command loop leaves it.
// On a screen smaller than the page, each column shows what fits of it, and
// below 3 rows, where there is no text area, only the key line's prompt.
void help(int column, int line) {
    const int width = txt_info.screenwidth;
    const int height = txt_info.screenheight;
    const bool area = height >= 3;

    normal_colors();
    if (area) {
        window(1, 2, width, height - 1);
        clrscr();
    }

    // The title goes on the info line over the position field; the file name
    // at its left stays. A screen too narrow for the position field gets no
    // title either, rather than one over the file name.
    window(1, 1, width, height);
    info_colors();
    if (const int at = position_column(); at > 0) {
        gotoxy(at, 1);
        clreol();
        cputs_cut("Help Page", width - at);
    }

    normal_colors();
    if (area) {
        window(1, 2, width, height - 1);
        clip_at(1, 1);
        write_texts(std::begin(left_column), std::end(left_column));

        if (width >= two_columns) {
            window(41, 2, width, height - 1);
            clip_at(1, 1);
        } else {
            cputs_clipped("\r\n"); // an empty row between the two
        }
        write_texts(std::begin(right_column_top), std::end(right_column_top));
        if (file_r) cputs_clipped("\r\n     'E' Invoke Editor");
        cputs_clipped("\r\n     Esc Exit To DOS or Cancel");
    }

    window(1, 1, width, height);
    keyline_status("Press any key to return to file viewer screen", Colors::info, Colors::info);

    getscan(); // only closes the page; an extended key is read whole

    restore_keyline();
    disp_page(column, line);
}

} // namespace kalotxt
