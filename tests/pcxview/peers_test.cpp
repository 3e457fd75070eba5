// Pictures written by independent encoders (ImageMagick, netpbm's ppmtopcx)
// decode pixel for pixel and palette entry for palette entry as those tools
// decode them (ImageMagick's convert and identify, netpbm's pcxtoppm). The
// fixtures are made at test time.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "pcx.h"
#include "test_util.h"

using namespace kalopcx;
using pcxtest::Bytes;

namespace {

struct Loaded {
    pcx_struct pcx{};
    ~Loaded() { delete[] pcx.image; }
};

bool tools_present() {
    return !pcxtest::tool("convert").empty() && !pcxtest::tool("identify").empty() &&
           !pcxtest::tool("ppmtopcx").empty() && !pcxtest::tool("pcxtoppm").empty();
}

// The PPM of an indexed picture.
Bytes ppm_of(const Bytes& px, int w, int h, const Bytes& pal) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes out(head.begin(), head.end());
    for (auto i : px) out.insert(out.end(), {pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]});
    return out;
}

// 256 different colours.
Bytes distinct_palette() {
    Bytes pal(768);
    for (int i = 0; i < 256; ++i) {
        pal[3 * i] = static_cast<std::uint8_t>((i * 37) & 0xFF);
        pal[3 * i + 1] = static_cast<std::uint8_t>(i);
        pal[3 * i + 2] = static_cast<std::uint8_t>(255 - ((i * 91) & 0xFF));
    }
    return pal;
}

// ImageMagick's palette of a PCX file, entry by entry, 8 bits a component.
std::vector<std::array<int, 3>> imagemagick_colormap(const std::string& pcx) {
    std::string text;
    pcxtest::run(pcxtest::tool("identify") + " -verbose '" + pcx + "'", &text);
    std::vector<std::array<int, 3>> map;
    std::regex entry(R"(^\s+(\d+): \(\s*(\d+),\s*(\d+),\s*(\d+)\))");
    std::istringstream in(text.substr(std::min(text.size(), text.find("Colormap:"))));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, entry)) break;
        if (std::stoul(m[1]) != map.size()) break;
        map.push_back({std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])});
    }
    return map;
}

// Our decoding, shown through its palette, against a peer's decoding to PPM:
// the first `pixels` pixels in stream order, each as the peer's colour / 4.
void expect_same_pixels(const Loaded& ours, const pcxtest::Rgb& peer, std::size_t pixels, const char* who) {
    SCOPED_TRACE(who);
    ASSERT_GE(peer.data.size(), pixels * 3);
    int wrong = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        const unsigned char* c = &ours.pcx.palette[3 * ours.pcx.image[p]];
        for (int k = 0; k < 3; ++k) {
            if (c[k] != peer.data[3 * p + k] >> 2 && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << p << " component " << k << ": ours " << int(c[k]) << ", peer "
                              << int(peer.data[3 * p + k]) << " / 4";
        }
    }
    EXPECT_EQ(wrong, 0);
}

pcxtest::Rgb decode_with(const std::string& command_prefix, const std::string& pcx, const std::string& ppm) {
    EXPECT_EQ(pcxtest::run(command_prefix + " '" + pcx + "' > '" + ppm + "' 2>/dev/null"), 0) << command_prefix;
    return pcxtest::read_ppm(ppm);
}

} // namespace

TEST(Peers, PicturesFromImageMagickAndNetpbm) {
    if (!tools_present()) GTEST_SKIP() << "ImageMagick or netpbm is missing (scripts/deps.sh installs them)";
    pcxtest::TempDir dir;
    Bytes pal = distinct_palette();
    Bytes px = pcxtest::pattern_pixels(320, 200, 77);
    pcxtest::write_file(dir.file("src.ppm"), ppm_of(px, 320, 200, pal));

    struct Writer {
        const char* name;
        std::string command; // src.ppm -> the PCX file
    };
    std::vector<Writer> writers = {
        {"ImageMagick", pcxtest::tool("convert") + " '" + dir.file("src.ppm") + "' -type Palette PCX:'" +
                            dir.file("im.pcx") + "'"},
        {"netpbm", pcxtest::tool("ppmtopcx") + " -8bit '" + dir.file("src.ppm") + "' > '" + dir.file("nb.pcx") +
                       "' 2>/dev/null"},
    };
    for (std::size_t w = 0; w < writers.size(); ++w) {
        SCOPED_TRACE(writers[w].name);
        std::string pcx = dir.file(w == 0 ? "im.pcx" : "nb.pcx");
        ASSERT_EQ(pcxtest::run(writers[w].command), 0);
        Loaded ours;
        Pcx loader;
        ASSERT_EQ(loader.load(pcx.c_str(), &ours.pcx), 0);

        expect_same_pixels(ours, decode_with(pcxtest::tool("pcxtoppm"), pcx, dir.file("a.ppm")), 64000, "pcxtoppm");
        ASSERT_EQ(pcxtest::run(pcxtest::tool("convert") + " '" + pcx + "' -depth 8 ppm:'" + dir.file("b.ppm") + "'"), 0);
        expect_same_pixels(ours, pcxtest::read_ppm(dir.file("b.ppm")), 64000, "convert");

        auto map = imagemagick_colormap(pcx);
        ASSERT_EQ(map.size(), 256u);
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(ours.pcx.palette[3 * i + k], map[i][k] >> 2) << "palette entry " << i << " component " << k;
        // And the picture is the one we wrote: every pixel's colour is the source's.
        for (std::size_t p = 0; p < 64000; ++p)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(ours.pcx.palette[3 * ours.pcx.image[p] + k], pal[3 * px[p] + k] >> 2) << p;
    }
}

TEST(Peers, LargerPictureGivesItsFirst64000Pixels) {
    if (!tools_present()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
    pcxtest::TempDir dir;
    Bytes pal = distinct_palette();
    Bytes px = pcxtest::pattern_pixels(640, 480, 5);
    pcxtest::write_file(dir.file("big.ppm"), ppm_of(px, 640, 480, pal));
    ASSERT_EQ(pcxtest::run(pcxtest::tool("ppmtopcx") + " -8bit '" + dir.file("big.ppm") + "' > '" +
                           dir.file("big.pcx") + "' 2>/dev/null"),
              0);
    Loaded ours;
    Pcx loader;
    ASSERT_EQ(loader.load(dir.file("big.pcx").c_str(), &ours.pcx), 0);
    EXPECT_EQ(ours.pcx.header.xmax, 639);
    // 640 bytes a line, so the first 64000 decoded bytes are the first 100 rows.
    expect_same_pixels(ours, decode_with(pcxtest::tool("pcxtoppm"), dir.file("big.pcx"), dir.file("big2.ppm")),
                       64000, "pcxtoppm");
}

TEST(Peers, AgreeOnTheDecodersEdgeCases) {
    if (!tools_present()) GTEST_SKIP() << "ImageMagick or netpbm is missing";
    pcxtest::TempDir dir;
    // A count of 0, escaped values from C0h up, a run of 63, a run across a row
    // end, and a count byte last in the first 5120-byte block.
    Bytes data = {0xC0, 0x09, 0xC1, 0xC0, 0xC1, 0xFF, 0xFF, 0x03};
    while (data.size() < 5119) data.push_back(0x05);
    data.insert(data.end(), {0xC6, 0x07});
    std::size_t px = 2 + 63 + (5119 - 8) + 6;
    while (px % 320 != 318) {
        data.push_back(0x06);
        ++px;
    }
    data.insert(data.end(), {0xC4, 0x08});
    px += 4;
    while (px < 64000) {
        std::size_t n = std::min<std::size_t>(63, 64000 - px);
        data.insert(data.end(), {static_cast<std::uint8_t>(0xC0 | n), 0x02});
        px += n;
    }
    Bytes file = pcxtest::pcx_header(320, 200);
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(12);
    Bytes pal = distinct_palette();
    file.insert(file.end(), pal.begin(), pal.end());
    pcxtest::write_file(dir.file("edge.pcx"), file);

    Loaded ours;
    Pcx loader;
    ASSERT_EQ(loader.load(dir.file("edge.pcx").c_str(), &ours.pcx), 0);
    EXPECT_EQ(ours.pcx.image[0], 0xC0);
    EXPECT_EQ(ours.pcx.image[1], 0xFF);
    EXPECT_EQ(ours.pcx.image[5181], 0x07);
    EXPECT_EQ(ours.pcx.image[5440 - 2], 0x08); // the run starts 2 pixels before a row end
    EXPECT_EQ(ours.pcx.image[5440 + 1], 0x08);
    expect_same_pixels(ours, decode_with(pcxtest::tool("pcxtoppm"), dir.file("edge.pcx"), dir.file("e1.ppm")), 64000,
                       "pcxtoppm");
    ASSERT_EQ(pcxtest::run(pcxtest::tool("convert") + " '" + dir.file("edge.pcx") + "' -depth 8 ppm:'" +
                           dir.file("e2.ppm") + "'"),
              0);
    expect_same_pixels(ours, pcxtest::read_ppm(dir.file("e2.ppm")), 64000, "convert");
}
