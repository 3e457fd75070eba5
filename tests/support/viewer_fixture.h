// The viewer as after start-up on the headless console: the one set-up of the
// in-process tests of kalotxt and of the fuzz targets that run it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console_control.h"
#include "dos.h"
#include "kalotxt.h"

namespace kalotest {

// A blank headless screen of the given size, every global of the viewer as
// the program starts with, and standard output on the console as start-up
// binds it (so that bells are counted there); then colors in col when given,
// else the built-in colours stay.
inline void fresh_viewer(int width, int height, const int16_t* colors = nullptr) {
    using namespace kalotxt;
    reset_state();
    con::use_headless(width, height);
    con::gettextinfo(&txt_info);
    // Binding standard output to the console moves descriptor 1; what the
    // test program or the fuzzer report keeps going where it went.
    static const int own_stdout = dup(1);
    dos::freopen("con", "wt", dos::std_out);
    dos::setbuf(dos::std_out, nullptr);
    dup2(own_stdout, 1);
    if (colors != nullptr) std::memcpy(col, colors, sizeof col);
    normal_colors();
}

// Gives back the text lines of an earlier load (the viewer itself keeps them
// to the end), so that loading anew loses nothing.
// Pre: lines 0 .. tot_lines were allocated with malloc.
inline void forget_text() {
    for (int i = 0; i <= kalotxt::tot_lines; ++i) std::free(kalotxt::ptr(i));
    kalotxt::tot_lines = -1;
}

// Loads the file at path as the viewer loads its named file.
inline void load_file(const std::string& path) {
    forget_text();
    std::snprintf(kalotxt::filename, sizeof kalotxt::filename, "%s", path.c_str());
    kalotxt::open_file();
    kalotxt::read_file();
}

} // namespace kalotest
