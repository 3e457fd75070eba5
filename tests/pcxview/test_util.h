// Helpers of the kalopcx tests: temporary folders, files, PCX fixtures,
// running the peer tools, and starting the built kalopcx.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ptyharness.h"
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

// The pattern in `colours` colours (as pattern_ppm) made a PCX file by
// netpbm's ppmtopcx with `option`, at dir/p.pcx, and that file decoded by
// pcxtoppm, at dir/want.ppm. A fatal failure when either tool fails.
void netpbm_pcx(const TempDir& dir, int colours, int width, int height, const std::string& option);

// The picture of the PCX file at pcx as a VGA shows it, from netpbm's
// decoder (written to dir/expected.ppm): each 8-bit palette component c
// becomes the 6-bit DAC value c / 4, shown as (c / 4) * 255 / 63 rounded.
Bytes expected_shown(const std::string& pcx, const TempDir& dir);

// Whether a file is at path with something in it (a snapshot once written).
bool file_exists(const std::string& path);

// The built kalopcx with args, variables set for it after the harness's own
// (nullopt removes one).
ptyharness::Options kalopcx(std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::optional<std::string>>> env = {});

} // namespace pcxtest
