// The owner of the controlling terminal: opens /dev/tty, keeps it in raw mode,
// reads its size, waits for input, and gives the terminal back in its own
// modes on every way out (normal end, hand-over to another program, signals
// from outside, crashes).
//
// Signals: SIGTERM, SIGHUP, SIGINT and SIGQUIT only set a flag and wake the
// key wait through a self-pipe, so that the program leaves through its normal
// restore path. When one arrives while the program is not waiting for a key
// (it may be reading a slow pipe and not come back to the console for a long
// time) the handler restores the terminal itself, as on a crash, and the
// signal ends the program. Crashes (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) restore
// with async-signal-safe write() and tcsetattr() and die by the signal. A stop
// from outside (SIGTSTP) gives the terminal back first and takes it again on
// SIGCONT. SIGWINCH reads the size again; the wait reports it, and the
// terminal's owner draws everything at the new size. Input that is waiting
// is always read before such news, so that no storm of signals keeps keys
// from coming through.
#pragma once

#include <string>
#include <string_view>
#include <termios.h>

namespace con {

class Tty {
public:
    // Throws std::system_error when there is no controlling terminal.
    Tty();
    ~Tty();
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // The size of the text area in pixels, as the terminal reports it (0
    // when it does not).
    int pixel_width() const { return xpixel_; }
    int pixel_height() const { return ypixel_; }
    // The terminal's device ("/dev/pts/3"; empty when it has no name) and
    // its session.
    std::string device_name() const;
    pid_t session() const;
    // Reads the size again; true when it changed.
    bool refresh_size();

    // Writes everything (one write() unless the terminal takes less).
    void write_all(std::string_view bytes);

    enum class Event {
        input,   // bytes were read
        timeout, // the terminal stayed silent for the time given
        signal,  // a termination signal arrived: see pending_signal()
        hangup,  // the terminal is gone
        resumed, // continued after a stop (the size read again): redraw everything
        resized, // SIGWINCH came: the size was read again (it may be the same)
        ready,   // the other descriptor of wait_for is ready
    };
    // Waits up to timeout_ms (-1: no limit) for input and appends what
    // arrives, watching fd for events (POLLIN, POLLOUT) as well (fd -1: none).
    // Input that comes together with fd's readiness is returned first.
    Event wait_for(int fd, short events, int timeout_ms, std::string& bytes);
    int pending_signal() const;

    // Whether fd is this terminal, the controlling one (another descriptor
    // of the same device).
    bool same_terminal(int fd) const;

    // The Linux console (it answers TIOCLINUX). Only it can say whether Ctrl
    // is held down.
    bool linux_console() const { return linux_console_; }
    bool ctrl_held() const;

    // The bytes that give the terminal back (attributes, scroll region,
    // cursor); written before the modes are restored, also from a signal.
    // `ending` takes their place when the program ends by a signal or a
    // crash (empty: the same bytes).
    void set_restore_bytes(std::string_view bytes, std::string_view ending = {});

    void enter_raw();
    // Writes the restore bytes and restores the terminal's own modes.
    void leave_raw();
    bool raw() const { return raw_; }

private:
    int fd_ = -1;
    int width_ = 80, height_ = 25;
    int xpixel_ = 0, ypixel_ = 0;
    bool raw_ = false;
    bool linux_console_ = false;
};

// The controlling terminal for whoever needs a descriptor of its own (a
// stream bound to CON, the standard descriptors of programs started later):
// opened with the given flags (O_CLOEXEC and O_NOCTTY are added); -1 with
// errno set when the process has none.
int open_controlling_terminal(int flags);

// Whether the process has a controlling terminal to draw on.
bool has_controlling_terminal();

} // namespace con
