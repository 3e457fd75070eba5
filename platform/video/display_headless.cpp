// The headless display: nothing is shown; keys come from the terminal.
#include "console.h"
#include "display.h"

namespace video {

namespace {

class HeadlessDisplay final : public Display {
public:
    DisplayKind kind() const override { return DisplayKind::headless; }
    void retrace(const Picture&) override {}
    int wait_key(const Picture&) override { return con::getch(); }
};

} // namespace

std::unique_ptr<Display> open_headless_display() { return std::make_unique<HeadlessDisplay>(); }

} // namespace video
