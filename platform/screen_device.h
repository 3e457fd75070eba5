// What the console functions need from the device that shows the model: the
// terminal device for real use, the headless device for tests. Internal to
// platform/.
#pragma once

#include "screen_model.h"
#include "tty_caps.h"
#include "tty_rows.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace con {

// How a key wait goes on.
struct KeyWait {
    // Returns -1 without a key as soon as the device's size changes.
    bool until_resize = false;
    // The terminal reports the mouse wheel while the device waits: a notch
    // up or down arrives as three Up or Down keys.
    bool wheel = false;
};

class ScreenDevice {
public:
    virtual ~ScreenDevice() = default;

    // Size of the screen the device shows.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Called, in the program's own flow (never from a signal handler), each
    // time the device's size has changed; the console follows it there. The
    // device then shows the model again unless a key wait returns for it.
    void on_resize(std::function<bool()> follow) { follow_size_ = std::move(follow); }

    // Shows every change of the model since the last flush and clears the
    // model's damage; with a null model (nothing drawn yet) only sounds a
    // pending bell.
    virtual void flush(ScreenModel* model) = 0;

    // Waits for the next byte of a key as getch returns it (an extended key is
    // 0, then its scan code).
    virtual int read_key(KeyWait how) = 0;
    // True when read_key would not wait.
    virtual bool key_waiting() = 0;

    // Waits until fd is ready for events (POLLIN, POLLOUT) while keys keep
    // arriving; false when one of stop_keys (ordinary keys) was typed first.
    // That key is taken; every other key stays for read_key. A device without
    // a keyboard just waits for fd.
    virtual bool wait_ready(int fd, short events, std::string_view stop_keys);
    // When a lone Esc is still being told apart from the start of a key
    // sequence (it counts as the Esc key only after a short silence), waits
    // until it is told and takes it if it is the Esc key. True when it did.
    // Scripted keys are complete from the start: nothing to take there.
    virtual bool take_escape() { return false; }
    // Whether fd is the terminal the device reads its keys from.
    virtual bool is_keyboard(int /*fd*/) const { return false; }

    // Typed characters as UTF-8 bytes (on) or code page 437 bytes (off).
    virtual void utf8_keys(bool /*on*/) {}

    // A bell: sounded with the next flush (or counted, headless).
    virtual void bell() = 0;
    virtual int bell_count() const = 0;

    // Bytes written at the device's own cursor before the model has been drawn
    // on; false when the device has no such place (the bytes then go into the
    // model).
    virtual bool write_direct(std::string_view) { return false; }

    // Asks the device to take the given size; returns once the device has its
    // new size (which may be the old one when the request is ignored).
    virtual void request_size(int /*width*/, int /*height*/) {}

    // Forgets what the device shows, so that the next flush draws every cell.
    virtual void invalidate() {}

    // The terminal's abilities; null for a device that is no terminal. With
    // graphics, what the environment leaves open is asked of the terminal.
    virtual const TerminalCaps* caps(bool /*graphics*/) { return nullptr; }
    // The screen's size in pixels; 0 when unknown.
    virtual int pixel_width() const { return 0; }
    virtual int pixel_height() const { return 0; }

    // Raw output over the text screen (console_control.h).
    virtual void begin_overlay(std::string /*restore*/, std::function<void()> /*redraw*/) {}
    virtual void write_overlay(std::string_view) {}
    virtual void end_overlay() {}

    // The 43/50-row switch this device's terminal went through (tty_rows.h).
    virtual void remember_rows_switch(RowsSwitch) {}
    virtual std::optional<RowsSwitch> rows_switch() { return std::nullopt; }
    virtual void forget_rows_switch() {}

    // From now on an end by a signal, a hang-up or a crash clears the bottom
    // row and leaves the cursor at its start (see console_control.h).
    virtual void end_on_bottom_row() {}

    virtual void suspend(const ScreenModel*) {}
    virtual void resume() {}
    // Restores the device for good; the model is null when it was never drawn.
    virtual void shutdown(const ScreenModel*) {}

    // Headless readback of scripted keys.
    virtual int key_underflows() const { return 0; }

protected:
    // True when the console took a new size.
    bool follow_size() { return follow_size_ && follow_size_(); }

private:
    std::function<bool()> follow_size_;
};

std::unique_ptr<ScreenDevice> make_headless_device(int width, int height);
// Queues scripted keys; false when the device is not the headless one.
bool push_headless_keys(ScreenDevice& dev, std::string_view keys);
// Queues a change of the headless screen's size among the scripted keys.
bool push_headless_resize(ScreenDevice& dev, int width, int height);

// Opens the controlling terminal; throws std::system_error when there is none.
std::unique_ptr<ScreenDevice> make_terminal_device();

} // namespace con
