// Loading any bytes as a text: the line store must hold exactly the lines a
// plain byte-at-a-time reading gives (CR dropped, nothing after a Ctrl-Z, raw
// lines of at most 2047 bytes, cut at a NUL, tabs expanded to stops of 8
// unless the expansion would reach 2041 bytes), no line over 2047 bytes,
// tot_lines below 32000, and the filler lines after the text valid and empty.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kalotxt.h"

using namespace kalotxt;

namespace {

std::vector<std::string> reference_lines(const uint8_t* data, size_t size) {
    std::string in;
    for (size_t k = 0; k < size && data[k] != 0x1A; ++k)
        if (data[k] != '\r') in += static_cast<char>(data[k]);
    std::vector<std::string> lines;
    size_t at = 0;
    for (;;) {
        std::string raw;
        bool ended = false;
        for (;;) {
            if (at == in.size()) {
                ended = true;
                break;
            }
            char b = in[at];
            if (b == '\n') {
                ++at;
                break;
            }
            if (raw.size() == 2047) break;
            raw += b;
            ++at;
        }
        raw = raw.substr(0, raw.find('\0'));
        std::string s;
        for (char b : raw) {
            if (b == '\t')
                s.append(8 - s.size() % 8, ' ');
            else
                s += b;
            if (s.size() >= 2041) {
                s = raw;
                break;
            }
        }
        lines.push_back(s);
        if (ended) break;
    }
    if (lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
    return lines;
}

} // namespace

KALO_FUZZ_TARGET(text_load) {
    // More lines than the store takes end the program by design; such
    // inputs are left out.
    if (std::count(data, data + size, '\n') + size / 2047 >= max_lines - 1) return 0;
    static const int heights[] = {25, 50, 3, 60};
    kalofuzz::fresh_viewer(80, heights[size % 4]);
    kalofuzz::load_text({reinterpret_cast<const char*>(data), size});

    std::vector<std::string> want = reference_lines(data, size);
    KALO_CHECK(tot_lines == static_cast<int>(want.size()) - 1);
    KALO_CHECK(tot_lines < max_lines);
    for (int i = 0; i <= tot_lines; ++i) {
        const char* s = ptr(i);
        size_t n = std::strlen(s);
        KALO_CHECK(n <= 2047);
        KALO_CHECK(std::memchr(s, '\r', n) == nullptr);
        KALO_CHECK(std::memchr(s, 0x1A, n) == nullptr);
        KALO_CHECK(want[static_cast<size_t>(i)] == s);
    }
    for (int i = tot_lines + 1; i <= tot_lines + txt_info.screenheight - 2; ++i) KALO_CHECK(ptr(i)[0] == 0);
    return 0;
}
