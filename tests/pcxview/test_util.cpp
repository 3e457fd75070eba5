/*
 * Builds the fixtures the kalopcx tests share: file reading and writing, a PCX encoder whose
 * header and run-length pieces pcx_file joins with the palette, a small binary PPM reader, shell
 * commands through popen, tool lookup, and deterministic test pictures. netpbm_pcx and
 * expected_shown chain these pieces: a pattern PPM is written, converted by ppmtopcx, decoded back
 * by pcxtoppm and read with read_ppm. Both therefore need tool to find the netpbm programs first.
 * kalopcx fills the harness options that start the built program.
 */
#include "test_util.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pcxtest {

// Any existing file is truncated. The stream is checked only after the write, so failing to open
// and failing to write both end in the same exception.
void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

// A missing or unreadable file gives an empty vector rather than an error, so callers see it
// exactly as they would an empty file.
Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Each 16-bit field is little-endian. The extents at offsets 8 and 10 hold the last pixel's
// coordinates, so a 320 x 200 picture stores 319 and 199.
Bytes pcx_header(int width, int height) {
    Bytes h(128, 0);
    auto put16 = [&](int off, int v) {
        h[off] = static_cast<std::uint8_t>(v & 0xFF);
        h[off + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    };
    // Signature byte 10, version 5, encoding 1 (run-length) and 8 bits a pixel.
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    put16(8, width - 1);
    put16(10, height - 1);
    put16(12, 72);
    put16(14, 72);
    // One colour plane at 65, bytes a line at 66, and palette type 1 at 68.
    h[65] = 1;
    // A width of 7 stores 8, and the encoder pads each line with the same extra zero byte.
    put16(66, width + (width & 1)); // bytes a line are even
    put16(68, 1);
    return h;
}

// Each scan line is padded with zeros to the even bytes-a-line width before encoding, and runs
// never cross from one line to the next. pixels must hold at least width * height bytes.
Bytes pcx_rle(const Bytes& pixels, int width, int height) {
    Bytes out;
    int bpl = width + (width & 1);
    for (int y = 0; y < height; ++y) {
        Bytes line(pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
        line.resize(bpl, 0);
        int x = 0;
        while (x < bpl) {
            int n = 1;
            while (x + n < bpl && n < 63 && line[x + n] == line[x]) ++n;
            if (n > 1 || line[x] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | n));
            out.push_back(line[x]);
            x += n;
        }
    }
    return out;
}

// The palette is appended as given, so the file is well formed only when it holds 768 bytes.
Bytes pcx_file(const Bytes& pixels, int width, int height, const Bytes& palette768) {
    Bytes f = pcx_header(width, height);
    Bytes data = pcx_rle(pixels, width, height);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(12);
    f.insert(f.end(), palette768.begin(), palette768.end());
    return f;
}

// A header that is not P6, a maxval other than 255, or too few pixel bytes each give an Rgb of
// zero size with no data.
Rgb read_ppm(const std::string& path) {
    Bytes b = read_file(path);
    Rgb out;
    std::size_t pos = 0;
    // Reads one whitespace-separated word and skips # comments up to the newline. The whitespace
    // that ends a word is left unread.
    auto token = [&]() {
        std::string t;
        while (pos < b.size()) {
            char c = static_cast<char>(b[pos]);
            if (c == '#') {
                while (pos < b.size() && b[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!t.empty()) break;
                ++pos;
            } else {
                t.push_back(c);
                ++pos;
            }
        }
        return t;
    };
    if (token() != "P6") return out;
    out.width = std::atoi(token().c_str());
    out.height = std::atoi(token().c_str());
    if (token() != "255") return Rgb{};
    // pos still sits on the whitespace that ended "255", because token stops on it without
    // consuming it.
    ++pos; // the one whitespace byte after maxval
    // The cast to size_t comes before the multiplication, so the product is computed in size_t
    // rather than int.
    std::size_t n = static_cast<std::size_t>(out.width) * out.height * 3;
    if (pos + n > b.size()) return Rgb{};
    out.data.assign(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + n));
    return out;
}

// The command's whole output is read before pclose, even when out is null, so the child never
// blocks on a full pipe. A child killed by a signal returns -1, the same as one that could not
// start.
int run(const std::string& command, std::string* out) {
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int st = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Only these three folders are searched, in this order, and PATH is ignored. The first executable
// found wins.
std::string tool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        std::string p = dir + name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// A linear congruential state drives the picture. The first 256 pixels are the indices 0 to 255 in
// order. After that, a pixel repeats its left neighbour when the state's top four bits are below
// 11 (11 cases in 16); otherwise it takes bits 20 to 27 of the state.
Bytes pattern_pixels(int width, int height, std::uint32_t seed) {
    Bytes px(static_cast<std::size_t>(width) * height);
    std::uint32_t s = seed;
    for (std::size_t i = 0; i < px.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        // Mostly runs (so that RLE has work), every index somewhere.
        if (i < 256)
            px[i] = static_cast<std::uint8_t>(i);
        else if ((s >> 28) < 11)
            px[i] = px[i - 1];
        else
            px[i] = static_cast<std::uint8_t>(s >> 20);
    }
    return px;
}

// With colours set, the index is taken modulo colours and mapped to a fixed RGB triple, giving at
// most that many colours. With 0, the components are x, y and the index, and x and y wrap past 255
// through the 8-bit cast.
Bytes pattern_ppm(int colours, int w, int h) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes out(head.begin(), head.end());
    Bytes px = pattern_pixels(w, h, 11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int i = px[static_cast<std::size_t>(y) * w + x];
            if (colours) {
                i %= colours;
                out.insert(out.end(), {static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(255 - i * 13),
                                       static_cast<std::uint8_t>(i * 5)});
            } else {
                out.insert(out.end(),
                           {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(i)});
            }
        }
    return out;
}

// Both outputs go to fixed names in dir, so a second call overwrites the first. An ASSERT failure
// returns only from this function, so callers must check for the fatal failure themselves.
void netpbm_pcx(const TempDir& dir, int colours, int width, int height, const std::string& option) {
    const std::string ppm = dir.file("p.ppm");
    write_file(ppm, pattern_ppm(colours, width, height));
    ASSERT_EQ(run(tool("ppmtopcx") + " " + option + " '" + ppm + "' > '" + dir.file("p.pcx") + "' 2>/dev/null"), 0);
    ASSERT_EQ(run(tool("pcxtoppm") + " '" + dir.file("p.pcx") + "' > '" + dir.file("want.ppm") + "'"), 0);
}

// Each 8-bit component keeps its top six bits and is scaled back with rounding: 200 becomes 50,
// then (50 * 255 + 31) / 63 = 202. If the decode fails, the EXPECT only records it, and the result
// is empty.
Bytes expected_shown(const std::string& pcx, const TempDir& dir) {
    std::string ppm = dir.file("expected.ppm");
    EXPECT_EQ(run(tool("pcxtoppm") + " '" + pcx + "' > '" + ppm + "' 2>/dev/null"), 0);
    Bytes rgb = read_ppm(ppm).data;
    for (auto& v : rgb) v = static_cast<std::uint8_t>(((v >> 2) * 255 + 31) / 63);
    return rgb;
}

// An empty file counts as absent, so a snapshot is seen only once it has content.
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// KALOPCX_PATH comes from the build. The env entries, nullopt ones included, are moved into the
// options unchanged.
ptyharness::Options kalopcx(std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::optional<std::string>>> env) {
    ptyharness::Options o;
    o.program = KALOPCX_PATH;
    o.args = std::move(args);
    o.env = std::move(env);
    return o;
}

} // namespace pcxtest
