/*
 * Makes one scratch folder per process on first use, and writes bytes into named files there,
 * returning their paths.
 */
#include "fuzz_support.h"

#include <fstream>

#include "temp_dir.h"

namespace kalofuzz {

const std::string& scratch() {
    // Removed as the process ends.
    static const kalotest::TempDir dir;
    static const std::string path = dir.path().string();
    return path;
}

std::string scratch_file(const char* name, std::string_view bytes) {
    std::string path = scratch() + "/" + name;
    // Truncating drops what a longer earlier input left under the same name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace kalofuzz
