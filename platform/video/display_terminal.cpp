// The terminal display: mode 13h drawn on the controlling terminal, at the
// picture's 4:3 shape, centred on black, at most 30 times a second (a picture
// handed over at its own size at its own aspect). Kitty, iTerm2 and sixel
// graphics are used where the terminal has them, character cells (block
// symbols in colour) otherwise; the console's owner of the terminal decides
// which (asking the terminal what its environment does not say) and in which
// colours, the same ones the text gets.
//
// The picture goes to the terminal through the console as an overlay, so the
// console restores the terminal on every way out (the cursor this display
// hides, a kitty image) and has the picture drawn again after a stop or a
// resize. Keys come from the console; mode 3 clears the screen afterwards.
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "console.h"
#include "console_control.h"
#include "display.h"
#include "picture_renderer.h"
#include "runtime_libs.h"

namespace video {

namespace {

using steady = std::chrono::steady_clock;
constexpr auto min_interval = std::chrono::microseconds(1'000'000 / 30);

class TerminalDisplay final : public Display {
public:
    ~TerminalDisplay() override {
        if (renderer_) con::end_overlay();
    }

    bool open() {
        const ChafaApi* chafa = chafa_api();
        if (!chafa) return false;
        const con::TerminalCaps* caps = con::terminal_caps(true);
        if (!caps) return false;
        renderer_.emplace(*chafa, *caps);
        con::begin_overlay(renderer_->restore_bytes(), [this] { redraw(); });
        return true;
    }

    DisplayKind kind() const override { return DisplayKind::terminal; }

    void retrace(const Picture& p) override {
        if (steady::now() - last_draw_ >= min_interval) draw(p, false);
    }

    int wait_key(const Picture& p) override {
        draw(p, false);
        return con::getch();
    }

private:
    // Draws the picture when it changed (or the screen's size did), or
    // whenever forced.
    void draw(const Picture& p, bool force) {
        const con::ScreenGeometry screen = con::screen_geometry();
        if (p.full) {
            const bool fresh = !full_ || p.full_serial != full_serial_;
            if (!fresh && !force && screen == screen_) return;
            if (fresh) {
                full_.emplace(*p.full);
                full_serial_ = p.full_serial;
                shown_.clear();
            }
            draw_full(screen);
            return;
        }
        if (full_) { // the frame buffer again, after a picture at its own size
            full_.reset();
            force = true;
        }
        const bool whole = force || shown_.empty() || screen != screen_;
        const bool same = !shown_.empty() && std::memcmp(shown_.data(), p.pixels.data(), FRAME_BYTES) == 0 &&
                          std::memcmp(shown_.data() + FRAME_BYTES, p.dac.data(), 768) == 0;
        if (same && !whole) return;
        shown_.assign(p.pixels.begin(), p.pixels.end());
        shown_.insert(shown_.end(), p.dac.begin(), p.dac.end());
        screen_ = screen;
        last_draw_ = steady::now();
        con::write_overlay(renderer_->render(p, screen, whole));
    }

    void draw_full(const con::ScreenGeometry& screen) {
        screen_ = screen;
        last_draw_ = steady::now();
        con::write_overlay(renderer_->render(*full_, screen));
    }

    // The terminal lost what it showed (continued after a stop, resized).
    void redraw() {
        if (full_) {
            draw_full(con::screen_geometry());
            return;
        }
        if (shown_.empty()) return;
        const std::vector<std::uint8_t> last = shown_;
        Picture p{std::span<const std::uint8_t, FRAME_BYTES>(last.data(), FRAME_BYTES),
                  std::span<const std::uint8_t, 768>(last.data() + FRAME_BYTES, 768)};
        draw(p, true);
    }

    std::optional<PictureRenderer> renderer_;
    con::ScreenGeometry screen_{};
    std::vector<std::uint8_t> shown_; // the picture's pixels and DAC as last drawn
    std::optional<PictureCopy> full_; // or the picture at its own size last drawn
    std::uint64_t full_serial_ = 0;
    steady::time_point last_draw_{};
};

} // namespace

std::unique_ptr<Display> open_terminal_display() {
    auto d = std::make_unique<TerminalDisplay>();
    if (!d->open()) return nullptr;
    return d;
}

} // namespace video
