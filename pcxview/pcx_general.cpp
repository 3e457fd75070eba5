// Decoding PCX files of any size and depth, scan line by scan line, from the
// header's window, bits a pixel, planes and bytes a line.
//
// Choices where the format leaves things open:
// - The image data is one stream cut into scan lines of bytes_per_line x
//   planes bytes, so a run may go on into the next scan line (pcxtoppm and
//   ImageMagick read it so). Encoding 0 is uncompressed data, any other value
//   run-length encoding; a count byte of C0h (a run of 0) yields nothing.
// - The bytes of a scan line past the width are padding. Pixels past what a
//   scan line holds (bytes_per_line too small for the width) are 0.
// - A 256-colour palette is the 768 bytes after the marker 0Ch that stands 769
//   bytes before the end of the file, and those bytes are not image data.
//   Without the marker the palette is a grey ramp.
// - Monochrome pictures show the header's two colours when it holds exactly
//   two (entries 0 and 1 differ, all others black), else black and white; a
//   set bit is entry 1, as for every other depth.
// - 2 bits a pixel follow the CGA rules when the header's palette holds nothing
//   but the two CGA bytes (or nothing at all), else the header's four colours.
// - 4 to 16 colours take the header's palette, or the EGA's own colours when
//   it is all black or the version (3) says the file has none.
// - In 32-bit pictures the fourth plane is alpha: the picture is shown over
//   black.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "pcx_general.h"

namespace kalopcx {

namespace {

constexpr std::size_t GENERAL_BUFLEN = 65536; // file data read at a time
constexpr off_t HEADER_BYTES = 128;
constexpr off_t PALETTE_BYTES = 769;           // the marker and 256 x (red, green, blue)
constexpr unsigned char PCX_MARKER = 0x0A;     // first byte of every PCX file
constexpr unsigned char PALETTE_MARKER = 0x0C; // byte before a 256-colour palette at the end of the file

// The 16 colours of the EGA and VGA text modes.
constexpr unsigned char EGA_COLOURS[48] = {
    0,  0,  0,  0,  0,  170, 0,  170, 0,  0,  170, 170, 170, 0,  0,  170, 0,  170, 170, 85,  0,  170, 170, 170,
    85, 85, 85, 85, 85, 255, 85, 255, 85, 85, 255, 255, 255, 85, 85, 255, 85, 255, 255, 255, 85, 255, 255, 255};

// The image data of an open file, read through a buffer, and the decoder's
// state, which runs on from one scan line into the next.
struct data_stream {
    int fd;
    off_t next; // offset of the next byte to read from the file
    off_t end;  // the image data ends here
    bool rle;
    unsigned char* buffer; // GENERAL_BUFLEN bytes
    std::size_t at = 0, len = 0;
    unsigned run = 0; // copies of value a run still owes
    unsigned char value = 0;
};

// Up to len bytes from offset; fewer only at the end of the file or on an error.
std::size_t read_at(int fd, void* buf, std::size_t len, off_t offset) {
    std::size_t got = 0;
    while (got < len) {
        ssize_t n = ::pread(fd, static_cast<unsigned char*>(buf) + got, len - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// The next block of data into the buffer; false when there is none.
bool refill(data_stream& s) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(GENERAL_BUFLEN), s.end - s.next));
    s.at = 0;
    s.len = want > 0 ? read_at(s.fd, s.buffer, want, s.next) : 0;
    s.next += static_cast<off_t>(s.len);
    return s.len > 0;
}

// Decodes up to n bytes into out; fewer only at the end of the data.
std::size_t fill(data_stream& s, unsigned char* out, std::size_t n) {
    std::size_t got = std::min<std::size_t>(s.run, n); // the rest of a run from the last scan line
    std::memset(out, s.value, got);
    s.run -= static_cast<unsigned>(got);
    // n copies of v, those that do not fit owed to the next scan line.
    auto put_run = [&](unsigned count, unsigned char v) {
        std::size_t k = std::min<std::size_t>(count, n - got);
        std::memset(out + got, v, k);
        got += k;
        s.run = count - static_cast<unsigned>(k);
        s.value = v;
    };
    while (got < n) {
        if (s.at == s.len && !refill(s)) break;
        if (!s.rle) {
            std::size_t k = std::min(n - got, s.len - s.at);
            std::memcpy(out + got, s.buffer + s.at, k);
            got += k;
            s.at += k;
            continue;
        }
        // Whole literals and runs, both bytes of a run in the buffer.
        while (got < n && s.at + 1 < s.len) {
            unsigned char b = s.buffer[s.at];
            if (b < 0xC0) {
                out[got++] = b;
                ++s.at;
            } else {
                put_run(b & 0x3Fu, s.buffer[s.at + 1]);
                s.at += 2;
            }
        }
        if (got == n || s.at == s.len) continue;
        // The buffer's last byte: a literal, or a count whose value comes next.
        unsigned char b = s.buffer[s.at++];
        if (b < 0xC0) {
            out[got++] = b;
        } else {
            if (!refill(s)) break;
            put_run(b & 0x3Fu, s.buffer[s.at++]);
        }
    }
    return got;
}

// The bits and planes the format defines: 2, 4, 8 or 16 colours in 1 to 4
// planes of one bit, 4 or 16 colours packed, 256 colours, 24 and 32 bits.
bool defined_format(int bits, int planes) {
    switch (bits) {
    case 1: return planes >= 1 && planes <= 4;
    case 2:
    case 4: return planes == 1;
    case 8: return planes == 1 || planes == 3 || planes == 4;
    default: return false;
    }
}

// Pixels a side of the window min .. max, inclusive.
std::int32_t side(std::int16_t min, std::int16_t max) { return static_cast<std::int32_t>(max) - min + 1; }

bool all_zero(const unsigned char* p, std::size_t n) {
    return std::all_of(p, p + n, [](unsigned char c) { return c == 0; });
}

// CGA colours: the background is one of the 16 colours, in the top four bits
// of bg_byte; the top three bits of fg_byte choose the foreground palette:
// colour burst off (4: cyan, red, white), palette (2: cyan, magenta, white;
// else green, red, brown), intensity (1: their bright forms).
void cga_palette(unsigned char bg_byte, unsigned char fg_byte, unsigned char* palette) {
    static constexpr int SETS[3][3] = {{2, 4, 6}, {3, 5, 7}, {3, 4, 7}};
    int fg = fg_byte >> 5;
    const int* set = SETS[(fg & 4) ? 2 : (fg & 2) ? 1 : 0];
    int bright = (fg & 1) ? 8 : 0;
    std::memcpy(palette, EGA_COLOURS + 3 * (bg_byte >> 4), 3);
    for (int k = 0; k < 3; ++k) std::memcpy(palette + 3 * (k + 1), EGA_COLOURS + 3 * (set[k] + bright), 3);
}

// The palette of a picture of 16 colours or fewer, from its header.
void header_palette(const pcx_header& h, int bits, int planes, unsigned char* palette) {
    const auto* p = reinterpret_cast<const unsigned char*>(h.palette16);
    bool none = h.version == 3 || all_zero(p, 48);
    if (bits == 1 && planes == 1) {
        if (!none && all_zero(p + 6, 42) && std::memcmp(p, p + 3, 3) != 0) {
            std::memcpy(palette, p, 6);
        } else {
            std::memset(palette, 0, 3);
            std::memset(palette + 3, 255, 3);
        }
        return;
    }
    if (bits == 2) {
        bool cga_bytes = (p[0] & 0x0F) == 0 && (p[3] & 0x1F) == 0 && all_zero(p + 1, 2) && all_zero(p + 4, 44);
        if (none)
            cga_palette(0, 0, palette);
        else if (cga_bytes)
            cga_palette(p[0], p[3], palette);
        else
            std::memcpy(palette, p, 12);
        return;
    }
    std::memcpy(palette, none ? EGA_COLOURS : p, 48);
}

// Turns one scan line into width pixels at out.
void unpack_row(const unsigned char* line, std::size_t bpl, int bits, int planes, std::int32_t width,
                unsigned char* out) {
    if (bits == 8) {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(width), bpl);
        if (planes == 1) {
            std::memcpy(out, line, n);
            return;
        }
        const unsigned char* r = line;
        const unsigned char* g = line + bpl;
        const unsigned char* b = line + 2 * bpl;
        if (planes == 3) {
            for (std::size_t x = 0; x < n; ++x, out += 3) {
                out[0] = r[x];
                out[1] = g[x];
                out[2] = b[x];
            }
            return;
        }
        const unsigned char* a = line + 3 * bpl;
        auto over_black = [](unsigned c, unsigned alpha) { return static_cast<unsigned char>(c * alpha / 255); };
        for (std::size_t x = 0; x < n; ++x, out += 3) {
            out[0] = over_black(r[x], a[x]);
            out[1] = over_black(g[x], a[x]);
            out[2] = over_black(b[x], a[x]);
        }
        return;
    }
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(width), bpl * 8 / static_cast<std::size_t>(bits));
    if (planes == 1) {
        const unsigned mask = (1u << bits) - 1;
        const std::size_t per_byte = 8 / static_cast<std::size_t>(bits);
        for (std::size_t x = 0; x < n; ++x) {
            unsigned shift = static_cast<unsigned>(8 - bits - static_cast<int>(x % per_byte) * bits);
            out[x] = static_cast<unsigned char>((line[x / per_byte] >> shift) & mask);
        }
        return;
    }
    // One bit in each plane, plane 0 the lowest bit of the colour.
    for (std::size_t x = 0; x < n; ++x) {
        unsigned index = 0;
        for (int p = 0; p < planes; ++p) index |= ((line[p * bpl + x / 8] >> (7 - x % 8)) & 1u) << p;
        out[x] = static_cast<unsigned char>(index);
    }
}

// Opens a regular file read-only: its descriptor and size, or -1.
int open_regular(const char* filename, off_t* size) {
    int fd = ::open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

std::int16_t decode(int fd, off_t size, pcx_picture* pic) {
    pcx_header h{};
    if (read_at(fd, &h, sizeof h, 0) < sizeof h) return -1;
    int bits = static_cast<unsigned char>(h.bits_per_pixel);
    int planes = static_cast<unsigned char>(h.color_planes);
    std::int32_t width = side(h.xmin, h.xmax);
    std::int32_t height = side(h.ymin, h.ymax);
    std::size_t bpl = static_cast<std::uint16_t>(h.bytes_per_line);
    if (!defined_format(bits, planes) || width < 1 || width > MAX_SIDE || height < 1 || height > MAX_SIDE || bpl == 0)
        return -1;
    bool truecolor = bits == 8 && planes > 1;

    unsigned char palette[768] = {};
    off_t end = size;
    if (bits == 8 && planes == 1) {
        unsigned char tail[PALETTE_BYTES];
        if (size >= HEADER_BYTES + PALETTE_BYTES &&
            read_at(fd, tail, sizeof tail, size - PALETTE_BYTES) == sizeof tail && tail[0] == PALETTE_MARKER) {
            std::memcpy(palette, tail + 1, sizeof palette);
            end = size - PALETTE_BYTES;
        } else {
            for (int i = 0; i < 768; ++i) palette[i] = static_cast<unsigned char>(i / 3);
        }
    } else if (!truecolor) {
        header_palette(h, bits, planes, palette);
    }

    // The first scan line decides whether there is a picture at all; only
    // then is memory taken for the whole of it.
    const std::size_t line_bytes = bpl * static_cast<std::size_t>(planes);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[GENERAL_BUFLEN]);
    std::unique_ptr<unsigned char[]> line(new (std::nothrow) unsigned char[line_bytes]);
    if (!buffer || !line) return -1;
    data_stream s{fd, HEADER_BYTES, end, h.encoding != 0, buffer.get()};
    if (fill(s, line.get(), line_bytes) < line_bytes) return -1;

    const std::size_t row_bytes = static_cast<std::size_t>(width) * (truecolor ? 3 : 1);
    auto* pixels = static_cast<unsigned char*>(std::calloc(row_bytes, static_cast<std::size_t>(height)));
    if (!pixels) return -1;
    for (std::int32_t y = 0;;) {
        unpack_row(line.get(), bpl, bits, planes, width, pixels + static_cast<std::size_t>(y) * row_bytes);
        if (++y == height) break;
        std::size_t got = fill(s, line.get(), line_bytes);
        if (got == 0) break;
        std::memset(line.get() + got, 0, line_bytes - got); // a scan line cut short: the rest is 0
    }

    pic->width = width;
    pic->height = height;
    pic->truecolor = truecolor;
    pic->pixels = pixels;
    std::memcpy(pic->palette, palette, sizeof palette);
    return 0;
}

} // namespace

bool general_pcx(const char* filename) {
    off_t size = 0;
    int fd = open_regular(filename, &size);
    if (fd < 0) return false;
    pcx_header h{};
    std::size_t got = read_at(fd, &h, sizeof h, 0);
    ::close(fd);
    if (got == 0 || static_cast<unsigned char>(h.manufacturer) != PCX_MARKER) return false;
    bool vga_screen = h.bits_per_pixel == 8 && h.color_planes == 1 && side(h.xmin, h.xmax) == SCREEN_WIDTH &&
                      side(h.ymin, h.ymax) == SCREEN_HEIGHT;
    return !vga_screen;
}

std::int16_t load_general(const char* filename, pcx_picture* pic) {
    off_t size = 0;
    int fd = open_regular(filename, &size);
    if (fd < 0) return -1;
    std::int16_t result = decode(fd, size, pic);
    ::close(fd);
    return result;
}

} // namespace kalopcx
