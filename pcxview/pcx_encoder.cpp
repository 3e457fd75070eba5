// The compressed image: the picture as runs of colour-0 pixels to skip and runs
// of other pixels to copy, which ctransput draws with colour 0 transparent.
//
// Runs: 80h + n, 0 for n zero pixels; n, then the n pixels, for n others
// (n = 1 to 127). The stream is built greedily in one pass into a work buffer
// of 65530 bytes, then copied into a block of exactly its length. An image
// whose stream would not fit (zero pixels standing alone among others cost two
// bytes each) gives 0 and writes nothing past the work buffer.
#include <cstring>
#include <memory>
#include <new>

#include "pcx.h"

namespace kalopcx {

std::uint16_t Pcx::compress(pcx_struct* pcx) {
    std::int32_t ptr = 0;
    std::int32_t cptr = 0;
    const unsigned char* image = pcx->image;
    const std::unique_ptr<unsigned char[]> cbuffer(new (std::nothrow) unsigned char[CBUFFER_SIZE]);
    if (!cbuffer || !image) {
        pcx->cimage = nullptr;
        return 0;
    }

    bool fits = true;
    while (ptr < IMAGE_SIZE && fits) {
        std::uint16_t runlength = 0;
        if (image[ptr] == 0) {
            unsigned char value = image[ptr];
            // Pixel first, then the length limit, then the end of the image:
            // no pixel beyond the last is read.
            while (image[ptr] == 0) {
                ++ptr;
                ++runlength;
                if (runlength == MAX_RUN || ptr == IMAGE_SIZE) break;
            }
            if (cptr + 2 > CBUFFER_SIZE) {
                fits = false;
                break;
            }
            cbuffer[cptr++] = static_cast<unsigned char>(0x80 + runlength);
            cbuffer[cptr++] = value;
        } else {
            if (cptr + 1 > CBUFFER_SIZE) {
                fits = false;
                break;
            }
            std::uint16_t runptr = static_cast<std::uint16_t>(cptr++);
            while (image[ptr] != 0) {
                if (cptr == CBUFFER_SIZE) {
                    fits = false;
                    break;
                }
                cbuffer[cptr++] = image[ptr];
                ++ptr;
                ++runlength;
                if (runlength == MAX_RUN || ptr == IMAGE_SIZE) break;
            }
            cbuffer[runptr] = static_cast<unsigned char>(runlength);
        }
    }

    unsigned char* block = fits ? new (std::nothrow) unsigned char[cptr] : nullptr;
    pcx->cimage = block;
    if (!block) return 0;
    std::memcpy(block, cbuffer.get(), static_cast<std::size_t>(cptr));
    pcx->clength = static_cast<std::uint16_t>(cptr);
    return pcx->clength;
}

std::int16_t Pcx::start_of_run(const unsigned char* image, std::int32_t ptr) {
    // The bounds come first, so that no pixel outside the image is read.
    if (ptr < 0 || ptr + MINIMUM_RUN >= IMAGE_SIZE) return 0;
    if (image[ptr] != 0) return 0;
    std::int16_t runflag = 1;
    unsigned char prevbyte = image[ptr];
    for (int i = 1; i < MINIMUM_RUN; ++i) {
        if (image[ptr + i] != prevbyte) {
            runflag = 0;
            break;
        }
    }
    return runflag;
}

} // namespace kalopcx
