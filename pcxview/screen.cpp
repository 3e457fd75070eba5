// VGA mode 13h routines. Fills and copies move two pixels at a time wherever no
// pixel has to be tested; the fades program the DAC through its ports and pace
// themselves on the vertical retrace.
#include "screen.h"

#include <algorithm>
#include <cstring>

#include "video.h"

namespace kalopcx {

namespace {

constexpr word ROW = 320;
constexpr word ROWS = 200;
constexpr std::size_t SCREEN_BYTES = 64000;

// Working tables of the fades.
unsigned char PAL[768];
unsigned char OPAL[768];

// Copies n 16-bit words.
inline void move_words(unsigned char* dst, const unsigned char* src, std::size_t n) { std::memcpy(dst, src, 2 * n); }

// Waits for the start of a vertical retrace: first while one is in progress,
// then until the next begins.
void wait_retrace() {
    while (video::inportb(0x3DA) & 0x08) {
    }
    while (!(video::inportb(0x3DA) & 0x08)) {
    }
}

// Writes DAC registers START .. START + COUNT - 1 from table, through the ports.
void write_dac(word START, word COUNT, const unsigned char* table) {
    for (word k = START; k < START + COUNT; ++k) {
        video::outportb(0x3C8, static_cast<std::uint8_t>(k));
        video::outportb(0x3C9, table[3 * k]);
        video::outportb(0x3C9, table[3 * k + 1]);
        video::outportb(0x3C9, table[3 * k + 2]);
    }
}

void read_all_dac(unsigned char* table) {
    video::REGS r;
    r.ax = 0x1017;
    r.bx = 0;
    r.cx = 256;
    r.es_dx = table;
    video::int86(0x10, &r, &r);
}

// The part of COUNT registers from START that exists.
word dac_range(word START, word COUNT) { return START >= 256 ? 0 : std::min<word>(COUNT, 256 - START); }

} // namespace

void cls(unsigned char* SCR) {
    if (SCR) std::memset(SCR, 0, SCREEN_BYTES);
}

void setgmode(word MODE) {
    video::REGS r;
    r.ax = MODE & 0x00FF; // AH = 00h, set mode; the high byte of MODE plays no part
    video::int86(0x10, &r, &r);
}

void setpalette(const unsigned char* REG, word FIRSTREG, word NUMREGS) {
    video::REGS r;
    r.ax = 0x1012;
    r.bx = FIRSTREG;
    r.cx = NUMREGS;
    r.es_dx = const_cast<unsigned char*>(REG); // the BIOS only reads the table
    video::int86(0x10, &r, &r);
}

void putwindow(word XPOS, word YPOS, word XSIZE, word YSIZE, const unsigned char* BUF) {
    unsigned char* screen = video::MK_FP(0xA000, 0);
    if (!BUF || !screen || XPOS >= ROW || YPOS >= ROWS) return;
    std::size_t words = std::min<std::size_t>(XSIZE / 2, (ROW - XPOS) / 2);
    word rows = std::min<word>(YSIZE, ROWS - YPOS);
    std::size_t d = static_cast<std::size_t>(YPOS) * ROW + XPOS;
    for (word y = 0; y < rows; ++y, d += ROW) move_words(screen + d, BUF + d, words);
}

void clrwin(word X1, word Y1, word W, word H, unsigned char* SCR) {
    if (!SCR || X1 >= ROW || Y1 >= ROWS) return;
    std::size_t words = std::min<std::size_t>(W / 2, (ROW - X1) / 2);
    word rows = std::min<word>(H, ROWS - Y1);
    unsigned char* row = SCR + static_cast<std::size_t>(Y1) * ROW + X1;
    for (word y = 0; y < rows; ++y, row += ROW) std::memset(row, 0, 2 * words);
}

void blitscreen(const unsigned char* BUFFER) {
    unsigned char* screen = video::MK_FP(0xA000, 0);
    if (BUFFER && screen) move_words(screen, BUFFER, SCREEN_BYTES / 2);
}

void putimage(word X1, word Y1, word XDIM, word YDIM, const unsigned char* SBUF, unsigned char* DBUF) {
    if (XDIM == 0 || YDIM == 0) return;
    if (!SBUF || !DBUF || X1 >= ROW || Y1 >= ROWS) return;
    word cols = std::min<word>(XDIM, ROW - X1);
    word rows = std::min<word>(YDIM, ROWS - Y1);
    unsigned char* row = DBUF + static_cast<std::size_t>(Y1) * ROW + X1;
    const unsigned char* src = SBUF;
    for (word y = 0; y < rows; ++y, row += ROW, src += XDIM) {
        move_words(row, src, cols / 2);
        if (cols & 1) row[cols - 1] = src[cols - 1];
    }
}

void ctransput(const unsigned char* SBUFFER, unsigned char* DBUFFER) {
    if (!SBUFFER || !DBUFFER) return;
    const unsigned char* src = SBUFFER;
    std::uint16_t count = 0; // pixels covered; the k-th lands on byte k
    while (count < SCREEN_BYTES) {
        unsigned char b = *src;
        if (b & 0x80) { // skip run: the value byte after the count is not read
            src += 2;
            count = static_cast<std::uint16_t>(count + (b & 0x7F));
        } else { // literal run, cut at the end of the screen
            word n = b;
            word fit = static_cast<word>(std::min<std::size_t>(n, SCREEN_BYTES - count));
            unsigned char* dst = DBUFFER + count;
            ++src;
            move_words(dst, src, fit / 2);
            if (fit & 1) dst[fit - 1] = src[fit - 1];
            src += n;
            count = static_cast<std::uint16_t>(count + n);
        }
    }
}

void transput(word X1, word Y1, word X2, word Y2, const unsigned char* SBUFFER, unsigned char* DBUFFER) {
    if (!SBUFFER || !DBUFFER || X1 > X2 || Y1 > Y2 || X1 >= ROW || Y1 >= ROWS) return;
    word cols = static_cast<word>(X2 - X1 + 1); // the source's width
    word rows = static_cast<word>(Y2 - Y1 + 1);
    word draw_cols = std::min<word>(cols, ROW - X1);
    word draw_rows = std::min<word>(rows, ROWS - Y1);
    unsigned char* row = DBUFFER + static_cast<std::size_t>(Y1) * ROW + X1;
    const unsigned char* src = SBUFFER;
    for (word y = 0; y < draw_rows; ++y, row += ROW, src += cols) {
        for (word x = 0; x < draw_cols; ++x)
            if (src[x] != 0) row[x] = src[x];
    }
}

void fadepalin(word START, word COUNT, const unsigned char* PALETTE) {
    COUNT = dac_range(START, COUNT);
    if (COUNT == 0 || !PALETTE) return;
    read_all_dac(PAL);
    std::memset(PAL + 3 * START, 0, 3 * COUNT);
    const std::size_t first = 3 * START, last = 3 * (START + COUNT);
    for (int c = 64; c >= 1; --c) {
        for (std::size_t i = first; i < last; ++i)
            if (PALETTE[i] >= c) ++PAL[i];
        wait_retrace();
        write_dac(START, COUNT, PAL);
    }
}

void fadepalout(word START, word COUNT) {
    COUNT = dac_range(START, COUNT);
    if (COUNT == 0) return;
    read_all_dac(OPAL);
    const std::size_t first = 3 * START, last = 3 * (START + COUNT);
    for (int c = 64; c >= 1; --c) {
        for (std::size_t i = first; i < last; ++i)
            if (OPAL[i] == c) --OPAL[i];
        wait_retrace();
        write_dac(START, COUNT, OPAL);
    }
}

std::int16_t detectvga() {
    video::REGS r;
    r.ax = 0x1A00;
    video::int86(0x10, &r, &r);
    return (r.al() == 0x1A && r.bl() == 0x08) ? 1 : 0;
}

} // namespace kalopcx
