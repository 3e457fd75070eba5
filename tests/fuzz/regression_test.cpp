// Faults the fuzz targets found, as plain cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_control.h"
#include "fuzz_support.h"
#include "kalotxt.h"

namespace {

using namespace kalotxt;

std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (int y = 1; y <= txt_info.screenheight; ++y) rows.push_back(con::row_text(y));
    return rows;
}

// On a screen narrower than a prompt and its longest answer, the echo passes
// the bottom right corner and the console scrolls the whole screen up. The
// viewer must then draw the whole screen again: info line, page, key line.
TEST(Regression, APromptThatScrollsANarrowScreen) {
    for (const char* prompt : {"c", "f", "w", "\0B"}) {
        SCOPED_TRACE(prompt[0] ? prompt : "F8");
        kalofuzz::fresh_viewer(76, 8);
        kalofuzz::load_text("one\ntwo\nthree\nfour\nfive\nsix\nseven\n");
        std::string keys = prompt[0] ? std::string(prompt) : std::string("\0B", 2);
        con::push_keys(keys + std::string(70, 'x') + "\x1b" + std::string("\0P\x1b", 3));
        display();
        std::vector<std::string> shown = screen_rows();
        draw_info_line();
        disp_page(0, 1);
        restore_keyline();
        draw_position(1, 0);
        EXPECT_EQ(shown, screen_rows());
    }
}

} // namespace
