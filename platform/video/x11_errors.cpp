// Handlers for the failures of the window's X connection. libX11's own print
// a message and call exit(1) — and exit() then runs SDL's teardown against a
// connection that is gone, which spins. Reached, like SDL itself, through the
// library loaded at run time: the one SDL's X11 driver has loaded.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include "runtime_libs.h"

namespace video {

namespace {

void (*connection_lost)() = nullptr;
void (*window_error)() = nullptr;

int on_io_error(::Display*) {
    if (connection_lost) connection_lost();
    return 0; // not reached: the program has left
}

int on_error(::Display*, XErrorEvent* e) {
    // Our window (or its drawable) destroyed from outside: the view is over.
    // Other errors change nothing the program relies on.
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) && window_error) window_error();
    return 0;
}

} // namespace

bool watch_x11(void (*on_connection_lost)(), void (*on_window_error)()) {
    void* lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!lib) return false;
    auto set_io = reinterpret_cast<XIOErrorHandler (*)(XIOErrorHandler)>(::dlsym(lib, "XSetIOErrorHandler"));
    auto set_error = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(::dlsym(lib, "XSetErrorHandler"));
    ::dlclose(lib); // SDL keeps it loaded
    if (!set_io || !set_error) return false;
    connection_lost = on_connection_lost;
    window_error = on_window_error;
    set_io(on_io_error);
    set_error(on_error);
    return true;
}

} // namespace video
