// Pictures written by independent encoders (ImageMagick, netpbm's ppmtopcx)
// decode pixel for pixel and palette entry for palette entry as those tools
// decode them (ImageMagick's convert and identify, netpbm's pcxtoppm), through
// the 320 x 200 reader and the general decoder. The fixtures are made at test
// time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "pcx.h"
#include "pcx_general.h"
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
        {"ImageMagick",
         pcxtest::tool("convert") + " '" + dir.file("src.ppm") + "' -type Palette PCX:'" + dir.file("im.pcx") + "'"},
        {"netpbm",
         pcxtest::tool("ppmtopcx") + " -8bit '" + dir.file("src.ppm") + "' > '" + dir.file("nb.pcx") + "' 2>/dev/null"},
    };
    for (std::size_t w = 0; w < writers.size(); ++w) {
        SCOPED_TRACE(writers[w].name);
        std::string pcx = dir.file(w == 0 ? "im.pcx" : "nb.pcx");
        ASSERT_EQ(pcxtest::run(writers[w].command), 0);
        Loaded ours;
        Pcx loader;
        ASSERT_EQ(loader.load(pcx.c_str(), &ours.pcx), 0);

        expect_same_pixels(ours, decode_with(pcxtest::tool("pcxtoppm"), pcx, dir.file("a.ppm")), 64000, "pcxtoppm");
        ASSERT_EQ(pcxtest::run(pcxtest::tool("convert") + " '" + pcx + "' -depth 8 ppm:'" + dir.file("b.ppm") + "'"),
                  0);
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
    expect_same_pixels(ours, decode_with(pcxtest::tool("pcxtoppm"), dir.file("big.pcx"), dir.file("big2.ppm")), 64000,
                       "pcxtoppm");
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

namespace {

// n different colours in runs and single pixels, as a PPM.
Bytes indexed_ppm(int colours, int w, int h) {
    Bytes px = pcxtest::pattern_pixels(w, h, static_cast<std::uint32_t>(colours * 7 + w));
    for (auto& p : px) p = static_cast<std::uint8_t>(p % colours);
    return ppm_of(px, w, h, distinct_palette());
}

// Thousands of colours: gradients with runs and noise in them.
Bytes truecolour_pixels(int w, int h, int channels) {
    Bytes px(static_cast<std::size_t>(w) * h * channels);
    std::uint32_t s = static_cast<std::uint32_t>(w * 31 + h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * channels];
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
            p[2] = (x / 8) % 2 ? static_cast<std::uint8_t>(s >> 24) : 0x60;
            if (channels == 4)
                p[3] = (x / 16) % 3 == 0 ? 255 : (x / 16) % 3 == 1 ? 0 : static_cast<std::uint8_t>(s >> 16);
        }
    return px;
}

Bytes truecolour_ppm(int w, int h) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes out(head.begin(), head.end());
    Bytes px = truecolour_pixels(w, h, 3);
    out.insert(out.end(), px.begin(), px.end());
    return out;
}

// With an alpha channel, as a PAM that ImageMagick reads.
Bytes rgba_pam(int w, int h) {
    std::string head = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                       "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    Bytes out(head.begin(), head.end());
    Bytes px = truecolour_pixels(w, h, 4);
    out.insert(out.end(), px.begin(), px.end());
    return out;
}

// The general decoder's picture as RGB triples.
Bytes rgb_of(const pcx_picture& pic) {
    std::size_t n = static_cast<std::size_t>(pic.width) * pic.height;
    if (pic.truecolor) return Bytes(pic.pixels, pic.pixels + 3 * n);
    Bytes out;
    out.reserve(3 * n);
    for (std::size_t i = 0; i < n; ++i)
        out.insert(out.end(), pic.palette + 3 * pic.pixels[i], pic.palette + 3 * pic.pixels[i] + 3);
    return out;
}

void expect_same_rgb(const Bytes& ours, const pcxtest::Rgb& peer, int w, int h, const char* who) {
    SCOPED_TRACE(who);
    ASSERT_EQ(peer.width, w);
    ASSERT_EQ(peer.height, h);
    ASSERT_EQ(ours.size(), peer.data.size());
    int wrong = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != peer.data[i] && ++wrong <= 5)
            ADD_FAILURE() << "pixel " << i / 3 << " (" << i / 3 % w << ", " << i / 3 / w << ") component " << i % 3
                          << ": ours " << int(ours[i]) << ", peer " << int(peer.data[i]);
    EXPECT_EQ(wrong, 0);
}

} // namespace

// Pictures of every depth written by netpbm and ImageMagick, at odd widths, tiny
// and large, decode pixel for pixel as pcxtoppm and ImageMagick decode them.
// Where the two disagree we follow one of them:
// - Monochrome: ImageMagick 6.9 reads a set bit as black whatever the palette
//   says (and writes its own files so); pcxtoppm, like the format, takes a set
//   bit as palette entry 1. We follow pcxtoppm: files from DOS programs mean
//   entry 1, white on a monochrome screen. ImageMagick's own 1-bit files
//   therefore come out as negatives, in pcxtoppm as in kalopcx.
// - 32 bits: pcxtoppm scales each colour by the fourth plane / 256 (an
//   "intensity"), which darkens even a fully opaque picture; ImageMagick reads
//   the plane as alpha, and it is ImageMagick that writes such files. We follow
//   ImageMagick: the picture over black, exactly what it shows with
//   -background black -flatten.
TEST(Peers, PicturesOfEveryDepthFromNetpbmAndImageMagick) {
    if (!tools_present()) GTEST_SKIP() << "ImageMagick or netpbm is missing (scripts/deps.sh installs them)";
    pcxtest::TempDir dir;
    enum class Agree { both, pcxtoppm, imagemagick_over_black };
    enum Source { indexed, truecolour, with_alpha };
    struct Case {
        const char* name;
        Source source;
        int colours, w, h;
        std::string writer; // IN -> OUT
        int bits, planes;   // what the writer is expected to make
        Agree agree;
    };
    const std::string ppmtopcx = pcxtest::tool("ppmtopcx");
    const std::string convert = pcxtest::tool("convert");
    std::vector<Case> cases = {
        {"ppmtopcx, 2 colours in 1 plane", indexed, 2, 321, 37, ppmtopcx + " -planes=1 IN > OUT", 1, 1,
         Agree::pcxtoppm},
        {"ppmtopcx, 4 colours in 2 planes", indexed, 4, 639, 21, ppmtopcx + " -planes=2 IN > OUT", 1, 2, Agree::both},
        {"ppmtopcx, 8 colours in 3 planes", indexed, 8, 321, 37, ppmtopcx + " -planes=3 IN > OUT", 1, 3, Agree::both},
        {"ppmtopcx, 16 colours in 4 planes", indexed, 16, 640, 480, ppmtopcx + " -planes=4 IN > OUT", 1, 4,
         Agree::both},
        {"ppmtopcx, 16 colours in 4 planes, 1 x 1", indexed, 1, 1, 1, ppmtopcx + " -planes=4 IN > OUT", 1, 4,
         Agree::both},
        {"ppmtopcx -packed, 2 colours", indexed, 2, 639, 21, ppmtopcx + " -packed IN > OUT", 1, 1, Agree::pcxtoppm},
        {"ppmtopcx -packed, 4 colours", indexed, 4, 321, 37, ppmtopcx + " -packed IN > OUT", 2, 1, Agree::both},
        {"ppmtopcx -packed, 16 colours", indexed, 16, 639, 21, ppmtopcx + " -packed IN > OUT", 4, 1, Agree::both},
        {"ppmtopcx -8bit", indexed, 200, 321, 37, ppmtopcx + " -8bit IN > OUT", 8, 1, Agree::both},
        {"ppmtopcx -8bit, 3 x 2", indexed, 5, 3, 2, ppmtopcx + " -8bit IN > OUT", 8, 1, Agree::both},
        {"ppmtopcx -24bit", truecolour, 0, 639, 21, ppmtopcx + " -24bit IN > OUT", 8, 3, Agree::both},
        {"ppmtopcx -24bit, 1 x 1", truecolour, 0, 1, 1, ppmtopcx + " -24bit IN > OUT", 8, 3, Agree::both},
        {"ppmtopcx -24bit, 1024 x 768", truecolour, 0, 1024, 768, ppmtopcx + " -24bit IN > OUT", 8, 3, Agree::both},
        {"ImageMagick, 1 bit", truecolour, 0, 321, 37,
         convert + " IN -dither FloydSteinberg -remap pattern:gray50 PCX:OUT", 1, 1, Agree::pcxtoppm},
        {"ImageMagick, 256 colours", indexed, 256, 639, 21, convert + " IN -type Palette PCX:OUT", 8, 1, Agree::both},
        {"ImageMagick, 256 colours, 1280 x 1024", indexed, 256, 1280, 1024, convert + " IN -type Palette PCX:OUT", 8, 1,
         Agree::both},
        {"ImageMagick, 24 bits", truecolour, 0, 321, 37, convert + " IN -type TrueColor PCX:OUT", 8, 3, Agree::both},
        {"ImageMagick, 32 bits", with_alpha, 0, 321, 37, convert + " IN PCX:OUT", 8, 4, Agree::imagemagick_over_black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = dir.file(c.source == with_alpha ? "in.pam" : "in.ppm");
        std::string out = dir.file("out.pcx");
        pcxtest::write_file(in, c.source == indexed      ? indexed_ppm(c.colours, c.w, c.h)
                                : c.source == truecolour ? truecolour_ppm(c.w, c.h)
                                                         : rgba_pam(c.w, c.h));
        std::string command = c.writer;
        command.replace(command.find("IN"), 2, "'" + in + "'");
        command.replace(command.find("OUT"), 3, "'" + out + "'");
        ASSERT_EQ(pcxtest::run(command + " 2>/dev/null"), 0) << command;
        Bytes file = pcxtest::read_file(out);
        ASSERT_GE(file.size(), 128u);
        ASSERT_EQ(file[3], c.bits) << "bits a pixel written";
        ASSERT_EQ(file[65], c.planes) << "planes written";

        ASSERT_TRUE(general_pcx(out.c_str()));
        pcx_picture pic{};
        ASSERT_EQ(load_general(out.c_str(), &pic), 0);
        Bytes ours = rgb_of(pic);
        std::free(pic.pixels);
        if (c.agree != Agree::imagemagick_over_black)
            expect_same_rgb(ours, decode_with(pcxtest::tool("pcxtoppm"), out, dir.file("a.ppm")), c.w, c.h, "pcxtoppm");
        if (c.agree != Agree::pcxtoppm) {
            std::string flatten = c.agree == Agree::imagemagick_over_black ? " -background black -flatten" : "";
            ASSERT_EQ(pcxtest::run(convert + " '" + out + "'" + flatten + " -depth 8 ppm:'" + dir.file("b.ppm") + "'"),
                      0);
            expect_same_rgb(ours, pcxtest::read_ppm(dir.file("b.ppm")), c.w, c.h, "convert");
        }
    }
}
