// Runs every fuzz target over its seed corpus and over the inputs that once
// made it fail, in the normal builds: the targets' checks are tests too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

class Replay : public ::testing::TestWithParam<std::string> {};

std::vector<fs::path> inputs_of(const std::string& target) {
    std::vector<fs::path> files;
    for (const char* kind : {"seeds", "regressions"}) {
        fs::path dir = fs::path(KALO_FUZZ_DIR) / kind / target;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_P(Replay, EveryKeptInputPassesTheTargetsChecks) {
    const std::string& target = GetParam();
    ASSERT_TRUE(kalofuzz::targets().count(target)) << "no fuzz target " << target;
    std::vector<fs::path> files = inputs_of(target);
    ASSERT_FALSE(files.empty()) << "no seeds for " << target;
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.string());
        std::ifstream in(f, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // A failed check aborts the program with the check and this file.
        std::fprintf(stderr, "replaying %s\n", f.c_str());
        EXPECT_EQ(kalofuzz::targets()[target](reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay,
                         ::testing::Values("pcx", "pcx_general", "text_load", "setup", "keys", "input", "loop"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

} // namespace
