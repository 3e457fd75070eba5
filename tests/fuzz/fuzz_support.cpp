#include "fuzz_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kalofuzz {

namespace {

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch(), ec);
}

} // namespace

const std::string& scratch() {
    // Never destroyed, so that it outlives the exit handler that removes it.
    static const std::string* dir = [] {
        auto* d = new std::string("/tmp/kalofuzz.XXXXXX");
        if (mkdtemp(d->data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        std::atexit(remove_scratch);
        return d;
    }();
    return *dir;
}

std::string scratch_file(const char* name, std::string_view bytes) {
    std::string path = scratch() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace kalofuzz
