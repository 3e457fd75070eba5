// The terminal device: shows the model on the controlling terminal through the
// writer and reads keys through the decoder.
#include "console_backend.h"
#include "console_device.h"
#include "cp437.h"
#include "key_decoder.h"
#include "term_writer.h"
#include "tty.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace con {
namespace {

using Clock = std::chrono::steady_clock;

// How long the terminal must stay silent before an Esc counts as the Esc key.
constexpr int esc_timeout_ms = 50;

std::string cursor_to(int x, int y) { return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H"; }

// What gives the terminal back after we drew on it: colours, scroll region,
// a visible cursor where the program left it.
std::string restore_bytes(const ScreenModel* model) {
    if (!model) return {};
    return "\x1b[0m\x1b[r\x1b[?25h" + cursor_to(model->cursor_x(), model->cursor_y());
}

// Leaves through the normal restore path, then dies by the signal as it asks.
[[noreturn]] void end_by_signal(int sig) {
    shutdown();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);
}

class TerminalDevice final : public Device {
public:
    TerminalDevice()
        : writer_(color_mode_for(std::getenv("TERM"), std::getenv("COLORTERM")),
                  erase_uses_background(std::getenv("TERM"), std::getenv("TMUX"))),
          decoder_(tty_.can_query_ctrl() ? std::function<bool()>([this] { return tty_.ctrl_held(); })
                                         : std::function<bool()>()) {}

    int width() const override { return tty_.width(); }
    int height() const override { return tty_.height(); }

    void flush(ScreenModel* model) override {
        std::string out;
        if (model) writer_.render(*model, out);
        last_model_ = model;
        // Each bell is one BEL: two in one command sound twice.
        out.append(static_cast<std::size_t>(bells_pending_), '\a');
        bells_pending_ = 0;
        if (!out.empty() && tty_.raw()) tty_.write_all(out);
        if (model) tty_.set_restore_bytes(restore_bytes(model));
    }

    int read_key() override {
        for (;;) {
            if (decoder_.has_key()) return decoder_.next_key();
            const int timeout = decoder_.pending() ? remaining_escape_ms() : -1;
            if (pump(timeout) == Tty::Event::timeout) decoder_.timeout();
        }
    }

    bool key_waiting() override {
        for (;;) {
            if (decoder_.has_key()) return true;
            if (decoder_.pending() && remaining_escape_ms() == 0) {
                decoder_.timeout();
                continue;
            }
            if (pump(0) == Tty::Event::timeout) return decoder_.has_key();
        }
    }

    bool wait_ready(int fd, short events, std::string_view stop_keys) override {
        for (;;) {
            if (decoder_.take_key(stop_keys) >= 0) return false;
            const int timeout = decoder_.pending() ? remaining_escape_ms() : -1;
            switch (pump(timeout, fd, events)) {
            case Tty::Event::ready: return true;
            case Tty::Event::timeout: decoder_.timeout(); break;
            default: break;
            }
        }
    }

    bool take_escape() override {
        if (!decoder_.pending()) return false;
        while (decoder_.pending()) {
            if (pump(remaining_escape_ms()) == Tty::Event::timeout) decoder_.timeout();
        }
        // A lone Esc has just become the last key waiting.
        return decoder_.take_last(27);
    }

    bool is_keyboard(int fd) const override { return tty_.same_terminal(fd); }

    // Waits up to timeout_ms for the terminal (and fd, when given) and deals
    // with what came: input goes to the decoder, a signal or a hang-up ends
    // the program, a resume after a stop redraws. Returns what came.
    Tty::Event pump(int timeout_ms, int fd = -1, short events = 0) {
        std::string bytes;
        const Tty::Event event = tty_.wait_for(fd, events, timeout_ms, bytes);
        switch (event) {
        case Tty::Event::input:
            take(bytes);
            break;
        case Tty::Event::timeout:
        case Tty::Event::ready:
            break;
        case Tty::Event::signal:
            end_by_signal(tty_.pending_signal());
        case Tty::Event::hangup:
            end_by_signal(SIGHUP);
        case Tty::Event::resumed:
            redraw();
            break;
        }
        return event;
    }

    void bell() override {
        ++bells_;
        ++bells_pending_;
    }
    int bell_count() const override { return bells_; }

    bool write_direct(std::string_view bytes) override {
        // The program's own messages, already in DOS text form: the teletype
        // controls act, every other byte is shown as its glyph.
        std::string out;
        for (char ch : bytes) {
            const auto b = static_cast<uint8_t>(ch);
            if (b == 7 || b == 8 || b == 9 || b == 10 || b == 13)
                out.push_back(ch);
            else
                out += cp437::utf8(b);
            if (b == 7) ++bells_;
        }
        tty_.write_all(out);
        writer_.forget_cursor_and_colors();
        return true;
    }

    void request_size(int width, int height) override {
        tty_.write_all("\x1b[8;" + std::to_string(height) + ";" + std::to_string(width) + "t");
        // Give the terminal a moment to obey; most ignore the request.
        for (int i = 0; i < 25; ++i) {
            if (tty_.refresh_size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        writer_.invalidate();
    }

    void invalidate() override { writer_.invalidate(); }

    void suspend(const ScreenModel* model) override {
        tty_.set_restore_bytes(restore_bytes(model));
        tty_.leave_raw();
    }

    void resume() override {
        tty_.enter_raw();
        writer_.invalidate();
    }

    void shutdown(const ScreenModel* model) override {
        tty_.set_restore_bytes(restore_bytes(model));
        tty_.leave_raw();
    }

private:
    // After a stop or a resize the terminal's cells are unknown: draw them all.
    void redraw() {
        writer_.invalidate();
        if (last_model_) flush(last_model_);
    }

    void take(const std::string& bytes) {
        for (char c : bytes) decoder_.feed(static_cast<uint8_t>(c));
        last_input_ = Clock::now();
    }

    int remaining_escape_ms() const {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_input_).count();
        return waited >= esc_timeout_ms ? 0 : static_cast<int>(esc_timeout_ms - waited);
    }

    Tty tty_;
    TermWriter writer_;
    KeyDecoder decoder_;
    Clock::time_point last_input_ = Clock::now();
    int bells_ = 0;
    int bells_pending_ = 0;
    ScreenModel* last_model_ = nullptr; // the model of the last flush; it lives as long as the console
};

} // namespace

std::unique_ptr<Device> make_terminal_device() { return std::make_unique<TerminalDevice>(); }

} // namespace con
