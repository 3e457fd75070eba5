// A test-only program: a picture faded in from black and, after a key, out
// again, through the VGA routines on whatever display the stand-in chooses.
#include <cstdint>

#include "screen.h"
#include "video.h"

int main() {
    using namespace kalopcx;
    unsigned char* screen = video::MK_FP(0xA000, 0);
    setgmode(0x13);
    static unsigned char palette[768];
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<unsigned char>(i / 4);
        palette[3 * i + 1] = static_cast<unsigned char>(63 - i / 4);
        palette[3 * i + 2] = 40;
    }
    static unsigned char black[768];
    setpalette(black, 0, 256);
    for (int i = 0; i < 64000; ++i) screen[i] = static_cast<unsigned char>((i % 320) * 256 / 320);
    fadepalin(0, 256, palette);
    video::getch();
    fadepalout(0, 256);
    setgmode(3);
    return 0;
}
