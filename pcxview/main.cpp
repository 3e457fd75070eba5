// KALOPCX: shows one PCX picture until Esc, Enter or Space, then sets the
// earlier video mode again. A 256-colour 320 x 200 picture goes through VGA
// mode 13h as it is; any other PCX picture is decoded at its own size and
// depth and handed to the display whole.
#include <cstdint>

#include "about.h"
#include "dos.h"
#include "pcx.h"
#include "pcx_general.h"
#include "screen.h"
#include "video.h"
#include "video_control.h"

namespace kalopcx {

pcx_struct pcxbuf; // header, image buffer and palette of the picture
Pcx pcxloader;
pcx_picture picture; // a picture of any other size or depth

namespace {

// Hands the picture to the display at its own size.
void show_picture() {
    std::size_t bytes = static_cast<std::size_t>(picture.width) * picture.height * (picture.truecolor ? 3 : 1);
    video::FullPicture shown{picture.width, picture.height, {picture.pixels, bytes}, {}};
    if (!picture.truecolor) shown.palette = picture.palette;
    video::show_picture(shown);
}

} // namespace

const char help_text[] = "Usage: kalopcx FILE.PCX\n"
                         "Shows a PCX picture until Esc, Enter or Space: in a window when a graphical\n"
                         "display is reachable, else in the terminal. A 320 x 200, 256-colour picture\n"
                         "is shown as VGA mode 13h shows it, any other at its own size and aspect.\n"
                         "\n"
                         "kalopcx --version prints the version. Manual: man kalopcx\n";

int main(int argc, char* argv[]) {
    about::handle_options(argc, argv, "kalopcx", help_text);
    if (argc != 2) {
        dos::puts("Usage: kalopcx [drive:][path]<filename.pcx>.\n");
        dos::exit(0);
    }
    bool general = general_pcx(argv[1]);
    if ((general ? load_general(argv[1], &picture) : pcxloader.load(argv[1], &pcxbuf)) != 0) {
        dos::puts("Unable to load PCX file.\n");
        dos::exit(0);
    }
    unsigned char* screen = video::MK_FP(0xA000, 0);
    cls(screen);
    std::uint16_t oldmode = video::peek(0x0040, 0x0049); // low byte: the current mode
    setgmode(0x13);
    if (general) {
        show_picture();
    } else {
        setpalette(pcxbuf.palette, 0, 256);
        for (std::int32_t i = 0; i < IMAGE_SIZE; i++) screen[i] = pcxbuf.image[i];
    }

    unsigned char ch = 0;
    while (ch != 27 && ch != 13 && ch != 32) ch = static_cast<unsigned char>(video::getch());
    setgmode(oldmode);
    return 0;
}

} // namespace kalopcx

int main(int argc, char* argv[]) { dos::exit(kalopcx::main(argc, argv)); }
