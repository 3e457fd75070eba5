// The PCX reader on small crafted files: the run-length decoder's edge cases,
// the palette, and bad input (short, empty, not a file, changing while read).
// The asan preset runs them under AddressSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pcx.h"
#include "test_util.h"

using namespace kalopcx;
using pcxtest::Bytes;

namespace {

// A loaded picture that frees its buffer.
struct Loaded {
    pcx_struct pcx{};
    int result = 0;
    ~Loaded() { delete[] pcx.image; }
};

void load(Loaded& out, const std::string& path) {
    Pcx loader;
    out.result = loader.load(path.c_str(), &out.pcx);
}

Bytes header_plus(const Bytes& data) {
    Bytes f = pcxtest::pcx_header(320, 200);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

Bytes repeat(std::initializer_list<std::uint8_t> bytes, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), bytes);
    return out;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct DecodeCase {
    const char* name;
    Bytes data;          // image data after the 128-byte header; no palette
    std::size_t at;      // first pixel checked
    Bytes expect;        // pixels from `at` on
    std::size_t written; // pixels the data reaches; the rest must stay 0
};

std::vector<DecodeCase> decode_cases() {
    std::vector<DecodeCase> c;
    c.push_back({"literals up to BF", {0x00, 0x01, 0x7F, 0xBF}, 0, {0x00, 0x01, 0x7F, 0xBF}, 4});
    c.push_back({"C1 escapes values from C0 up", {0xC1, 0xC0, 0xC1, 0xFF, 0xC1, 0x05}, 0, {0xC0, 0xFF, 0x05}, 3});
    {
        Bytes e(63, 0x07);
        e.push_back(0x01);
        c.push_back({"FF is a run of 63", {0xFF, 0x07, 0x01}, 0, e, 64});
    }
    c.push_back(
        {"C0 yields no pixel and eats its value", {0xC0, 0x09, 0x02, 0xC2, 0x03}, 0, {0x02, 0x03, 0x03, 0x00}, 3});
    {
        // A count byte last in the first 5120-byte block, its value first in the next.
        Bytes d(5119, 0x01);
        d.push_back(0xC5);
        d.push_back(0x07);
        d.push_back(0x02);
        c.push_back({"run split across read blocks", d, 5118, {0x01, 7, 7, 7, 7, 7, 0x02}, 5125});
    }
    {
        // The pixel before a row end, then a run that goes on into the next row.
        Bytes d(319, 0x01);
        d.push_back(0xC3);
        d.push_back(0x09);
        c.push_back({"run across a row end", d, 318, {0x01, 9, 9, 9}, 322});
    }
    {
        // 1015 runs of 63 reach pixel 63945; a run of 63 more is cut at 64000,
        // and the bytes after it are never decoded.
        Bytes d = cat(repeat({0xFF, 0x03}, 1015), {0xFF, 0x04, 0x05, 0x06});
        c.push_back({"run cut at pixel 64000", d, 63944, {0x03, 0x04}, 64000});
    }
    {
        // Runs that would cover the screen twice over.
        c.push_back({"endless runs stop at 64000", repeat({0xFF, 0xAA}, 2100), 63999, {0xAA}, 64000});
    }
    c.push_back({"data ending early", {0xC5, 0x02, 0x03}, 0, {2, 2, 2, 2, 2, 3, 0}, 6});
    c.push_back({"count byte as the last byte", {0x04, 0xC5}, 0, {0x04, 0x00}, 1});
    c.push_back({"no data at all", {}, 0, {0x00}, 0});
    return c;
}

} // namespace

TEST(PcxReader, DecodesRunLengthData) {
    pcxtest::TempDir dir;
    for (const auto& tc : decode_cases()) {
        SCOPED_TRACE(tc.name);
        std::string path = dir.file("case.pcx");
        pcxtest::write_file(path, header_plus(tc.data));
        Loaded l;
        load(l, path);
        ASSERT_EQ(l.result, 0);
        ASSERT_NE(l.pcx.image, nullptr);
        for (std::size_t i = 0; i < tc.expect.size(); ++i)
            EXPECT_EQ(l.pcx.image[tc.at + i], tc.expect[i]) << "pixel " << tc.at + i;
        // Nothing was written past what the data reaches (the buffer started zeroed).
        std::size_t last_nonzero = 0;
        for (std::size_t i = 0; i < 64000; ++i)
            if (l.pcx.image[i]) last_nonzero = i + 1;
        EXPECT_LE(last_nonzero, tc.written);
    }
}

TEST(PcxReader, KeepsTheHeaderAsRead) {
    pcxtest::TempDir dir;
    Bytes f = pcxtest::pcx_header(640, 480);
    f[64] = 0x5A;  // reserved
    f[127] = 0x77; // last filler byte
    pcxtest::write_file(dir.file("h.pcx"), f);
    Loaded l;
    load(l, dir.file("h.pcx"));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.pcx.header.manufacturer, 10);
    EXPECT_EQ(l.pcx.header.bits_per_pixel, 8);
    EXPECT_EQ(l.pcx.header.xmax, 639);
    EXPECT_EQ(l.pcx.header.ymax, 479);
    EXPECT_EQ(l.pcx.header.color_planes, 1);
    EXPECT_EQ(l.pcx.header.bytes_per_line, 640);
    EXPECT_EQ(l.pcx.header.reserved, 0x5A);
    EXPECT_EQ(l.pcx.header.filler[57], 0x77);
}

TEST(PcxReader, PaletteIsTheLast768BytesScaledToSixBits) {
    pcxtest::TempDir dir;
    Bytes pal(768);
    for (std::size_t i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>(i * 7 + 1);
    pal[0] = 0;
    pal[1] = 3;
    pal[2] = 4;
    pal[3] = 255;
    // No marker byte 12 in front of the palette, and a decoy "12 + palette"
    // earlier in the file that a marker search would find first.
    Bytes data = cat(repeat({0xFF, 0x01}, 1016), {12});
    data = cat(data, Bytes(768, 0xFC));
    data.push_back(0x33); // not 12
    pcxtest::write_file(dir.file("p.pcx"), cat(header_plus(data), pal));
    Loaded l;
    load(l, dir.file("p.pcx"));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.pcx.palette[0], 0);
    EXPECT_EQ(l.pcx.palette[1], 0);
    EXPECT_EQ(l.pcx.palette[2], 1);
    EXPECT_EQ(l.pcx.palette[3], 63);
    for (std::size_t i = 4; i < 768; ++i) ASSERT_EQ(l.pcx.palette[i], pal[i] >> 2) << "palette byte " << i;
}

TEST(PcxReader, ShortFilesLoadWithWhatTheyHave) {
    pcxtest::TempDir dir;
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes longer_than_header = header_plus(repeat({0xC4, 0x21}, 150)); // 428 bytes
    std::vector<Case> cases = {
        {"empty", {}},
        {"shorter than the header", Bytes(50, 0xC5)},
        {"shorter than a palette", longer_than_header},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pcxtest::write_file(dir.file("s.pcx"), c.file);
        Loaded l;
        std::memset(l.pcx.palette, 0x3F, sizeof l.pcx.palette);
        load(l, dir.file("s.pcx"));
        ASSERT_EQ(l.result, 0);
        ASSERT_NE(l.pcx.image, nullptr);
        // Too short for a palette: all black.
        for (auto v : l.pcx.palette) ASSERT_EQ(v, 0);
    }
    // The file shorter than a palette still decodes its data: 150 runs of 4.
    pcxtest::write_file(dir.file("s.pcx"), longer_than_header);
    Loaded l;
    load(l, dir.file("s.pcx"));
    EXPECT_EQ(l.pcx.image[599], 0x21);
    EXPECT_EQ(l.pcx.image[600], 0);
}

TEST(PcxReader, FilesThatCannotBeOpenedLeaveThePictureAlone) {
    pcxtest::TempDir dir;
    pcxtest::write_file(dir.file("plain"), {1, 2, 3});
    ::mkdir(dir.file("folder.pcx").c_str(), 0755);
    for (std::string path :
         {dir.file("missing.pcx"), dir.file("folder.pcx"), dir.file("plain") + "/x.pcx", std::string()}) {
        SCOPED_TRACE(path);
        Loaded l;
        l.pcx.palette[5] = 42;
        load(l, path);
        EXPECT_EQ(l.result, -1);
        EXPECT_EQ(l.pcx.image, nullptr);
        EXPECT_EQ(l.pcx.palette[5], 42);
    }
}

TEST(PcxReader, EndlessAndSilentSourcesDoNotHang) {
    pcxtest::TempDir dir;
    std::string fifo = dir.file("fifo.pcx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (std::string path : {std::string("/dev/zero"), std::string("/dev/urandom"), fifo}) {
        SCOPED_TRACE(path);
        auto start = std::chrono::steady_clock::now();
        Loaded l;
        load(l, path);
        EXPECT_EQ(l.result, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(PcxReader, FileChangingBetweenImageAndPalette) {
    pcxtest::TempDir dir;
    std::string path = dir.file("c.pcx");
    Bytes data = repeat({0xFF, 0x02}, 1100);
    pcxtest::write_file(path, cat(header_plus(data), Bytes(768, 0x80)));

    auto decode_then = [&](auto change) {
        pcx_struct pcx{};
        Pcx loader;
        int fd = ::open(path.c_str(), O_RDWR);
        EXPECT_GE(fd, 0);
        ::lseek(fd, 128, SEEK_SET);
        loader.load_image(static_cast<std::int16_t>(fd), &pcx);
        change(fd);
        loader.load_palette(static_cast<std::int16_t>(fd), &pcx);
        ::close(fd);
        delete[] pcx.image;
        return Bytes(pcx.palette, pcx.palette + 768);
    };
    // Shrunk below a palette's size: black.
    Bytes shrunk = decode_then([](int fd) { ASSERT_EQ(::ftruncate(fd, 500), 0); });
    EXPECT_EQ(shrunk, Bytes(768, 0));
    // Grown: the new last 768 bytes.
    pcxtest::write_file(path, cat(header_plus(data), Bytes(768, 0x80)));
    Bytes grown = decode_then([](int fd) {
        Bytes more(768, 0xFC);
        ASSERT_EQ(::pwrite(fd, more.data(), more.size(), ::lseek(fd, 0, SEEK_END)), 768);
    });
    EXPECT_EQ(grown, Bytes(768, 63));
}
