// The PC's video BIOS and VGA as the image programs see them: real-mode
// addresses of the frame buffer and the BIOS data area, the VGA's I/O ports,
// the video interrupt 10h, and the keyboard while a picture is shown.
//
// One video state per program. It starts in mode 3 (80-column colour text);
// mode 13h (320 x 200, 256 colours) is shown by a display chosen when the mode
// is first set: an SDL2 window when a graphical display is reachable, else the
// terminal through libchafa, or nothing at all (headless). The stand-in reads
// two environment variables of its own (the programs read none):
//   KALO_DISPLAY  = sdl | terminal | headless  overrides the automatic choice;
//   KALO_SNAPSHOT = FILE.ppm | FILE.png  writes the picture as shown (frame
//                   buffer through the DAC, 320 x 200, 6-bit c as c*255/63
//                   rounded; a picture handed over with show_picture at its
//                   own size) each time a program starts waiting for a key in
//                   graphics mode; a name not ending in .png is written as PPM.
//   KALO_ADAPTER  = vga | mono | ega  says which adapter and monitor the BIOS
//                   reports (default vga: a VGA with a colour display).
#pragma once

#include <cstdint>

namespace video {

// Real-mode memory. MK_FP(0xA000, off) is byte `off` of the 64000-byte mode 13h
// frame buffer (nullptr for off >= 64000); MK_FP(0x0040, off) is byte `off` of
// the BIOS data area (256 bytes; offset 49h holds the current video mode). Any
// other segment gives nullptr. The BIOS data area is the BIOS's: write to it
// only through int10.
std::uint8_t* MK_FP(std::uint16_t segment, std::uint16_t offset);

// The 16-bit little-endian word at segment:offset (0 outside the areas above).
std::uint16_t peek(std::uint16_t segment, std::uint16_t offset);

// VGA port I/O. Emulated ports: 3C7h (DAC read index; reading it gives the
// DAC state, 3 after a read index was set, 0 after a write index), 3C8h (DAC
// write index), 3C9h (DAC data: red, green, blue, then the index advances;
// values are 6 bits), 3C6h (pixel mask, always FFh) and 3DAh (input status:
// bit 3 = vertical retrace, bit 0 = display disabled, following a 70 Hz
// clock). Other ports read FFh and ignore writes.
//
// Reading 3DAh never spins: when the retrace bit would read the same as on the
// previous read, the read waits for the next change of the signal and returns
// the state it changed to. A polling loop thus sees the same sequence of values
// as on real hardware, without burning the processor.
void outportb(std::uint16_t port, std::uint8_t value);
std::uint8_t inportb(std::uint16_t port);

// Registers for the video interrupt. ES:DX, a far pointer to a table on the PC,
// is the plain pointer es_dx here.
struct REGS {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    void* es_dx = nullptr;

    std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t bl() const { return static_cast<std::uint8_t>(bx & 0xFF); }
    std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
};

// Video interrupt 10h. Functions:
//   AH=00h set mode AL (bit 7 set: keep the frame buffer): 13h shows the frame
//          buffer on the display; any other mode is colour text, shown by the
//          console, which mode 3 clears and brings back to 25 rows;
//   AH=0Fh get mode: AL = mode, AH = columns, BH = 0;
//   AX=1012h set CX DAC registers from BX on from the table at es_dx;
//   AX=1017h read CX DAC registers from BX on into the table at es_dx;
//   AX=1A00h display combination: AL = 1Ah, BL = 08h (VGA, colour display),
//          07h for a VGA with a monochrome display; an EGA BIOS lacks the
//          function and leaves AX as it was;
//   AX=1112h load the 8 x 8 font into text mode: 43 rows on an EGA, 50 on a
//          VGA (on a terminal: the console's 43/50-row mode).
// Other functions leave the registers unchanged.
void int86(int interrupt, REGS* in, REGS* out);

// The keyboard while a program runs: in graphics mode keys come from where the
// picture is (the window's keyboard for the SDL display, the terminal
// otherwise), in text mode from the console. Like con::getch: waits, no echo,
// an extended key is 0 and then its scan code on the next call. Closing the
// window counts as Esc. Entering it in graphics mode writes the snapshot.
int getch();

} // namespace video
