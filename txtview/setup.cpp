// The three settings and their setup file beside the program: 148 bytes,
// the 68-byte editor command, the 68-byte printer port, then the six colours
// as 16-bit little-endian integers. No header, no translation of any byte.
//
// A program installed in a folder its user cannot write keeps the file in
// the user's configuration folder instead: $XDG_CONFIG_HOME/kalo/, or
// ~/.config/kalo/ when that variable is unset. The file beside the program
// comes first, for reading and for writing.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos.h"
#include "kalotxt.h"

namespace kalotxt {

char edit_cmd[setting_size + 1] = "edit @"; // builtin_edit_cmd
char port[setting_size + 1] = "prn";        // builtin_port
int16_t col[6] = {7, 0, 15, 0, 7, 0};       // builtin_col

namespace {

constexpr int colors_size = 12;

// The program's own path with its extension replaced by ".CFG".
void setup_name(char* path) {
    char dir[dos::MAXDIR];
    char base[dos::MAXFILE];
    dos::fnsplit(prg_name, nullptr, dir, base, nullptr);
    dos::fnmerge(path, nullptr, dir, base, ".CFG");
}

// The user's configuration folder as the XDG base directories define it: an
// absolute $XDG_CONFIG_HOME (a relative one is ignored), else $HOME/.config.
// Returns false when neither gives an absolute path.
bool config_home(char* path) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    int n;
    if (xdg != nullptr && xdg[0] == '/')
        n = snprintf(path, dos::MAXPATH, "%s", xdg);
    else if (home != nullptr && home[0] == '/')
        n = snprintf(path, dos::MAXPATH, "%s/.config", home);
    else
        return false;
    return n > 0 && n < dos::MAXPATH;
}

// The setup file's second place: <config home>/kalo/<base name>.CFG, so a
// copy of the program under another name has a file of its own there too.
// With create set, makes the missing folders on the way (private to the
// user, as configuration folders are). Returns false when there is no such
// place or a folder cannot be made.
bool config_name(char* path, bool create) {
    char home[dos::MAXPATH];
    if (!config_home(home)) return false;
    char base[dos::MAXFILE];
    dos::fnsplit(prg_name, nullptr, nullptr, base, nullptr);
    int n = snprintf(path, dos::MAXPATH, "%s/kalo/%s.CFG", home, base);
    if (n <= 0 || n >= dos::MAXPATH) return false;
    if (create) {
        char* slash = std::strrchr(path, '/');
        *slash = '\0'; // path is the kalo folder until the slash is back
        bool made = (::mkdir(home, 0700) == 0 || errno == EEXIST) && (::mkdir(path, 0700) == 0 || errno == EEXIST);
        *slash = '/';
        return made;
    }
    return true;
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
    if (f == nullptr && config_name(path, false)) f = dos::fopen(path, "rb");
    if (f == nullptr) return;
    dos::fread(edit_cmd, 1, setting_size, f);
    dos::fread(port, 1, setting_size, f);
    uint8_t b[colors_size];
    colors_to_bytes(b);
    dos::fread(b, 1, colors_size, f);
    for (int i = 0; i < 6; ++i) col[i] = static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8));
    dos::fclose(f);
}

namespace {

// Writes the 148 bytes to path. False when the file cannot be created, or
// when its bytes do not all reach it (a full disk): it would come back wrong
// at the next start, so a file that was there stays as it was.
bool write_setup_file(const char* path) {
    dos::Stream* f = dos::fopen_safe(path, "wb");
    if (f == nullptr) return false;
    uint8_t b[colors_size];
    colors_to_bytes(b);
    size_t n = dos::fwrite(edit_cmd, 1, setting_size, f);
    n += dos::fwrite(port, 1, setting_size, f);
    n += dos::fwrite(b, 1, colors_size, f);
    return dos::fclose(f) == 0 && n == 2 * setting_size + colors_size;
}

} // namespace

// Beside the program when that works, else in the user's configuration
// folder; the bell rings only when neither place takes the file.
void write_setup() {
    char path[dos::MAXPATH];
    setup_name(path);
    if (write_setup_file(path)) return;
    if (config_name(path, true) && write_setup_file(path)) return;
    bell();
}

} // namespace kalotxt
