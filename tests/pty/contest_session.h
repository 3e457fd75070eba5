// Starting the console exerciser `contest` in the pty harness.
#pragma once

#include "ptyharness.h"

#include <string>
#include <vector>

namespace contest {

// Options for `contest SCENE ARGS...` at 80 x 25 on an xterm with true colour.
inline ptyharness::Options options(const std::string& scene, std::vector<std::string> args = {}) {
    ptyharness::Options o;
    o.program = CONTEST_PATH;
    o.args = {scene};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.term = "xterm-256color";
    o.env = {{"COLORTERM", "truecolor"}};
    return o;
}

// The VGA's 16 text colours.
inline const ptyharness::Rgb vga[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

} // namespace contest
