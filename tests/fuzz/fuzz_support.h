// What the fuzz targets share: the target macro (a libFuzzer entry point in
// the fuzzer builds, an entry in a table that the replay test walks in the
// normal builds), a check that stops with a message, a scratch folder, and
// the kalotxt set-up on the headless console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace kalofuzz {

using Target = int (*)(const uint8_t* data, size_t size);

inline std::map<std::string, Target>& targets() {
    static std::map<std::string, Target> all;
    return all;
}

inline bool add_target(const char* name, Target t) {
    targets()[name] = t;
    return true;
}

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

// A folder of this process's own under /tmp, made on first use. Files that
// targets write go there; it is removed when the process ends.
const std::string& scratch();

// Writes bytes to a file in the scratch folder and returns its path.
std::string scratch_file(const char* name, std::string_view bytes);

// The headless console at the given size and the viewer's state as after
// start-up: standard output on the console, the built-in colours, no block,
// no bookmarks, no key bindings, reading standard input (no file of its own),
// the program "installed" in the scratch folder (its setup file lives there),
// the printer port "nul".
void fresh_viewer(int width, int height);

// Loads bytes as the viewer loads a named file, first giving back the lines
// of an earlier load in this process.
void load_text(std::string_view bytes);

} // namespace kalofuzz

#define KALO_CHECK(cond) ((cond) ? (void)0 : ::kalofuzz::check_failed(#cond, __FILE__, __LINE__))

#ifdef KALO_LIBFUZZER
#define KALO_FUZZ_TARGET(name)                                                                                       \
    static int kalo_fuzz_##name(const uint8_t* data, size_t size);                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return kalo_fuzz_##name(data, size); } \
    static int kalo_fuzz_##name(const uint8_t* data, size_t size)
#else
#define KALO_FUZZ_TARGET(name)                                                                                   \
    static int kalo_fuzz_##name(const uint8_t* data, size_t size);                                               \
    [[maybe_unused]] static const bool kalo_fuzz_added_##name = ::kalofuzz::add_target(#name, kalo_fuzz_##name); \
    static int kalo_fuzz_##name(const uint8_t* data, size_t size)
#endif
