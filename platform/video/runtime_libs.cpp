#include "runtime_libs.h"

#include <dlfcn.h>

namespace video {

namespace {

template <class Fn>
bool resolve(void* lib, Fn*& fn, const char* name) {
    fn = reinterpret_cast<Fn*>(::dlsym(lib, name));
    return fn != nullptr;
}

} // namespace

const SdlApi* sdl_api() {
    static const SdlApi* api = []() -> const SdlApi* {
        void* lib = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static SdlApi a;
        bool ok = true;
#define KALO_RESOLVE(f) ok = resolve(lib, a.f, #f) && ok;
        KALO_SDL_FUNCTIONS(KALO_RESOLVE)
#undef KALO_RESOLVE
        return ok ? &a : nullptr; // the library stays loaded for the program's life
    }();
    return api;
}

const ChafaApi* chafa_api() {
    static const ChafaApi* api = []() -> const ChafaApi* {
        void* lib = ::dlopen("libchafa.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static ChafaApi a;
        bool ok = true;
#define KALO_RESOLVE(f) ok = resolve(lib, a.f, #f) && ok;
        KALO_CHAFA_FUNCTIONS(KALO_RESOLVE)
#undef KALO_RESOLVE
        ok = resolve(lib, a.string_free, "g_string_free") && ok;
        return ok ? &a : nullptr;
    }();
    return api;
}

} // namespace video

// SDL keeps its D-Bus connection for the life of the process, and libdbus
// never frees some of what it allocates: in a build with LeakSanitizer that
// is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
