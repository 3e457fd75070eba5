// The PCX module: the file's header, the picture in memory, and the loader
// class with its reader (256-colour 320 x 200 PCX files) and its encoder of
// images with colour 0 transparent.
#pragma once

#include <cstdint>

namespace kalopcx {

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr std::int32_t IMAGE_SIZE = 64000; // pixels, and bytes, in one image
constexpr int BUFLEN = 5120;               // file read buffer
constexpr int BYTEMODE = 0;                // next input byte is a literal or a count byte
constexpr int RUNMODE = 1;                 // repeating the current byte
constexpr int MINIMUM_RUN = 4;             // zero pixels that start_of_run looks for
constexpr int MAX_RUN = 127;               // pixels in one run of the compressed image
constexpr std::uint16_t CBUFFER_SIZE = 65530;

// The file's first 128 bytes, little-endian, fields at the file's offsets.
struct pcx_header {
    signed char manufacturer; // 10 for PCX
    signed char version;
    signed char encoding;       // 1 = run-length encoding
    signed char bits_per_pixel; // in one plane
    std::int16_t xmin, ymin, xmax, ymax;
    std::int16_t hres, vres;
    signed char palette16[48];
    signed char reserved;
    signed char color_planes;
    std::int16_t bytes_per_line;
    std::int16_t palette_type;
    signed char filler[58];
};
static_assert(sizeof(pcx_header) == 128, "the header is read byte for byte from the file");

// The picture in memory.
struct pcx_struct {
    pcx_header header;
    unsigned char* image;       // IMAGE_SIZE bytes, one colour index a pixel; owned until the program ends
    unsigned char* cimage;      // the compressed form of image (compress), clength bytes
    unsigned char palette[768]; // 256 x (red, green, blue), 0 to 63 after loading
    std::uint16_t clength;      // bytes of cimage (up to 65530)
};

class Pcx {
public:
    // Loads filename into pcx: 0 when the file was opened (and read as far as
    // it goes), -1 when it could not be opened or no image buffer could be had.
    std::int16_t load(const char* filename, pcx_struct* pcx);
    // Pre: pcxfile is positioned just behind the header.
    void load_image(std::int16_t pcxfile, pcx_struct* pcx);
    void load_palette(std::int16_t pcxfile, pcx_struct* pcx);

    // Compresses pcx->image into pcx->cimage and pcx->clength; returns the
    // length, or 0 when no block could be had or the stream would not fit the
    // 65530-byte work buffer (cimage is then null and clength unchanged).
    std::uint16_t compress(pcx_struct* pcx);
    // 1 when MINIMUM_RUN pixels of colour 0 start at ptr and end before the
    // image's last pixel, else 0.
    std::int16_t start_of_run(const unsigned char* image, std::int32_t ptr);

    std::int16_t infile = -1; // handle of the file being read, during load
};

} // namespace kalopcx
