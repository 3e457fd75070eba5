// Asks a window to close as a window manager does when its close button is
// clicked: a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind. With
// --destroy, destroys the window from outside instead, as a misbehaving
// client could.
//
//   x11close [--destroy] WINDOW-ID     (decimal or 0x hex; the display from DISPLAY)
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    const bool destroy = argc == 3 && std::strcmp(argv[1], "--destroy") == 0;
    if (argc != 2 && !destroy) {
        std::fprintf(stderr, "usage: x11close [--destroy] WINDOW-ID\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x11close: cannot open the display\n");
        return 1;
    }
    Window w = std::strtoul(argv[argc - 1], nullptr, 0);
    Status ok = 1;
    if (destroy) {
        XDestroyWindow(dpy, w);
    } else {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        ok = XSendEvent(dpy, w, False, NoEventMask, &e);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return ok ? 0 : 1;
}
