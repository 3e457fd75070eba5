// The keys of the viewers as xterm sends them (normal cursor-key mode), for
// the tests that type at a program in the pty harness.
#pragma once

#include <string>

namespace xterm {

inline const std::string esc = "\x1b";
inline const std::string up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
inline const std::string home = "\x1b[H", end = "\x1b[F", pgup = "\x1b[5~", pgdn = "\x1b[6~";
inline const std::string ctrl_left = "\x1b[1;5D", ctrl_pgup = "\x1b[5;5~", ctrl_pgdn = "\x1b[6;5~";
inline const std::string f1 = "\x1bOP", f7 = "\x1b[18~", f8 = "\x1b[19~", f9 = "\x1b[20~", f10 = "\x1b[21~";

} // namespace xterm
