// Reading a 256-colour PCX file: the 128-byte header, one screen of run-length
// encoded pixels decoded as one continuous stream, and the palette from the
// file's last 768 bytes.
//
// Choices where the format leaves things open:
// - A count byte of C0h (a run of 0) yields no pixel; its value byte is
//   consumed. ImageMagick and netpbm read it the same way.
// - Pixels the data does not reach (a file that ends early) are 0.
// - A file shorter than 768 bytes has no palette: all 256 entries are black.
//   A palette cut short (the file shrank while being read) is black from where
//   the bytes ran out.
// - A read that fails ends the decoding as the end of the file does.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "pcx.h"

namespace kalopcx {

namespace {

// The DOS handle calls the reader uses: open read-only and untranslated, seek,
// read, close. A directory cannot be opened, as on DOS; a FIFO or a device
// never blocks the reader (a read with nothing there is the end of the data).
std::int16_t dos_open(const char* filename) {
    int fd = ::open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || fd > 0x7FFF) {
        ::close(fd);
        return -1;
    }
    return static_cast<std::int16_t>(fd);
}

// Up to len bytes; fewer only at the end of the data or on an error.
std::size_t dos_read(std::int16_t handle, unsigned char* buf, std::size_t len) {
    std::size_t got = 0;
    while (got < len) {
        ssize_t n = ::read(handle, buf + got, len - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace

std::int16_t Pcx::load(const char* filename, pcx_struct* pcx) {
    infile = dos_open(filename);
    if (infile == -1) return -1;
    ::lseek(infile, 0, SEEK_SET);
    pcx_header header{};
    dos_read(infile, reinterpret_cast<unsigned char*>(&header), sizeof header);
    pcx->header = header;
    load_image(infile, pcx);
    if (!pcx->image) { // no memory for the picture: nothing to show
        ::close(infile);
        return -1;
    }
    load_palette(infile, pcx);
    ::close(infile);
    return 0;
}

void Pcx::load_image(std::int16_t pcxfile, pcx_struct* pcx) {
    // The file buffer lives in static storage: it takes no stack space. The
    // byte being written and the repeat counter stay in registers: nothing of
    // them carries over from one call to the next.
    static unsigned char buffer[BUFLEN];
    unsigned char outbyte = 0;
    unsigned char bytecount = 0;

    pcx->image = new (std::nothrow) unsigned char[IMAGE_SIZE](); // an earlier buffer stays with its owner
    if (!pcx->image) return;
    int mode = BYTEMODE;
    std::uint16_t bufptr = 0;
    std::uint16_t readlen = 0;
    unsigned char* image_ptr = pcx->image;
    std::int32_t i = 0;

    // The next input byte into b; false at the end of the data.
    auto next_byte = [&](unsigned char& b) {
        if (bufptr >= readlen) {
            bufptr = 0;
            readlen = static_cast<std::uint16_t>(dos_read(pcxfile, buffer, BUFLEN));
            if (readlen == 0) return false;
        }
        b = buffer[bufptr++];
        return true;
    };

    while (i < IMAGE_SIZE) {
        if (mode == BYTEMODE && readlen - bufptr >= 2 && IMAGE_SIZE - i >= 63) {
            // A literal or a whole run with both of its bytes in the buffer, and
            // room for it in the image: in one step, without the checks below.
            unsigned char b = buffer[bufptr];
            if (b <= 0xBF) {
                *image_ptr++ = b;
                ++bufptr;
                ++i;
            } else {
                unsigned char n = b & 0x3F;
                unsigned char v = buffer[bufptr + 1];
                bufptr = static_cast<std::uint16_t>(bufptr + 2);
                for (unsigned char k = 0; k < n; ++k) image_ptr[k] = v;
                image_ptr += n;
                i += n;
            }
            continue;
        }
        if (mode == BYTEMODE) {
            if (!next_byte(outbyte)) return;
            if (outbyte > 0xBF) { // count byte: the top two bits set
                bytecount = outbyte & 0x3F;
                if (!next_byte(outbyte)) return;
                if (bytecount == 0) continue; // a run of 0: no pixel
                if (--bytecount != 0) mode = RUNMODE;
            }
            *image_ptr++ = outbyte;
            ++i;
        } else {
            // The rest of the run in one go, cut at the end of the image.
            std::int32_t n = std::min<std::int32_t>(bytecount, IMAGE_SIZE - i);
            std::memset(image_ptr, outbyte, static_cast<std::size_t>(n));
            image_ptr += n;
            i += n;
            bytecount = static_cast<unsigned char>(bytecount - n);
            if (bytecount == 0) mode = BYTEMODE;
        }
    }
}

void Pcx::load_palette(std::int16_t pcxfile, pcx_struct* pcx) {
    std::memset(pcx->palette, 0, sizeof pcx->palette);
    off_t end = ::lseek(pcxfile, 0, SEEK_END);
    if (end < 768 || ::lseek(pcxfile, end - 768, SEEK_SET) < 0) return;
    dos_read(pcxfile, pcx->palette, sizeof pcx->palette);
    for (auto& c : pcx->palette) c = static_cast<unsigned char>(c >> 2);
}

} // namespace kalopcx
