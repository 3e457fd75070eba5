// Helpers of the kalopcx tests: temporary folders, files, PCX fixtures, and
// running the peer tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace pcxtest {

using Bytes = std::vector<std::uint8_t>;

using kalotest::TempDir;

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);

// A 128-byte header of a 256-colour, one-plane PCX file of the given size.
Bytes pcx_header(int width, int height);

// Pixels run-length encoded as PCX stores them, scan line by scan line.
Bytes pcx_rle(const Bytes& pixels, int width, int height);

// A whole PCX file: header, encoded pixels, marker 12 and the palette.
Bytes pcx_file(const Bytes& pixels, int width, int height, const Bytes& palette768);

// A picture file decoded: PPM (P6, maxval 255) only.
struct Rgb {
    int width = 0, height = 0;
    Bytes data; // RGB triples
};
Rgb read_ppm(const std::string& path);

// Runs a shell command; returns its exit status (-1 when it could not run) and
// its standard output in *out when given.
int run(const std::string& command, std::string* out = nullptr);

// The path of an ImageMagick or netpbm tool, or empty when it is missing. The
// real ImageMagick under /usr/bin comes first.
std::string tool(const std::string& name);

// A deterministic picture using every colour index (for fixtures).
Bytes pattern_pixels(int width, int height, std::uint32_t seed);

// A PPM of that pattern in the given number of colours (0: thousands, from
// gradients across and down).
Bytes pattern_ppm(int colours, int width, int height);

} // namespace pcxtest
