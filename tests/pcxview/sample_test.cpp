// The sample picture is what its generator writes, and a valid 320 x 200,
// 256-colour PCX file by netpbm's reading of it.
#include <gtest/gtest.h>

#include "test_util.h"

TEST(Sample, PlasmaIsTheGeneratorsOutput) {
    pcxtest::TempDir dir;
    std::string fresh = dir.file("plasma.pcx");
    ASSERT_EQ(pcxtest::run(std::string(MKPLASMA_PATH) + " '" + fresh + "'"), 0);
    auto committed = pcxtest::read_file(std::string(SAMPLES_DIR) + "/plasma.pcx");
    EXPECT_EQ(pcxtest::read_file(fresh), committed) << "run mkplasma samples/plasma.pcx again";
    ASSERT_GT(committed.size(), 128u + 769u);
    EXPECT_EQ(committed[committed.size() - 769], 12) << "palette marker";

    if (pcxtest::tool("pcxtoppm").empty()) GTEST_SKIP() << "netpbm is missing";
    ASSERT_EQ(pcxtest::run(pcxtest::tool("pcxtoppm") + " '" + fresh + "' > '" + dir.file("p.ppm") + "' 2>/dev/null"),
              0);
    auto rgb = pcxtest::read_ppm(dir.file("p.ppm"));
    EXPECT_EQ(rgb.width, 320);
    EXPECT_EQ(rgb.height, 200);
}
