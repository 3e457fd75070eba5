// KALOPCX: shows one 256-colour 320 x 200 PCX picture in VGA mode 13h until
// Esc, Enter or Space, then sets the earlier video mode again.
#include <cstdint>

#include "about.h"
#include "dos.h"
#include "pcx.h"
#include "screen.h"
#include "video.h"

namespace kalopcx {

pcx_struct pcxbuf; // header, image buffer and palette of the picture
Pcx pcxloader;

const char help_text[] =
    "Usage: kalopcx FILE.PCX\n"
    "Shows a 320 x 200, 256-colour PCX picture until Esc, Enter or Space: in a\n"
    "window when a graphical display is reachable, else in the terminal.\n"
    "\n"
    "kalopcx --version prints the version. Manual: man kalopcx\n";

int main(int argc, char* argv[]) {
    about::handle_options(argc, argv, "kalopcx", help_text);
    if (argc != 2) {
        dos::puts("Usage: kalopcx [drive:][path]<filename.pcx>.\n");
        dos::exit(0);
    }
    if (pcxloader.load(argv[1], &pcxbuf) != 0) {
        dos::puts("Unable to load PCX file.\n");
        dos::exit(0);
    }
    unsigned char* screen = video::MK_FP(0xA000, 0);
    cls(screen);
    std::uint16_t oldmode = video::peek(0x0040, 0x0049); // low byte: the current mode
    setgmode(0x13);
    setpalette(pcxbuf.palette, 0, 256);
    for (std::int32_t i = 0; i < IMAGE_SIZE; i++) screen[i] = pcxbuf.image[i];

    unsigned char ch = 0;
    while (ch != 27 && ch != 13 && ch != 32) ch = static_cast<unsigned char>(video::getch());
    setgmode(oldmode);
    return 0;
}

} // namespace kalopcx

int main(int argc, char* argv[]) { dos::exit(kalopcx::main(argc, argv)); }
