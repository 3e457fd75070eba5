// The terminal device: shows the model on the controlling terminal through the
// writer and reads keys through the decoder.
#include "screen_device.h"
#include "console_control.h"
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

// How long a terminal may take to answer what it can draw. One that has not
// answered by then (or never answers) gets character cells; a late answer is
// still recognised and dropped, never taken for keys.
constexpr auto reply_timeout = std::chrono::milliseconds(500);

std::string cursor_to(int x, int y) { return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H"; }

// What gives the terminal back after we drew on it: colours, scroll region,
// a visible cursor at (x, y).
std::string restore_bytes(int x, int y) { return "\x1b[0m\x1b[r\x1b[?25h" + cursor_to(x, y); }

// The wheel of the mouse reported in the SGR form (normal tracking, which
// also reports the wheel, with the SGR encoding), and off again.
constexpr std::string_view mouse_on = "\x1b[?1000h\x1b[?1006h";
constexpr std::string_view mouse_off = "\x1b[?1006l\x1b[?1000l";

// Leaves through the normal restore path, then dies by the signal as it asks.
[[noreturn]] void end_by_signal(int sig) {
    shutdown(true);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);
}

class TerminalDevice final : public ScreenDevice {
public:
    TerminalDevice()
        : caps_(caps_from_environment(environment_of(tty_.linux_console()))), writer_(caps_.colors, caps_.bce),
          decoder_(tty_.linux_console() ? std::function<bool()>([this] { return tty_.ctrl_held(); })
                                        : std::function<bool()>()) {}

    int width() const override { return tty_.width(); }
    int height() const override { return tty_.height(); }
    int pixel_width() const override { return tty_.pixel_width(); }
    int pixel_height() const override { return tty_.pixel_height(); }

    void flush(ScreenModel* model) override {
        std::string out;
        // An overlay covers the screen: the model is drawn once it is gone.
        if (model && !overlay_) writer_.render(*model, out);
        last_model_ = model;
        // Each bell is one BEL: two in one command sound twice.
        out.append(static_cast<std::size_t>(bells_pending_), '\a');
        bells_pending_ = 0;
        if (!out.empty() && tty_.raw()) tty_.write_all(out);
        if (model) update_restore(model);
    }

    const TerminalCaps* caps(bool graphics) override {
        if (graphics && !caps_.graphics_known) take_reply(caps_, ask_terminal());
        return &caps_;
    }

    void begin_overlay(std::string restore, std::function<void()> redraw) override {
        // The overlay's bytes may scroll: the whole screen, not a band of it.
        if (writer_.region_set() && tty_.raw()) {
            tty_.write_all("\x1b[r");
            writer_.forget_cursor_and_colors();
        }
        overlay_ = true;
        overlay_restore_ = std::move(restore);
        overlay_redraw_ = std::move(redraw);
        update_restore(last_model_);
    }

    void write_overlay(std::string_view bytes) override {
        if (overlay_ && tty_.raw()) tty_.write_all(bytes);
    }

    void end_overlay() override {
        if (!overlay_) return;
        if (tty_.raw()) tty_.write_all(overlay_restore_);
        overlay_ = false;
        overlay_restore_.clear();
        overlay_redraw_ = nullptr;
        writer_.invalidate();
        update_restore(last_model_);
    }

    void remember_rows_switch(RowsSwitch size) override { con::remember_rows_switch(id(), size); }
    std::optional<RowsSwitch> rows_switch() override { return con::rows_switch(id()); }
    void forget_rows_switch() override { con::forget_rows_switch(id()); }

    int read_key(KeyWait how) override {
        const long resizes = resizes_;
        for (;;) {
            if (decoder_.has_key()) return decoder_.next_key();
            if (how.until_resize && resizes_ != resizes) return -1;
            set_mouse(how.wheel);
            returning_for_resize_ = how.until_resize;
            pump_keys();
            returning_for_resize_ = false;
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
            set_mouse(false);
            if (pump_keys(fd, events) == Tty::Event::ready) return true;
        }
    }

    bool take_escape() override {
        if (!decoder_.pending()) return false;
        while (decoder_.pending()) pump_keys();
        // A lone Esc has just become the last key waiting.
        return decoder_.take_last(27);
    }

    bool is_keyboard(int fd) const override { return tty_.same_terminal(fd); }

    // Waits for keys (and fd, when given) as pump does, as long as it takes or,
    // while a lone Esc is still being told apart from a key sequence, until
    // it is told.
    Tty::Event pump_keys(int fd = -1, short events = 0) {
        const Tty::Event event = pump(decoder_.pending() ? remaining_escape_ms() : -1, fd, events);
        if (event == Tty::Event::timeout) decoder_.timeout();
        return event;
    }

    // Waits up to timeout_ms for the terminal (and fd, when given) and deals
    // with what came: input goes to the decoder, a signal or a hang-up ends
    // the program, a resume after a stop redraws, a new size is followed.
    // Returns what came.
    Tty::Event pump(int timeout_ms, int fd = -1, short events = 0) {
        std::string bytes;
        const Tty::Event event = tty_.wait_for(fd, events, timeout_ms, bytes);
        switch (event) {
        case Tty::Event::input: take(bytes); break;
        case Tty::Event::timeout:
        case Tty::Event::ready: break;
        case Tty::Event::signal: end_by_signal(tty_.pending_signal());
        case Tty::Event::hangup: end_by_signal(SIGHUP);
        case Tty::Event::resumed:
            // The stop gave the terminal back, the mouse's mode with it.
            mouse_on_ = false;
            follow_new_size();
            break;
        case Tty::Event::resized: follow_new_size(); break;
        }
        return event;
    }

    void utf8_keys(bool on) override { decoder_.set_utf8(on); }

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
        update_restore(model);
        tty_.leave_raw();
        mouse_on_ = false;
    }

    void resume() override {
        tty_.enter_raw();
        writer_.invalidate();
    }

    void shutdown(const ScreenModel* model) override {
        update_restore(model);
        tty_.leave_raw();
        mouse_on_ = false;
    }

    void end_on_bottom_row() override {
        clean_end_ = true;
        update_restore(last_model_);
    }

private:
    // After SIGWINCH or a stop the terminal's cells are unknown (it may have
    // been resized and resized back before we looked): the screen is drawn
    // anew. When the size changed the console follows it first, and the key
    // wait that returns for the program to lay itself out draws nothing.
    void follow_new_size() {
        const bool changed = follow_size();
        if (changed) ++resizes_;
        if (changed && returning_for_resize_ && !overlay_)
            writer_.invalidate();
        else
            redraw();
    }

    // The mouse's mode as the key wait wants it; switched only when it
    // changes, and in the restore bytes while it is on.
    void set_mouse(bool on) {
        if (on == mouse_on_ || !tty_.raw()) return;
        tty_.write_all(on ? mouse_on : mouse_off);
        mouse_on_ = on;
        update_restore(last_model_);
    }

    // After a stop or a resize the terminal's cells are unknown: draw them all.
    void redraw() {
        writer_.invalidate();
        if (overlay_) {
            if (overlay_redraw_) overlay_redraw_();
        } else if (last_model_) {
            flush(last_model_);
        }
    }

    // What gives the terminal back on any way out: what the overlay undoes
    // first, the mouse's mode, then the text screen's colours, scroll region
    // and cursor. An end by a signal or a crash, when the program asked for
    // it, clears the bottom row in the colours in force first and leaves the
    // cursor at its start, as the program's own end does.
    void update_restore(const ScreenModel* model) {
        std::string first = overlay_ ? overlay_restore_ : std::string();
        if (mouse_on_) first += mouse_off;
        if (!model) {
            tty_.set_restore_bytes(first);
            return;
        }
        std::string ending;
        if (clean_end_ && !overlay_) {
            const int bottom = model->height();
            ending = first + cursor_to(1, bottom) + writer_.sgr(model->attr()) + "\x1b[K" + restore_bytes(1, bottom);
        }
        tty_.set_restore_bytes(first + restore_bytes(model->cursor_x(), model->cursor_y()), ending);
    }

    // Asks the terminal its name and its primary device attributes, and waits
    // for the attributes, which every terminal answers after the name (or
    // alone). Keys typed meanwhile stay in the decoder.
    TermReply ask_terminal() {
        const int seen = decoder_.attribute_replies();
        tty_.write_all("\x1b[>q\x1b[c");
        const auto deadline = Clock::now() + reply_timeout;
        while (decoder_.attribute_replies() == seen) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pump(static_cast<int>(left));
        }
        TermReply reply;
        reply.answered = decoder_.attribute_replies() != seen;
        reply.attributes = decoder_.attributes();
        reply.version = decoder_.terminal_name();
        return reply;
    }

    TerminalId id() const { return {tty_.device_name(), tty_.session()}; }

    void take(const std::string& bytes) {
        for (char c : bytes) decoder_.feed(static_cast<uint8_t>(c));
        last_input_ = Clock::now();
    }

    int remaining_escape_ms() const {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_input_).count();
        return waited >= esc_timeout_ms ? 0 : static_cast<int>(esc_timeout_ms - waited);
    }

    Tty tty_;
    TerminalCaps caps_;
    TermWriter writer_;
    KeyDecoder decoder_;
    Clock::time_point last_input_ = Clock::now();
    int bells_ = 0;
    int bells_pending_ = 0;
    ScreenModel* last_model_ = nullptr; // the model of the last flush; it lives as long as the console
    long resizes_ = 0;                  // changes of size seen
    bool returning_for_resize_ = false; // a key wait returns when the size changes
    bool mouse_on_ = false;
    bool clean_end_ = false;
    bool overlay_ = false;
    std::string overlay_restore_;
    std::function<void()> overlay_redraw_;
};

} // namespace

std::unique_ptr<ScreenDevice> make_terminal_device() { return std::make_unique<TerminalDevice>(); }

} // namespace con
