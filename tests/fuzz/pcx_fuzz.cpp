// The PCX reader on any file: the picture must be what a plain byte-at-a-time
// decoder of the run-length stream gives, the palette the file's last 768
// bytes scaled to the DAC's range; then the encoder's stream of the picture
// must be well formed, and ctransput must draw it back exactly, colour 0
// letting the screen below show through.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "pcx.h"
#include "screen.h"

using namespace kalopcx;

namespace {

// One pixel at a time, as the format describes it: a byte above 191 is a
// count (its low six bits) for the byte after it, any other byte a pixel. A
// count of 0 yields nothing. Pixels the data does not reach are 0.
std::vector<unsigned char> reference_image(const uint8_t* data, size_t size) {
    std::vector<unsigned char> img(IMAGE_SIZE, 0);
    size_t at = 128;
    size_t out = 0;
    while (out < img.size() && at < size) {
        unsigned char b = data[at++];
        size_t n = 1;
        if (b > 0xBF) {
            n = b & 0x3F;
            if (at >= size) break;
            b = data[at++];
        }
        for (; n > 0 && out < img.size(); --n) img[out++] = b;
    }
    return img;
}

// Walks the compressed stream: every run 1 to 127 pixels, skip runs only over
// colour 0, literal runs only over other colours, 64000 pixels in all, and
// the stream exactly as long as reported.
void check_stream(const unsigned char* c, size_t len, const unsigned char* image) {
    size_t at = 0;
    size_t pixel = 0;
    while (pixel < static_cast<size_t>(IMAGE_SIZE)) {
        KALO_CHECK(at < len);
        unsigned char b = c[at];
        size_t n = b & 0x7F;
        KALO_CHECK(n >= 1 && n <= 127);
        KALO_CHECK(pixel + n <= static_cast<size_t>(IMAGE_SIZE));
        if (b & 0x80) {
            KALO_CHECK(at + 2 <= len);
            KALO_CHECK(c[at + 1] == 0);
            for (size_t k = 0; k < n; ++k) KALO_CHECK(image[pixel + k] == 0);
            at += 2;
        } else {
            KALO_CHECK(at + 1 + n <= len);
            KALO_CHECK(std::memcmp(c + at + 1, image + pixel, n) == 0);
            for (size_t k = 0; k < n; ++k) KALO_CHECK(image[pixel + k] != 0);
            at += 1 + n;
        }
        pixel += n;
    }
    KALO_CHECK(at == len);
}

// The stream length the greedy encoder needs for image.
size_t reference_length(const unsigned char* image) {
    size_t len = 0;
    size_t p = 0;
    while (p < static_cast<size_t>(IMAGE_SIZE)) {
        bool zero = image[p] == 0;
        size_t n = 0;
        while (p < static_cast<size_t>(IMAGE_SIZE) && (image[p] == 0) == zero && n < 127) {
            ++p;
            ++n;
        }
        len += zero ? 2 : 1 + n;
    }
    return len;
}

} // namespace

KALO_FUZZ_TARGET(pcx) {
    std::string path = kalofuzz::scratch_file("picture.pcx", {reinterpret_cast<const char*>(data), size});
    Pcx loader;
    pcx_struct pcx{};
    KALO_CHECK(loader.load(path.c_str(), &pcx) == 0);
    KALO_CHECK(pcx.image != nullptr);

    std::vector<unsigned char> want = reference_image(data, size);
    KALO_CHECK(std::memcmp(pcx.image, want.data(), want.size()) == 0);
    pcx_header header{};
    std::memcpy(&header, data, std::min(size, sizeof header));
    KALO_CHECK(std::memcmp(&pcx.header, &header, sizeof header) == 0);
    for (size_t k = 0; k < sizeof pcx.palette; ++k) {
        unsigned char p = size >= 768 ? static_cast<unsigned char>(data[size - 768 + k] >> 2) : 0;
        KALO_CHECK(pcx.palette[k] == p);
    }

    // Make the image less uniform now and then, so that the encoder sees
    // mixes of zero and other pixels from small files too.
    if (size > 128 && (data[0] & 1))
        for (size_t k = 0; k < static_cast<size_t>(IMAGE_SIZE); ++k)
            pcx.image[k] = static_cast<unsigned char>(pcx.image[k] & data[128 + k % (size - 128)]);

    size_t need = reference_length(pcx.image);
    std::uint16_t len = loader.compress(&pcx);
    if (need > CBUFFER_SIZE) {
        KALO_CHECK(len == 0);
        KALO_CHECK(pcx.cimage == nullptr);
    } else {
        KALO_CHECK(len == need);
        KALO_CHECK(pcx.cimage != nullptr);
        check_stream(pcx.cimage, len, pcx.image);
        // Drawn over a patterned screen: every pixel is the image's, or the
        // screen's where the image has colour 0.
        std::vector<unsigned char> screen(IMAGE_SIZE);
        for (size_t k = 0; k < screen.size(); ++k) screen[k] = static_cast<unsigned char>(k * 7 + 1);
        ctransput(pcx.cimage, screen.data());
        for (size_t k = 0; k < screen.size(); ++k) {
            unsigned char expect = pcx.image[k] ? pcx.image[k] : static_cast<unsigned char>(k * 7 + 1);
            KALO_CHECK(screen[k] == expect);
        }
    }
    delete[] pcx.cimage;
    delete[] pcx.image;
    return 0;
}
