// The kalotxt side of the fuzz support: a viewer on the headless console.
#include <cstdio>

#include "fuzz_support.h"
#include "kalotxt.h"
#include "viewer_fixture.h"

namespace kalofuzz {

void fresh_viewer(int width, int height) {
    using namespace kalotxt;
    kalotest::fresh_viewer(width, height);
    std::snprintf(prg_name, sizeof prg_name, "%s/kalotxt", scratch().c_str());
    std::snprintf(port, sizeof port, "nul");
}

void load_text(std::string_view bytes) { kalotest::load_file(scratch_file("text.txt", bytes)); }

} // namespace kalofuzz
