// A setup file of any length and any bytes: it replaces the settings byte for
// byte as far as it reaches (the rest keeps the built-in values), both text
// fields still end within their 68 bytes, the screens that show them draw
// nothing past them, and F10 writes back exactly the 148 bytes loaded.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "console_control.h"
#include "fuzz_support.h"
#include "kalotxt.h"

using namespace kalotxt;

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

KALO_FUZZ_TARGET(setup) {
    kalofuzz::fresh_viewer(80, 25);
    // The whole 148 bytes as built in, then the file's bytes over them.
    std::string expect(148, '\0');
    std::memcpy(expect.data(), edit_cmd, 68);
    std::memcpy(expect.data() + 68, port, 68);
    static const unsigned char colours[12] = {7, 0, 0, 0, 15, 0, 0, 0, 7, 0, 0, 0};
    std::memcpy(expect.data() + 136, colours, 12);
    std::memcpy(expect.data(), data, std::min<size_t>(size, 148));

    const std::string cfg = kalofuzz::scratch() + "/kalotxt.CFG";
    kalofuzz::scratch_file("kalotxt.CFG", {reinterpret_cast<const char*>(data), size});
    read_setup();
    KALO_CHECK(edit_cmd[setting_size] == 0);
    KALO_CHECK(port[setting_size] == 0);
    KALO_CHECK(std::memcmp(edit_cmd, expect.data(), 68) == 0);
    KALO_CHECK(std::memcmp(port, expect.data() + 68, 68) == 0);
    for (int i = 0; i < 6; ++i) {
        auto lo = static_cast<unsigned char>(expect[136 + 2 * i]);
        auto hi = static_cast<unsigned char>(expect[137 + 2 * i]);
        KALO_CHECK(col[i] == static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8)));
    }

    // Every screen that shows a setting or draws in its colours, each left
    // with Esc (F8 and F9 show the current value; the colour screen steps
    // colours that may be far out of range).
    if (tot_lines < 0) kalofuzz::load_text("one\n\xb1two\n\xb2three\n"); // kept for later inputs
    con::push_keys("\x1b");
    printer(0, 0);
    con::push_keys("\x1b");
    editor(0, 0);
    con::push_keys(std::string("\0H\0M\0K\x1b", 7));
    colors(0, 0);
    con::push_keys("\x1b");
    help(0, 0);
    disp_page(0, 0);
    // The colour screen may have changed a colour: put the loaded ones back
    // before F10 writes them.
    for (int i = 0; i < 6; ++i) {
        auto lo = static_cast<unsigned char>(expect[136 + 2 * i]);
        auto hi = static_cast<unsigned char>(expect[137 + 2 * i]);
        col[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
    }
    KALO_CHECK(edit_cmd[setting_size] == 0);
    KALO_CHECK(port[setting_size] == 0);

    write_setup();
    KALO_CHECK(read_all(cfg) == expect);
    return 0;
}
