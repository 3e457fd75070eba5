// The decoder of PCX files of any size and depth, in-process: which files take
// it, which it refuses, how the data stream is cut into scan lines and pixels,
// and where each kind of picture takes its palette from. Pixel-exact agreement
// with independent decoders on real files is in peers_test.cpp; random files
// against a plain reference in the pcx_general fuzz target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "pcx_general.h"
#include "test_util.h"

using namespace kalopcx;
using pcxtest::Bytes;

namespace {

// A header: bits a pixel, planes, the window's size, bytes a line (0: as many
// as the width needs, made even), version 5, run-length encoded, palette black.
Bytes header(int bits, int planes, int width, int height, int bpl = 0) {
    // The header's size fields come from the shared helper; only depth, planes and bytes a line
    // are written here.
    Bytes h = pcxtest::pcx_header(width, height);
    // Bytes a line are rounded up to an even count: 6 pixels of 4 bits need (24 + 7) / 8 = 3
    // bytes, made 4; 3 pixels of 8 bits need 3, also made 4.
    if (bpl == 0) bpl = ((width * bits + 7) / 8 + 1) & ~1;
    h[3] = static_cast<std::uint8_t>(bits);
    h[65] = static_cast<std::uint8_t>(planes);
    // Bytes a line are stored little-endian at offsets 66 and 67.
    h[66] = static_cast<std::uint8_t>(bpl);
    h[67] = static_cast<std::uint8_t>(bpl >> 8);
    return h;
}

// Stores the low 16 bits of v little-endian, so negative values land as their two's-complement
// bytes.
void put16(Bytes& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Every byte stored as a run of one, so the data is exactly these bytes.
Bytes literal(const Bytes& raw) {
    Bytes out;
    // 0xC1 is a count byte of one, so every data byte, even one of 0xC0 or above, comes out as
    // itself.
    for (auto b : raw) out.insert(out.end(), {0xC1, b});
    return out;
}

// Takes the left side by value and appends to that copy, so both operands stay unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each Loaded writes to the same p.pcx in its directory, overwriting the file an earlier one
// wrote; result stays -1 until load_general answers.
struct Loaded {
    pcx_picture pic{};
    std::int16_t result = -1;
    Loaded(const pcxtest::TempDir& dir, const Bytes& file) {
        pcxtest::write_file(dir.file("p.pcx"), file);
        result = load_general(dir.file("p.pcx").c_str(), &pic);
    }
    // pic starts zeroed, so a refused load leaves pixels null and free does nothing.
    ~Loaded() { std::free(pic.pixels); }
    Bytes row(int y) const {
        // A row is width bytes for indexed pictures and three bytes a pixel for true colour.
        std::size_t n = static_cast<std::size_t>(pic.width) * (pic.truecolor ? 3 : 1);
        return Bytes(pic.pixels + y * n, pic.pixels + (y + 1) * n);
    }
    // The first n palette entries, three bytes each.
    Bytes colours(int n) const { return Bytes(pic.palette, pic.palette + 3 * n); }
};

} // namespace

// Per the cases, the general path takes every file marked 0x0A except an 8-bit, one-plane picture
// of exactly 320 x 200, wherever its window sits; depths the decoder later refuses still take it.
TEST(GeneralPath, WhichFilesTakeIt) {
    pcxtest::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change; // applied to a 256-colour 320 x 200 header
        bool general;
    };
    // clang-format off
    std::vector<Case> cases = {
        {"256 colours, 320 x 200", [](Bytes&) {}, false},
        {"the same window away from the origin", [](Bytes& h) { put16(h, 4, 100); put16(h, 8, 419); }, false},
        {"uncompressed, another version", [](Bytes& h) { h[1] = 0; h[2] = 0; }, false},
        {"no PCX marker", [](Bytes& h) { h[0] = 0; h[3] = 4; }, false},
        {"640 x 480", [](Bytes& h) { put16(h, 8, 639); put16(h, 10, 479); }, true},
        {"321 wide", [](Bytes& h) { put16(h, 8, 320); }, true},
        {"16 colours packed", [](Bytes& h) { h[3] = 4; }, true},
        {"24 bits", [](Bytes& h) { h[65] = 3; }, true},
        {"a combination the format lacks", [](Bytes& h) { h[3] = 3; }, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a 256-colour 320 x 200 header with no image data.
        Bytes h = pcxtest::pcx_header(320, 200);
        c.change(h);
        pcxtest::write_file(dir.file("p.pcx"), h);
        EXPECT_EQ(general_pcx(dir.file("p.pcx").c_str()), c.general);
    }
    // A header cut short counts with the bytes it has.
    pcxtest::write_file(dir.file("short.pcx"), {0x0A, 5, 1, 4});
    EXPECT_TRUE(general_pcx(dir.file("short.pcx").c_str()));
    // What cannot be read as a file stays with the 320 x 200 reader.
    pcxtest::write_file(dir.file("empty.pcx"), {});
    ::mkdir(dir.file("folder").c_str(), 0755);
    // Empty, missing, directory and fifo paths must all answer false.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    for (const char* name : {"empty.pcx", "missing.pcx", "folder", "fifo"})
        EXPECT_FALSE(general_pcx(dir.file(name).c_str())) << name;
}

TEST(GeneralDecoder, RefusesWhatItCannotShow) {
    pcxtest::TempDir dir;
    // Eight data bytes of 1, sixteen file bytes as literal runs.
    Bytes line = literal(Bytes(8, 1));
    struct Case {
        const char* name;
        Bytes file;
    };
    // Applies one change to a header and appends two scan lines of data.
    auto with = [&](Bytes h, std::function<void(Bytes&)> change) {
        change(h);
        return h + line + line;
    };
    std::vector<Case> cases = {
        {"3 bits", header(3, 1, 8, 2) + line + line},
        {"8 bits in 2 planes", header(8, 2, 4, 2) + line + line},
        {"2 bits in 3 planes", header(2, 3, 8, 2) + line + line},
        {"1 bit in 5 planes", header(1, 5, 8, 2, 2) + line + line},
        {"4 bits in 4 planes", header(4, 4, 4, 2, 2) + line + line},
        {"16 bits", header(16, 1, 4, 2) + line + line},
        {"no plane", header(8, 0, 8, 2) + line + line},
        {"16385 wide", with(header(8, 1, 8, 2), [](Bytes& h) { put16(h, 8, 16384); })},
        {"16385 high", with(header(8, 1, 8, 2), [](Bytes& h) { put16(h, 10, 16384); })},
        {"right edge left of the left edge", with(header(8, 1, 8, 2), [](Bytes& h) { put16(h, 4, 9); })},
        {"no bytes a line", with(header(8, 1, 8, 2), [](Bytes& h) { put16(h, 66, 0); })},
        {"header only", header(4, 1, 16, 2)},
        {"less than a header", Bytes{0x0A, 5, 1, 8, 0, 0}},
        {"half a scan line", header(8, 1, 16, 2) + line},
        {"half a scan line and a palette", header(8, 1, 16, 2) + line + Bytes{0x0C} + Bytes(768, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l(dir, c.file);
        EXPECT_EQ(l.result, -1);
        EXPECT_EQ(l.pic.pixels, nullptr);
    }
    // Just within the limits: one whole scan line is enough.
    Loaded l(dir, header(8, 1, 8, 2) + line);
    EXPECT_EQ(l.result, 0);
}

TEST(GeneralDecoder, ScanLinesFromTheStream) {
    pcxtest::TempDir dir;
    {
        SCOPED_TRACE("a run goes on into the next scan line; padding is dropped");
        // 0xC8 is a run of 8 sevens: four bytes for each 4-byte line, whose fourth byte is padding
        // past the 3-pixel width.
        Loaded l(dir, header(8, 1, 3, 2, 4) + Bytes{0xC8, 0x07});
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.row(0), (Bytes{7, 7, 7}));
        EXPECT_EQ(l.row(1), (Bytes{7, 7, 7}));
    }
    {
        SCOPED_TRACE("uncompressed data: count bytes are pixels");
        Bytes h = header(8, 1, 4, 1);
        // Encoding byte 0 turns run-length decoding off.
        h[2] = 0;
        Loaded l(dir, h + Bytes{0xC3, 0x01, 0xFF, 0x05});
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.row(0), (Bytes{0xC3, 0x01, 0xFF, 0x05}));
    }
    {
        SCOPED_TRACE("a run of 0 yields nothing");
        // 0xC0 is a run of 0: it still takes 0x09 as its value, and only 3 and 4 reach the row.
        Loaded l(dir, header(8, 1, 2, 1) + Bytes{0xC0, 0x09, 0x03, 0x04});
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.row(0), (Bytes{3, 4}));
    }
    {
        SCOPED_TRACE("bytes a line too few for the width: the rest of the row is 0");
        // Six 4-bit pixels need 3 bytes but each line has 2; each byte gives its high nibble
        // first, 0x12 giving 1 then 2.
        Loaded l(dir, header(4, 1, 6, 2, 2) + literal({0x12, 0x34, 0x56, 0x78}));
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.row(0), (Bytes{1, 2, 3, 4, 0, 0}));
        EXPECT_EQ(l.row(1), (Bytes{5, 6, 7, 8, 0, 0}));
    }
    {
        SCOPED_TRACE("data that ends early: the rest of the picture is 0");
        Loaded l(dir, header(8, 1, 4, 3) + literal({1, 2, 3, 4, 5, 6}));
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.row(1), (Bytes{5, 6, 0, 0}));
        EXPECT_EQ(l.row(2), (Bytes{0, 0, 0, 0}));
    }
    {
        SCOPED_TRACE("a count byte last in the file");
        // A trailing 0xC5 has no value byte after it and adds nothing.
        Loaded l(dir, header(8, 1, 4, 2) + literal({1, 2, 3, 4}) + Bytes{0xC5});
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.row(1), (Bytes{0, 0, 0, 0}));
    }
    {
        SCOPED_TRACE("the window away from the origin");
        // xmin 1000 to xmax 1003 gives width 4; ymin = ymax = 50 gives height 1.
        Bytes h = header(8, 1, 4, 1);
        put16(h, 4, 1000);
        put16(h, 8, 1003);
        put16(h, 6, 50);
        put16(h, 10, 50);
        Loaded l(dir, h + literal({1, 2, 3, 4}));
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.pic.width, 4);
        EXPECT_EQ(l.pic.height, 1);
    }
    {
        SCOPED_TRACE("32 bits: red, green, blue and alpha planes, shown over black");
        // Each plane is 4 bytes with one pad; colours are scaled by alpha / 255, so pixel 1 with
        // alpha 128 gives 200 * 128 / 255 = 100, 50 and 25, and pixel 2 with alpha 0 goes black.
        Loaded l(dir,
                 header(8, 4, 3, 1, 4) + literal({200, 200, 200, 0, 100, 100, 100, 0, 50, 50, 50, 0, 255, 128, 0, 0}));
        ASSERT_EQ(l.result, 0);
        EXPECT_TRUE(l.pic.truecolor);
        EXPECT_EQ(l.row(0), (Bytes{200, 100, 50, 100, 50, 25, 0, 0, 0}));
    }
}

TEST(GeneralDecoder, PalettesForEachKindOfPicture) {
    pcxtest::TempDir dir;
    // The 16-colour default palette, as RGB triples.
    const Bytes ega = {0,  0,   0,   0,   0,   170, 0,   170, 0,  0,   170, 170, 170, 0,   0,   170,
                       0,  170, 170, 85,  0,   170, 170, 170, 85, 85,  85,  85,  85,  255, 85,  255,
                       85, 85,  255, 255, 255, 85,  85,  255, 85, 255, 255, 255, 85,  255, 255, 255};
    // Entries 7i + 3, distinct from each other and from the default.
    const Bytes mine = [] {
        Bytes p(48);
        for (int i = 0; i < 48; ++i) p[i] = static_cast<std::uint8_t>(7 * i + 3);
        return p;
    }();
    // Byte 0's high nibble is the background index and byte 3 holds the flags at bit 5 up; in the
    // cases fg 1 picks bright green, red and yellow, fg 2 cyan, magenta and light grey, fg 4 the
    // set with colour burst off.
    auto cga = [](int bg, int fg) {
        Bytes p(48, 0);
        p[0] = static_cast<std::uint8_t>(bg << 4);
        p[3] = static_cast<std::uint8_t>(fg << 5);
        return p;
    };
    auto colour = [&](int i) { return Bytes(ega.begin() + 3 * i, ega.begin() + 3 * i + 3); };
    auto colours = [&](std::vector<int> list) {
        Bytes out;
        for (int i : list) out = out + colour(i);
        return out;
    };
    struct Case {
        const char* name;
        int bits, planes, version;
        Bytes palette16;
        Bytes want; // the first entries of the picture's palette
    };
    std::vector<Case> cases = {
        {"monochrome: the header's two colours",
         1,
         1,
         5,
         Bytes{200, 0, 0, 0, 0, 200} + Bytes(42, 0),
         {200, 0, 0, 0, 0, 200}},
        {"monochrome with the 16-colour default in its header", 1, 1, 5, ega, {0, 0, 0, 255, 255, 255}},
        {"monochrome without a palette", 1, 1, 5, Bytes(48, 0), {0, 0, 0, 255, 255, 255}},
        {"CGA: blue, then bright green, red, yellow", 2, 1, 5, cga(1, 1), colours({1, 10, 12, 14})},
        {"CGA: cyan, magenta, light grey", 2, 1, 5, cga(0, 2), colours({0, 3, 5, 7})},
        {"CGA: colour burst off", 2, 1, 5, cga(4, 4), colours({4, 3, 4, 7})},
        {"CGA without a palette", 2, 1, 5, Bytes(48, 0), colours({0, 2, 4, 6})},
        {"4 colours in RGB", 2, 1, 5, mine, Bytes(mine.begin(), mine.begin() + 12)},
        {"4 colours in 2 planes", 1, 2, 5, mine, Bytes(mine.begin(), mine.begin() + 12)},
        {"16 colours packed", 4, 1, 5, mine, mine},
        {"16 colours in 4 planes", 1, 4, 5, mine, mine},
        {"16 colours without a palette", 1, 4, 5, Bytes(48, 0), ega},
        {"8 colours, a version without palettes", 1, 3, 3, mine, Bytes(ega.begin(), ega.begin() + 24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One scan line of 8 pixels; the header's 16-colour palette occupies offsets 16 to 63.
        Bytes h = header(c.bits, c.planes, 8, 1);
        h[1] = static_cast<std::uint8_t>(c.version);
        std::copy(c.palette16.begin(), c.palette16.end(), h.begin() + 16);
        // 8 bytes a plane is at least a full line at every depth here, since header() gives 2 or 4
        // bytes a plane for an 8-pixel width.
        Loaded l(dir, h + literal(Bytes(static_cast<std::size_t>(8 * c.planes), 0x1B)));
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.colours(static_cast<int>(c.want.size() / 3)), c.want);
    }
    {
        SCOPED_TRACE("256 colours: after the marker at the end, else a grey ramp");
        Bytes pal(768);
        for (int i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>(255 - i % 256);
        // 0x0C followed by 768 bytes is 769 bytes at the end, read as the palette and not as image
        // data.
        Loaded with(dir, header(8, 1, 2, 1) + literal({0, 0}) + Bytes{0x0C} + pal);
        ASSERT_EQ(with.result, 0);
        EXPECT_EQ(with.colours(256), pal);
        Loaded without(dir, header(8, 1, 2, 1) + literal({0, 0}));
        ASSERT_EQ(without.result, 0);
        // Without the marker, entry i is grey (i, i, i).
        EXPECT_EQ(without.colours(3), (Bytes{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    }
}

// The largest picture, from a file that holds one scan line of it: memory for
// the whole, the first row decoded, the rest black.
TEST(GeneralDecoder, LargestPictureFromATinyFile) {
    pcxtest::TempDir dir;
    Bytes data;
    // Each group is two runs of 32, fives then sixes; 256 groups give 16384 pixels, exactly the
    // first row, ending with a 6.
    for (int k = 0; k < 16384 / 64; ++k) data.insert(data.end(), {0xC0 | 32, 0x05, 0xC0 | 32, 0x06});
    Loaded l(dir, header(8, 1, MAX_SIDE, MAX_SIDE) + data);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.pic.width, MAX_SIDE);
    EXPECT_EQ(l.pic.height, MAX_SIDE);
    EXPECT_EQ(l.pic.pixels[0], 5);
    EXPECT_EQ(l.pic.pixels[16383], 6);
    // The second row starts at 16384 and, having no data, is black to the last pixel.
    EXPECT_EQ(l.pic.pixels[16384], 0);
    EXPECT_EQ(l.pic.pixels[std::size_t{MAX_SIDE} * MAX_SIDE - 1], 0);
}
