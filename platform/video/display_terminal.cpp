// The terminal display: mode 13h drawn on the controlling terminal through
// libchafa, at the picture's 4:3 shape, centred, at most 30 times a second.
// Kitty, iTerm2 and sixel graphics are used where the terminal has them,
// character cells (block symbols in colour) otherwise. libchafa 1.12 detects a
// terminal from the environment only, so sixel support is also asked of the
// terminal itself (primary device attributes: a 4 in the reply).
//
// Keys come from the console, which owns the terminal's input; the console is
// given the terminal (raw mode) before the picture covers the screen, and mode 3
// clears the screen again afterwards.
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "console_device.h"
#include "display.h"
#include "runtime_libs.h"
#include "terminal_caps.h"

extern char** environ;

namespace video {

namespace {

using steady = std::chrono::steady_clock;
constexpr auto min_interval = std::chrono::microseconds(1'000'000 / 30);

void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Asks the terminal for its primary device attributes and says whether the
// reply lists sixel graphics. No reply within the timeout means no.
bool terminal_reports_sixel(int fd) {
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) return false;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
    write_all(fd, "\x1b[c");
    std::string reply;
    auto deadline = steady::now() + std::chrono::milliseconds(200);
    while (steady::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) break;
        char buf[64];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
        std::size_t start = reply.find("\x1b[?");
        if (start != std::string::npos && reply.find('c', start) != std::string::npos) break;
    }
    ::tcsetattr(fd, TCSANOW, &saved);
    return device_attributes_have_sixel(reply);
}

class TerminalDisplay final : public Display {
public:
    ~TerminalDisplay() override {
        if (fd_ >= 0) {
            std::string bye = "\x1b[0m\x1b[?25h";
            if (pixel_mode_ == CHAFA_PIXEL_MODE_KITTY) bye += "\x1b_Ga=d\x1b\\";
            write_all(fd_, bye);
            ::close(fd_);
        }
        if (term_info_) chafa_->chafa_term_info_unref(term_info_);
    }

    bool open() {
        chafa_ = chafa_api();
        if (!chafa_) return false;
        fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return false;
        bool da_sixel = terminal_reports_sixel(fd_);
        term_info_ = chafa_->chafa_term_db_detect(chafa_->chafa_term_db_get_default(), environ);
        const char* term = std::getenv("TERM");
        const char* colorterm = std::getenv("COLORTERM");
        Caps caps = choose_caps(term ? term : "", colorterm ? colorterm : "", da_sixel,
                                chafa_->chafa_term_info_have_seq(term_info_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1),
                                chafa_->chafa_term_info_have_seq(term_info_, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE));
        pixel_mode_ = caps.pixel_mode;
        canvas_mode_ = caps.canvas_mode;
        cp437_blocks_only_ = caps.few_glyphs;
        // The console takes the terminal (raw mode, no echo) before the picture
        // covers it, so that nothing it draws later lands on the picture.
        con::flush();
        write_all(fd_, "\x1b[0m\x1b[?25l\x1b[2J");
        return true;
    }

    DisplayKind kind() const override { return DisplayKind::terminal; }

    void retrace(const Picture& p) override {
        if (steady::now() - last_draw_ >= min_interval) draw(p, false);
    }

    int wait_key(const Picture& p) override {
        draw(p, false);
        for (;;) {
            if (con::kbhit()) return con::getch();
            pollfd pf{fd_, POLLIN, 0};
            ::poll(&pf, 1, 100);
            if (size_changed()) draw(p, true);
        }
    }

private:
    struct Size {
        int cols = 80, rows = 24, xpixel = 0, ypixel = 0;
        bool operator==(const Size&) const = default;
    };

    Size terminal_size() const {
        Size s;
        winsize ws{};
        if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            s.cols = ws.ws_col;
            s.rows = ws.ws_row;
            s.xpixel = ws.ws_xpixel;
            s.ypixel = ws.ws_ypixel;
        }
        return s;
    }

    bool size_changed() const { return terminal_size() != size_; }

    void draw(const Picture& p, bool force) {
        Size now = terminal_size();
        bool resized = now != size_;
        bool same = !shown_.empty() && std::memcmp(shown_.data(), p.pixels.data(), FRAME_BYTES) == 0 &&
                    std::memcmp(shown_.data() + FRAME_BYTES, p.dac.data(), 768) == 0;
        if (same && !force && !resized) return;
        shown_.assign(p.pixels.begin(), p.pixels.end());
        shown_.insert(shown_.end(), p.dac.begin(), p.dac.end());
        last_draw_ = steady::now();

        std::string out = "\x1b[0m";
        if (resized) out += "\x1b[2J";
        size_ = now;

        Placement pl = place_picture(now.cols, now.rows, now.xpixel, now.ypixel,
                                     pixel_mode_ != CHAFA_PIXEL_MODE_SYMBOLS);
        std::vector<std::uint8_t> rgba(FRAME_BYTES * 4);
        {
            std::vector<std::uint8_t> rgb(FRAME_BYTES * 3);
            picture_rgb(p, rgb);
            for (std::size_t i = 0; i < FRAME_BYTES; ++i) {
                rgba[4 * i] = rgb[3 * i];
                rgba[4 * i + 1] = rgb[3 * i + 1];
                rgba[4 * i + 2] = rgb[3 * i + 2];
                rgba[4 * i + 3] = 0xFF;
            }
        }

        ChafaCanvasConfig* config = chafa_->chafa_canvas_config_new();
        chafa_->chafa_canvas_config_set_geometry(config, pl.width, pl.height);
        chafa_->chafa_canvas_config_set_cell_geometry(config, pl.cell_w, pl.cell_h);
        chafa_->chafa_canvas_config_set_pixel_mode(config, pixel_mode_);
        chafa_->chafa_canvas_config_set_canvas_mode(config, canvas_mode_);
        ChafaSymbolMap* symbols = chafa_->chafa_symbol_map_new();
        // The Linux console's font has the half blocks and the full block only.
        auto tags = cp437_blocks_only_ ? CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID
                                       : CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE;
        chafa_->chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(tags));
        chafa_->chafa_canvas_config_set_symbol_map(config, symbols);
        ChafaCanvas* canvas = chafa_->chafa_canvas_new(config);
        chafa_->chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), SCREEN_W, SCREEN_H,
                                     SCREEN_W * 4);
        GString* text = chafa_->chafa_canvas_print(canvas, term_info_);

        std::string_view body(text->str, text->len);
        if (pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS) {
            // One row at a time, each placed explicitly: the terminal is in raw
            // mode, where a line feed does not return to column 1.
            int row = pl.top;
            while (!body.empty()) {
                std::size_t nl = body.find('\n');
                std::string_view line = body.substr(0, nl);
                out += "\x1b[" + std::to_string(row) + ";" + std::to_string(pl.left) + "H";
                out.append(line);
                ++row;
                if (nl == std::string_view::npos) break;
                body.remove_prefix(nl + 1);
            }
        } else {
            if (pixel_mode_ == CHAFA_PIXEL_MODE_KITTY) out += "\x1b_Ga=d\x1b\\"; // drop the previous frame
            out += "\x1b[" + std::to_string(pl.top) + ";" + std::to_string(pl.left) + "H";
            out.append(body);
        }
        out += "\x1b[0m";
        write_all(fd_, out);

        chafa_->string_free(text, TRUE);
        chafa_->chafa_canvas_unref(canvas);
        chafa_->chafa_symbol_map_unref(symbols);
        chafa_->chafa_canvas_config_unref(config);
    }

    const ChafaApi* chafa_ = nullptr;
    int fd_ = -1;
    ChafaTermInfo* term_info_ = nullptr;
    ChafaPixelMode pixel_mode_ = CHAFA_PIXEL_MODE_SYMBOLS;
    ChafaCanvasMode canvas_mode_ = CHAFA_CANVAS_MODE_TRUECOLOR;
    bool cp437_blocks_only_ = false;
    Size size_{};
    std::vector<std::uint8_t> shown_;
    steady::time_point last_draw_{};
};

} // namespace

std::unique_ptr<Display> open_terminal_display() {
    auto d = std::make_unique<TerminalDisplay>();
    if (!d->open()) return nullptr;
    return d;
}

} // namespace video
