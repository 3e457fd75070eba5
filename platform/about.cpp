/*
 * Handles a lone --help or --version argument by printing the help text, or the program name,
 * version and licence line, then exiting; any other arguments return to the caller untouched.
 */
#include "about.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef KALO_VERSION
#define KALO_VERSION "0"
#endif

namespace about {

void handle_options(int argc, char** argv, const char* program, const char* help) {
    if (argc != 2 || argv[1] == nullptr) return;
    const bool want_help = std::strcmp(argv[1], "--help") == 0;
    if (!want_help && std::strcmp(argv[1], "--version") != 0) return;
    if (want_help)
        std::fputs(help, stdout);
    else
        std::printf("%s %s\nCopyright 2026 the Kalo file viewers project. MIT licence; no warranty.\n", program,
                    KALO_VERSION);
    // The exit status is 1 when flushing stdout fails or its error flag is set, so a failed write
    // of the text is not reported as success.
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

} // namespace about
