/*
 * Owns the controlling terminal for the process. The constructor opens /dev/tty, saves its modes,
 * builds the raw modes, installs the signal handlers and enters raw mode, and the destructor
 * undoes these steps in reverse order. Everything the handlers touch lives in the one global g, so
 * only one Tty can exist at a time. Handlers record termination, stop, continue and resize news in
 * sig_atomic_t flags and write a byte to a self-pipe; wait_for polls that pipe beside the terminal
 * and turns the flags into Events. The restore bytes are double-buffered, so a handler always
 * reads a complete slot.
 */
#include "tty.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>

namespace con {
namespace {

constexpr std::array term_signals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Crash signals get on_crash even when they were ignored, so a fault still gives the terminal back
// before the default action ends the process.
constexpr std::array crash_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL};

// What the signal handlers need, kept where they can reach it without locks:
// written by the program only while the handlers cannot misread it (single
// words, or a restore buffer switched by index after it is complete).
struct SignalShared {
    // Set to the terminal only while a Tty exists and -1 otherwise; the constructor and
    // has_controlling_terminal test it.
    int fd = -1;
    // Both ends are non-blocking, so a handler never blocks on a full pipe and wait_for can drain
    // the pipe until the read fails.
    int pipe_r = -1, pipe_w = -1;
    // The modes from before the constructor, put back by the handlers and by leave_raw.
    termios saved{};
    termios raw_modes{};
    // Mirrors raw_ for the handlers; restore_from_signal does nothing while it is 0, so the
    // terminal is not restored twice.
    volatile sig_atomic_t raw = 0;
    volatile sig_atomic_t waiting = 0; // the program sits in the key wait
    volatile sig_atomic_t term_signal = 0;
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t hung_up = 0;
    // Double-buffered, each slot the restore bytes and the ending bytes.
    char restore[2][256] = {};
    volatile sig_atomic_t restore_len[2] = {0, 0};
    char ending[2][256] = {};
    volatile sig_atomic_t ending_len[2] = {0, 0};
    // set_restore_bytes fills the other slot and flips this index last, so a handler reads either
    // the old pair or the new pair whole.
    volatile sig_atomic_t restore_which = 0;
    // The actions that install replaced, indexed by signal number and put back by uninstall_all.
    struct sigaction old_actions[NSIG] = {};
    bool installed[NSIG] = {};
};

SignalShared g;

// Loops over short writes and retries on EINTR. It stops silently on any other error or on a
// zero-byte write, because a handler has nowhere to report a failure.
void write_fully(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Async-signal-safe: gives the terminal back, with the ending bytes when the
// program ends. CAN first ends any escape sequence that a write cut in half.
void restore_from_signal(bool ending) {
    // The slot index is read once, so the length and the bytes come from the same slot even if
    // set_restore_bytes flips it meanwhile.
    if (!g.raw) return;
    const int which = g.restore_which;
    write_fully(g.fd, "\x18", 1);
    // When ending is set but the slot holds no ending bytes, the restore bytes are written
    // instead.
    if (ending && g.ending_len[which] > 0)
        write_fully(g.fd, g.ending[which], static_cast<std::size_t>(g.ending_len[which]));
    else
        write_fully(g.fd, g.restore[which], static_cast<std::size_t>(g.restore_len[which]));
    tcsetattr(g.fd, TCSANOW, &g.saved);
    g.raw = 0;
}

// Resets sig to its default action and unblocks it, since it is blocked inside its own handler.
// raise then delivers it at once: the process ends, or, for SIGTSTP, it stops.
void die_by(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// errno is saved and restored because handlers call this. A full non-blocking pipe only makes the
// write fail, and the bytes already pending are enough to wake poll.
void wake() {
    if (g.pipe_w >= 0) {
        const int saved_errno = errno;
        [[maybe_unused]] ssize_t w = ::write(g.pipe_w, "s", 1);
        errno = saved_errno;
    }
}

// While waiting is set, wait_for returns Event::signal and the program leaves by its normal path.
// Otherwise the handler restores the terminal and dies here.
void on_term_signal(int sig) {
    g.term_signal = sig;
    wake();
    if (!g.waiting) {
        restore_from_signal(true);
        die_by(sig);
    }
}

void on_crash(int sig) {
    restore_from_signal(true);
    die_by(sig);
}

// On SIGCONT the raise in die_by returns. The handler then installs itself again, because die_by
// left SIGTSTP at SIG_DFL, takes the raw modes back if they were on, and flags the wait to redraw.
void on_stop(int sig) {
    const int saved_errno = errno;
    // The restore below clears raw, so its earlier value is kept to decide whether to enter raw
    // mode again.
    const bool was_raw = g.raw;
    restore_from_signal(false);
    die_by(sig); // stops here until SIGCONT
    // Continued: take the terminal again.
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    if (was_raw) {
        tcsetattr(g.fd, TCSANOW, &g.raw_modes);
        g.raw = 1;
    }
    g.continued = 1;
    wake();
    errno = saved_errno;
}

void on_continue(int) {
    // After a stop we did not see (SIGSTOP), the shell may have changed the
    // modes: set ours again and redraw.
    if (g.raw) tcsetattr(g.fd, TCSANOW, &g.raw_modes);
    g.continued = 1;
    wake();
}

void on_resize(int) {
    g.resized = 1;
    wake();
}

// Records the previous action for uninstall_all. With unless_ignored set, a signal inherited as
// SIG_IGN stays ignored. restart sets SA_RESTART, so slow calls resume after the handler.
void install(int sig, void (*handler)(int), bool unless_ignored, bool restart = false) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (unless_ignored && old.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = restart ? SA_RESTART : 0;
    sigaction(sig, &sa, &g.old_actions[sig]);
    g.installed[sig] = true;
}

// Touches only the signals marked installed and clears each mark, so a second call does nothing.
void uninstall_all() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (g.installed[sig]) {
            sigaction(sig, &g.old_actions[sig], nullptr);
            g.installed[sig] = false;
        }
}

} // namespace

Tty::Tty() {
    // g holds the state of one terminal, so a second live Tty is refused.
    if (g.fd >= 0) throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy));
    fd_ = open_controlling_terminal(O_RDWR);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category());
    // The descriptor is closed before throwing, because the destructor does not run when a
    // constructor throws.
    if (tcgetattr(fd_, &g.saved) != 0) {
        int e = errno;
        ::close(fd_);
        throw std::system_error(e, std::generic_category());
    }
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
        int e = errno;
        ::close(fd_);
        throw std::system_error(e, std::generic_category());
    }
    // g is filled only after every step that can throw has succeeded, so a failed constructor
    // leaves g.fd at -1.
    g.fd = fd_;
    g.pipe_r = p[0];
    g.pipe_w = p[1];

    termios r = g.saved;
    // Raw mode turns off input translation and flow control, output processing, echo, line editing
    // and signal keys, so Ctrl-C arrives as a byte. Characters are 8-bit, and a read returns once
    // one byte is there.
    r.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    r.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    r.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    r.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    r.c_cflag |= CS8;
    r.c_cc[VMIN] = 1;
    r.c_cc[VTIME] = 0;
    g.raw_modes = r;

    // Only the Linux console answers TIOCLINUX, so the success of this subcode is the test; the
    // shift state it reads is not used here.
    char sub = TIOCL_GETSHIFTSTATE;
    linux_console_ = ioctl(fd_, TIOCLINUX, &sub) == 0;

    // If the size cannot be read, the defaults of 80 x 25 remain.
    refresh_size();
    // The handlers go in before raw mode is entered, so every way out of raw mode is covered from
    // the start.
    for (int sig : term_signals) install(sig, on_term_signal, true);
    for (int sig : crash_signals) install(sig, on_crash, false);
    install(SIGTSTP, on_stop, true, true);
    install(SIGCONT, on_continue, false, true);
    install(SIGWINCH, on_resize, false, true);
    enter_raw();
}

Tty::~Tty() {
    // leave_raw runs while the handlers are still installed and g.fd is still valid. g is reset
    // last, which lets a new Tty be made afterwards.
    leave_raw();
    uninstall_all();
    ::close(g.pipe_r);
    ::close(g.pipe_w);
    ::close(fd_);
    g.fd = g.pipe_r = g.pipe_w = -1;
}

bool Tty::refresh_size() {
    winsize ws{};
    // On an ioctl failure or a zero dimension, the stored size stays as it was. For example, 80x25
    // followed by 100x30 returns true, and a second 100x30 returns false.
    if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    const bool changed = ws.ws_col != width_ || ws.ws_row != height_;
    width_ = ws.ws_col;
    height_ = ws.ws_row;
    xpixel_ = ws.ws_xpixel;
    ypixel_ = ws.ws_ypixel;
    return changed;
}

pid_t Tty::session() const { return tcgetsid(fd_); }

std::string Tty::device_name() const {
    char name[128];
    // When ttyname_r fails, for example because the name does not fit in 128 bytes, the result is
    // an empty string.
    if (ttyname_r(fd_, name, sizeof name) != 0) return {};
    return name;
}

void Tty::write_all(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    // Once hung_up is set, every later call returns at once and wait_for reports hangup.
    while (n > 0 && !g.hung_up) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            // Waits up to 100 ms for room on the terminal, then retries the write.
            if (errno == EAGAIN) {
                pollfd pf{fd_, POLLOUT, 0};
                poll(&pf, 1, 100);
                continue;
            }
            g.hung_up = 1; // EIO and kin: the terminal is gone
            return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

Tty::Event Tty::wait_for(int fd, short events, int timeout_ms, std::string& bytes) {
    for (;;) {
        if (g.hung_up) return Event::hangup;
        // waiting is set before term_signal is checked. A signal that arrives earlier is seen by
        // the check; one that arrives later finds waiting set and only wakes poll through the
        // pipe, so no signal is missed during the wait.
        g.waiting = 1;
        if (g.term_signal) {
            g.waiting = 0;
            return Event::signal;
        }
        // poll() passes over a negative descriptor: without fd this is the
        // plain key wait. With news of a stop or a resize waiting, it only
        // looks: input that is there comes first.
        const bool news = g.continued || g.resized;
        pollfd fds[3] = {{fd_, POLLIN, 0}, {g.pipe_r, POLLIN, 0}, {fd, events, 0}};
        // The timeout is 0 while news is pending, so keys that are already there come back as
        // input before the news is reported.
        int r = poll(fds, 3, news ? 0 : timeout_ms);
        // errno is kept now because the reads below overwrite it.
        const int poll_errno = errno;
        g.waiting = 0;
        char drain[64];
        // Empties the pipe so that old wake bytes do not make the next poll return at once; the
        // flags, not the bytes, carry the news.
        while (::read(g.pipe_r, drain, sizeof drain) > 0) {
        }
        if (g.term_signal) return Event::signal;
        // POLLHUP, POLLERR and POLLNVAL also lead to the read, which then returns 0 or an error
        // and becomes hangup.
        if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            char buf[256];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                bytes.append(buf, static_cast<std::size_t>(n));
                return Event::input;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            g.hung_up = 1;
            return Event::hangup;
        }
        // A resume covers any resize, so both flags are cleared and one refresh serves both.
        if (g.continued) {
            g.continued = 0;
            g.resized = 0;
            refresh_size();
            return Event::resumed;
        }
        if (g.resized) {
            g.resized = 0;
            refresh_size();
            return Event::resized;
        }
        // This is checked after the news, so a poll interrupted by SIGWINCH reports resized
        // instead of looping.
        if (r < 0) {
            if (poll_errno == EINTR) continue;
            g.hung_up = 1;
            return Event::hangup;
        }
        // A zero result while news was pending was already handled above, so here it is a real
        // timeout.
        if (r == 0) return Event::timeout;
        // If none of these apply, only the self-pipe woke the poll without news, and the loop
        // polls again.
        if (fds[2].revents) return Event::ready;
    }
}

bool Tty::same_terminal(int fd) const {
    // Our descriptor is /dev/tty, whose own device number says nothing: a
    // foreground process group answers only on the controlling terminal.
    return isatty(fd) && tcgetpgrp(fd) >= 0;
}

// The handler lets the program run on only while the key wait is active, so a nonzero value means
// the signal arrived during wait_for.
int Tty::pending_signal() const { return g.term_signal; }

bool Tty::ctrl_held() const {
    char sub = TIOCL_GETSHIFTSTATE;
    if (ioctl(fd_, TIOCLINUX, &sub) != 0) return false;
    return (static_cast<unsigned char>(sub) & (1u << 2)) != 0; // KG_CTRL
}

void Tty::set_restore_bytes(std::string_view bytes, std::string_view ending) {
    // Writes into the slot the handlers are not reading.
    const int next = 1 - g.restore_which;
    // Restore bytes beyond 256 are cut off. Ending bytes that do not fit are dropped entirely: a
    // 300-byte ending gives length 0, and the handlers then fall back to the restore bytes.
    const std::size_t n = std::min(bytes.size(), sizeof g.restore[0]);
    std::memcpy(g.restore[next], bytes.data(), n);
    g.restore_len[next] = static_cast<sig_atomic_t>(n);
    const std::size_t e = ending.size() <= sizeof g.ending[0] ? ending.size() : 0;
    if (e > 0) std::memcpy(g.ending[next], ending.data(), e);
    g.ending_len[next] = static_cast<sig_atomic_t>(e);
    g.restore_which = next;
}

void Tty::enter_raw() {
    if (raw_) return;
    tcsetattr(fd_, TCSANOW, &g.raw_modes); // keeps keys typed ahead
    raw_ = true;
    g.raw = 1;
}

void Tty::leave_raw() {
    if (!raw_) return;
    const int which = g.restore_which;
    // The restore bytes are written while g.raw is still set, so a signal during the write still
    // restores the terminal. TCSADRAIN lets the written bytes go out before the old modes take
    // effect.
    write_all(std::string_view(g.restore[which], static_cast<std::size_t>(g.restore_len[which])));
    g.raw = 0;
    tcsetattr(fd_, TCSADRAIN, &g.saved);
    raw_ = false;
}

int open_controlling_terminal(int flags) {
    for (;;) {
        // Retries only on EINTR. O_NOCTTY keeps the open from making this a controlling terminal,
        // and O_CLOEXEC keeps the descriptor out of programs started later.
        const int fd = ::open("/dev/tty", flags | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

bool has_controlling_terminal() {
    // While a Tty exists, the answer is known without opening another descriptor.
    if (g.fd >= 0) return true;
    const int fd = open_controlling_terminal(O_RDWR);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace con
