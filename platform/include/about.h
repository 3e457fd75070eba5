// The two options every program takes as its only argument: --help and
// --version. A file of either name stays reachable as ./--help.
#pragma once

namespace about {

// When argv holds exactly one argument and it is "--help" or "--version",
// writes help (or "<program> <version>" and the copyright line) to standard
// output and ends the process: 0, or 1 when the text could not be written.
// Returns otherwise, having touched nothing (the terminal is not opened).
void handle_options(int argc, char** argv, const char* program, const char* help);

} // namespace about
