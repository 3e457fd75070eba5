// Shared set-up of the in-process tests of the viewer's commands (input field,
// search, jumps, printing, writing, editor): a headless console, standard
// output on the console so that bells are counted, the built-in colours and a
// small text in the line store.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console_control.h"
#include "core_fixture.h"
#include "kalotxt.h"
#include "viewer_fixture.h"

namespace cmdtest {

inline constexpr int16_t default_colors[6] = {7, 0, 15, 0, 7, 0};

// Puts lines into the line store as the loader leaves them, in place of the
// lines there before: the text lines, then empty filler lines for one screen
// below the last.
inline void load_lines(const std::vector<std::string>& lines) {
    using namespace kalotxt;
    kalotest::forget_text();
    int i = 0;
    for (const std::string& l : lines) setptr(i++, strdup(l.c_str()));
    tot_lines = static_cast<int16_t>(lines.size()) - 1;
    static char empty[] = "";
    for (int k = 0; k < txt_info.screenheight - 2; ++k) setptr(tot_lines + 1 + k, empty);
}

// Files and scratch folders as the core's tests have them.
using coretest::read_bytes;
using coretest::TempDir;
using coretest::write_bytes;

class CmdsTest : public ::testing::Test {
protected:
    void SetUp() override { screen(80, 25); }

    // A blank headless screen of the given size, the viewer's state as after
    // start-up with the built-in setup, and a six-line text.
    void screen(int width, int height) {
        using namespace kalotxt;
        kalotest::fresh_viewer(width, height);
        file_r = 1;
        std::strcpy(filename, "text.txt");
        std::strcpy(message_str, "TEXT.TXT");
        message = message_str;
        load_lines({"alpha", "beta", "gamma", "delta", "epsilon", "zeta"});
    }

    static void keys(std::string_view k) { con::push_keys(k); }
    static int bells() { return con::bell_count(); }
    // The key line shows the key summary (cut as the viewer cuts it).
    static std::string keyline() { return con::row_text(kalotxt::txt_info.screenheight); }
    static std::string expected_keyline() {
        std::string k(kalotxt::keys);
        k.resize(kalotxt::txt_info.screenwidth, ' ');
        k.back() = ' ';
        return k;
    }
};

} // namespace cmdtest
