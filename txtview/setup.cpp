// The three settings and their setup file beside the program: 148 bytes,
// the 68-byte editor command, the 68-byte printer port, then the six colours
// as 16-bit little-endian integers. No header, no translation of any byte.
#include <cstdint>
#include <cstring>

#include "dos.h"
#include "kalotxt.h"

namespace kalotxt {

char edit_cmd[setting_size + 1] = "edit @";
char port[setting_size + 1] = "prn";
int16_t col[6] = {7, 0, 15, 0, 7, 0};

namespace {

constexpr int colors_size = 12;

// The program's own path with its extension replaced by ".CFG".
void setup_name(char* path) {
    char dir[dos::MAXDIR];
    char base[dos::MAXFILE];
    dos::fnsplit(prg_name, nullptr, dir, base, nullptr);
    dos::fnmerge(path, nullptr, dir, base, ".CFG");
}

void colors_to_bytes(uint8_t* b) {
    for (int i = 0; i < 6; ++i) {
        auto v = static_cast<uint16_t>(col[i]);
        b[2 * i] = static_cast<uint8_t>(v & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

} // namespace

// A short file replaces the settings byte for byte as far as it reaches;
// every other byte keeps its value, also inside a field read in part.
void read_setup() {
    char path[dos::MAXPATH];
    setup_name(path);
    dos::Stream* f = dos::fopen(path, "rb");
    if (f == nullptr)
        return;
    dos::fread(edit_cmd, 1, setting_size, f);
    dos::fread(port, 1, setting_size, f);
    uint8_t b[colors_size];
    colors_to_bytes(b);
    dos::fread(b, 1, colors_size, f);
    for (int i = 0; i < 6; ++i)
        col[i] = static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8));
    dos::fclose(f);
}

// A file that cannot be created rings the bell and nothing is written. So
// does one whose bytes do not all reach it (a full disk): it would come back
// wrong at the next start, so the old file stays as it was.
void write_setup() {
    char path[dos::MAXPATH];
    setup_name(path);
    dos::Stream* f = dos::fopen_safe(path, "wb");
    if (f == nullptr) {
        bell();
        return;
    }
    uint8_t b[colors_size];
    colors_to_bytes(b);
    size_t n = dos::fwrite(edit_cmd, 1, setting_size, f);
    n += dos::fwrite(port, 1, setting_size, f);
    n += dos::fwrite(b, 1, colors_size, f);
    if (dos::fclose(f) != 0 || n != 2 * setting_size + colors_size)
        bell();
}

} // namespace kalotxt
