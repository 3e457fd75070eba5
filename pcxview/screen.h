// The SCREEN module: VGA mode 13h routines and the video BIOS services.
//
// A screen buffer is 64000 bytes, 200 rows of 320 pixels; the frame buffer
// (video::MK_FP(0xA000, 0)) is one, and so is any other block of that shape. A
// packed image is w x h pixels, h rows of exactly w bytes. A palette table has
// three bytes an entry (red, green, blue, 0 to 63). On the PC each address was
// an offset and a segment (SCR_OFF/SCR_SEG); here each is one pointer.
//
// Rectangles are meant to lie inside the screen (x + width <= 320, y + height
// <= 200; X1 <= X2 and Y1 <= Y2 for transput), DAC ranges inside the 256
// registers. Outside those limits the routines draw only what lies inside the
// screen and program only registers that exist: they never write outside the
// buffers.
#pragma once

#include <cstdint>

namespace kalopcx {

using word = std::uint16_t;

void cls(unsigned char* SCR);
void setgmode(word MODE);
void setpalette(const unsigned char* REG, word FIRSTREG, word NUMREGS);
// Copies the rectangle from the same place of BUF to the frame buffer, two
// pixels at a time: an odd width leaves the rightmost column out.
void putwindow(word XPOS, word YPOS, word XSIZE, word YSIZE, const unsigned char* BUF);
// Clears the rectangle two pixels at a time: an odd width leaves the rightmost
// column as it was.
void clrwin(word X1, word Y1, word W, word H, unsigned char* SCR);
void blitscreen(const unsigned char* BUFFER);
void putimage(word X1, word Y1, word XDIM, word YDIM, const unsigned char* SBUF, unsigned char* DBUF);
// Pre: SBUFFER is a compressed image covering 64000 pixels (Pcx::compress).
void ctransput(const unsigned char* SBUFFER, unsigned char* DBUFFER);
void transput(word X1, word Y1, word X2, word Y2, const unsigned char* SBUFFER, unsigned char* DBUFFER);
// Each fade takes 64 steps, one a vertical retrace.
void fadepalin(word START, word COUNT, const unsigned char* PALETTE);
void fadepalout(word START, word COUNT);
std::int16_t detectvga();

} // namespace kalopcx
