// The window display: mode 13h in an SDL2 window, scaled with nearest-neighbour
// filtering to the 4:3 shape a VGA monitor gave it (640 x 480 logical, letter-
// boxed when the window has another shape). A picture handed over at its own
// size is shown with square pixels, scaled to fit the window and letterboxed
// (picture_scaling.h has the rules); the window grows for a picture larger
// than it, as far as the desktop has room. Keys typed in the window reach
// getch as PC codes; closing the window counts as Esc.
//
// Only a window on a real desktop counts (SDL's x11 or wayland driver): with
// a DISPLAY that leads nowhere SDL would fall back to a driver that shows
// nothing, and the terminal display is used instead. When the X connection is
// lost under the picture the program leaves at once, with the terminal given
// back, as after a closed window.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "console_control.h"
#include "display.h"
#include "picture_scaling.h"
#include "runtime_libs.h"
#include "sdl_keys.h"

namespace video {

namespace {

constexpr int LOGICAL_W = 640;
constexpr int LOGICAL_H = 480;

// The drivers of the desktops the environment names, in SDL's order.
std::string desktop_drivers() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    std::string drivers;
    if (set("DISPLAY")) drivers = "x11";
    if (set("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

bool desktop_driver(const char* name) {
    return name && (std::strcmp(name, "x11") == 0 || std::strcmp(name, "wayland") == 0);
}

// Set when the window was destroyed from outside (its X requests fail).
bool window_gone = false;

// The X connection is gone: SDL cannot be shut down cleanly any more, so the
// program leaves without it, giving the terminal back as at a normal end.
[[noreturn]] void leave_without_x() {
    con::textmode(con::C80);
    con::shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}

class SdlDisplay final : public Display {
public:
    ~SdlDisplay() override {
        if (texture_) sdl_->SDL_DestroyTexture(texture_);
        if (full_texture_) sdl_->SDL_DestroyTexture(full_texture_);
        if (renderer_) sdl_->SDL_DestroyRenderer(renderer_);
        if (window_) sdl_->SDL_DestroyWindow(window_);
        // SDL's video stays up until the program ends: shutting it down would
        // unload the X libraries, and a program that shows a picture again
        // can use it as it is.
    }

    // False when SDL's video or the window cannot be had.
    bool open() {
        static bool video_started = false; // once per program
        // Without a desktop to reach, SDL is not even loaded.
        const std::string drivers = video_started ? std::string() : desktop_drivers();
        if (!video_started && drivers.empty()) return false;
        sdl_ = sdl_api();
        if (!sdl_) return false;
        if (!video_started) {
            // The console owns the signals; SDL must not turn them into quit events.
            sdl_->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            sdl_->SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
            // SDL_VIDEODRIVER, when the user set it, still counts first.
            sdl_->SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
            if (sdl_->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
            if (!desktop_driver(sdl_->SDL_GetCurrentVideoDriver())) {
                sdl_->SDL_QuitSubSystem(SDL_INIT_VIDEO);
                return false;
            }
            video_started = true;
            if (std::strcmp(sdl_->SDL_GetCurrentVideoDriver(), "x11") == 0)
                watch_x11(leave_without_x, [] { window_gone = true; });
        }
        window_ = sdl_->SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         LOGICAL_W, LOGICAL_H, SDL_WINDOW_RESIZABLE);
        if (!window_) return false;
        renderer_ = sdl_->SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = sdl_->SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return false;
        sdl_->SDL_RenderSetLogicalSize(renderer_, LOGICAL_W, LOGICAL_H);
        texture_ = sdl_->SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SCREEN_W,
                                           SCREEN_H);
        if (!texture_) return false;
        SDL_RendererInfo info{};
        if (sdl_->SDL_GetRendererInfo(renderer_, &info) == 0)
            largest_texture_ = {info.max_texture_width, info.max_texture_height};
        sdl_->SDL_StartTextInput();
        argb_.resize(FRAME_BYTES);
        return true;
    }

    DisplayKind kind() const override { return DisplayKind::sdl; }

    void retrace(const Picture& p) override {
        pump();
        present(p, false);
    }

    int wait_key(const Picture& p) override {
        present(p, false);
        while (keys_.empty()) {
            SDL_Event e;
            if (sdl_->SDL_WaitEventTimeout(&e, 250)) {
                handle(e);
                pump(); // a window being resized sends many sizes: draw only the last
            }
            // A window destroyed from outside is closed.
            if (window_gone) return 27;
            if (redraw_) present(p, true);
        }
        int c = keys_.front();
        keys_.pop_front();
        return c;
    }

private:
    void pump() {
        SDL_Event e;
        while (sdl_->SDL_PollEvent(&e)) handle(e);
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: keys_.push_back(27); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                keys_.push_back(27);
            else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw_ = true;
            break;
        case SDL_KEYDOWN: {
            const auto& k = e.key.keysym;
            // AltGr (the mode key) types characters; it is not Alt.
            const bool alt = (k.mod & KMOD_ALT) != 0 && (k.mod & KMOD_MODE) == 0;
            KeyMods m{(k.mod & KMOD_SHIFT) != 0, (k.mod & KMOD_CTRL) != 0, alt};
            const std::string codes = key_codes(k.sym, m);
            for (char c : codes) keys_.push_back(static_cast<std::uint8_t>(c));
            // The text the window sends next for an Alt key is not typed text.
            drop_text_ = alt && !codes.empty();
            break;
        }
        case SDL_TEXTINPUT:
            if (drop_text_) {
                drop_text_ = false;
                break;
            }
            for (char c : text_codes(e.text.text)) keys_.push_back(static_cast<std::uint8_t>(c));
            break;
        default: break;
        }
    }

    // Draws the picture when it changed since the last time, or when forced.
    void present(const Picture& p, bool force) {
        if (p.full) {
            present_full(p, force);
            return;
        }
        if (full_) { // the frame buffer again, after a picture at its own size
            full_.reset();
            force = true;
        }
        bool same = !shown_pixels_.empty() && std::memcmp(shown_pixels_.data(), p.pixels.data(), FRAME_BYTES) == 0 &&
                    std::memcmp(shown_dac_.data(), p.dac.data(), 768) == 0;
        if (same && !force && !redraw_) return;
        redraw_ = false;
        shown_pixels_.assign(p.pixels.begin(), p.pixels.end());
        shown_dac_.assign(p.dac.begin(), p.dac.end());
        std::uint32_t colour[256];
        for (int i = 0; i < 256; ++i) {
            colour[i] = 0xFF000000u | (std::uint32_t{scale6(p.dac[3 * i] & 0x3F)} << 16) |
                        (std::uint32_t{scale6(p.dac[3 * i + 1] & 0x3F)} << 8) | scale6(p.dac[3 * i + 2] & 0x3F);
        }
        for (std::size_t i = 0; i < FRAME_BYTES; ++i) argb_[i] = colour[p.pixels[i]];
        sdl_->SDL_UpdateTexture(texture_, nullptr, argb_.data(), SCREEN_W * 4);
        sdl_->SDL_RenderSetLogicalSize(renderer_, LOGICAL_W, LOGICAL_H);
        sdl_->SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        sdl_->SDL_RenderClear(renderer_);
        sdl_->SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        sdl_->SDL_RenderPresent(renderer_);
    }

    // A picture at its own size, scaled on the processor to the size it is
    // shown at (a 16384-pixel side would not fit in a texture) and drawn
    // without further scaling, black around it.
    void present_full(const Picture& p, bool force) {
        const bool fresh = !full_ || p.full_serial != full_serial_;
        if (fresh) {
            full_.emplace(*p.full);
            full_serial_ = p.full_serial;
            shown_pixels_.clear();
            grow_window();
        }
        int out_w = 0, out_h = 0;
        sdl_->SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
        const Fit fit = fit_picture(full_->width(), full_->height(), std::max(out_w, 1), std::max(out_h, 1));
        if (!fresh && !force && !redraw_ && fit == shown_fit_) return;
        redraw_ = false;
        if (fresh || !full_texture_ || fit.dest.w != shown_fit_.dest.w || fit.dest.h != shown_fit_.dest.h) {
            if (full_texture_) sdl_->SDL_DestroyTexture(full_texture_);
            // A window larger than the renderer's largest texture gets the
            // picture at that size, enlarged the rest of the way.
            Fit made = fit;
            if (largest_texture_.w > 0 && largest_texture_.h > 0 &&
                (fit.dest.w > largest_texture_.w || fit.dest.h > largest_texture_.h))
                made = fit_picture(full_->width(), full_->height(), largest_texture_.w, largest_texture_.h);
            const RgbImage image = full_->scaled(made);
            full_texture_ = sdl_->SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC,
                                                    image.width, image.height);
            if (full_texture_) sdl_->SDL_UpdateTexture(full_texture_, nullptr, image.rgb.data(), image.width * 3);
        }
        shown_fit_ = fit;
        sdl_->SDL_RenderSetLogicalSize(renderer_, 0, 0);
        sdl_->SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        sdl_->SDL_RenderClear(renderer_);
        const SDL_Rect dest{fit.dest.x, fit.dest.y, fit.dest.w, fit.dest.h};
        if (full_texture_) sdl_->SDL_RenderCopy(renderer_, full_texture_, nullptr, &dest);
        sdl_->SDL_RenderPresent(renderer_);
    }

    // Makes the window as large as the picture, within the desktop's free
    // area less the window's frame, and centres it; never smaller.
    void grow_window() {
        const int display = sdl_->SDL_GetWindowDisplayIndex(window_);
        SDL_Rect area{};
        if (display < 0 || sdl_->SDL_GetDisplayUsableBounds(display, &area) != 0) return;
        int top = 0, left = 0, bottom = 0, right = 0;
        if (sdl_->SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
        const Size want = window_for_picture(full_->width(), full_->height(), std::max(area.w - left - right, 1),
                                             std::max(area.h - top - bottom, 1));
        int w = 0, h = 0;
        sdl_->SDL_GetWindowSize(window_, &w, &h);
        if (want.w <= w && want.h <= h) return;
        sdl_->SDL_SetWindowSize(window_, std::max(want.w, w), std::max(want.h, h));
        sdl_->SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                    SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }

    const SdlApi* sdl_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    Size largest_texture_;            // 0 x 0: no limit
    std::optional<PictureCopy> full_; // a picture at its own size, shown in place of the frame buffer
    std::uint64_t full_serial_ = 0;
    SDL_Texture* full_texture_ = nullptr;
    Fit shown_fit_{};
    std::vector<std::uint32_t> argb_;
    std::vector<std::uint8_t> shown_pixels_, shown_dac_;
    std::deque<std::uint8_t> keys_;
    bool redraw_ = true;
    bool drop_text_ = false;
};

} // namespace

std::unique_ptr<Display> open_sdl_display() {
    auto d = std::make_unique<SdlDisplay>();
    if (!d->open()) return nullptr;
    return d;
}

} // namespace video
