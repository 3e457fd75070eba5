/*
 * Runs a program on a fresh pseudo-terminal and keeps a libvterm emulator in step with everything
 * it writes, so tests can read back the screen, cursor, colours, bells and terminal modes. The
 * PtySession constructor builds the emulator, opens the pty, then forks and execs the program with
 * the slave as its controlling terminal, learning of any failure before exec through a
 * close-on-exec pipe. Every wait goes through Impl::read_some, which tops up a piped standard
 * input, reads the master, feeds the bytes to the emulator and writes the emulator's answers back
 * to the program. Impl::reap records the exit status once and drains what is left.
 * run_without_terminal runs a program in its own session on plain pipes instead.
 */
#include "ptyharness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

extern char** environ;

namespace ptyharness {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno when it throws, so it must be called before anything else can change errno.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// A descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left at -1, so only one object ever closes a given descriptor.
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Ors the given bits into the current file status flags and descriptor flags. A zero argument
// leaves that set of flags untouched.
void set_flags(int fd, int fl_flags, int fd_flags) {
    if (fl_flags) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | fl_flags);
    if (fd_flags) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | fd_flags);
}

// If the status shows neither a normal exit nor a signal, exited and signal keep their defaults.
// cpu_seconds adds user and system time; for example, 1 s 600000 us plus 0 s 500000 us gives 1 +
// 1.1 = 2.1.
ExitStatus status_from(int ws, const rusage& ru) {
    ExitStatus s;
    if (WIFEXITED(ws)) {
        s.exited = true;
        s.code = WEXITSTATUS(ws);
    } else if (WIFSIGNALED(ws)) {
        s.signal = WTERMSIG(ws);
        s.core = WCOREDUMP(ws);
    }
    s.cpu_seconds =
        double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return s;
}

// argv and envp for execve, built before fork (nothing is allocated after it).
struct ExecArgs {
    // argv and envp point into these strings. All the strings are in place before any pointer is
    // taken, and a copy of the object would still point into the original.
    std::vector<std::string> strings, env_strings;
    std::vector<char*> argv, envp;

    ExecArgs(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env)
        : env_strings(std::move(env)) {
        // argv[0] is the program path itself, and execve uses the same path, so no PATH search is
        // made.
        strings.push_back(program);
        strings.insert(strings.end(), args.begin(), args.end());
        for (auto& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

// Starts from the harness's own environment and drops variables describing the outer terminal,
// display or locale. It then sets TERM, LANG and XDG_CONFIG_HOME, and finally applies o.env in
// order. Entries without '=' are skipped.
std::vector<std::string> child_environment(const Options& o) {
    static const char* const dropped[] = {
        "TERM",        "COLORTERM",       "TMUX",       "TMUX_PANE", "STY",     "TERM_PROGRAM", "TERM_PROGRAM_VERSION",
        "VTE_VERSION", "KITTY_WINDOW_ID", "WT_SESSION", "LINES",     "COLUMNS", "DISPLAY",      "WAYLAND_DISPLAY",
        "LC_ALL",      "LC_CTYPE",        "LANG"};
    std::vector<std::pair<std::string, std::string>> vars;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key(kv.substr(0, eq));
        if (std::find(std::begin(dropped), std::end(dropped), key) != std::end(dropped)) continue;
        vars.emplace_back(key, std::string(kv.substr(eq + 1)));
    }
    auto set = [&](const std::string& key, const std::optional<std::string>& value) {
        // Removes every earlier entry for the key before adding the new one. A later setting
        // therefore wins, and nullopt leaves the key unset.
        std::erase_if(vars, [&](auto& kv) { return kv.first == key; });
        if (value) vars.emplace_back(key, *value);
    };
    set("TERM", o.term);
    set("LANG", std::string(o.utf8 ? "C.UTF-8" : "C"));
    set("XDG_CONFIG_HOME", std::string("/dev/null"));
    for (auto& [k, v] : o.env) set(k, v);
    std::vector<std::string> out;
    for (auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

// In the child after fork: only async-signal-safe calls. Reports a failure
// through err_fd (errno, then the step) and ends.
[[noreturn]] void child_fail(int err_fd, int step) {
    // The parent reads exactly these two ints. The step indexes child_steps.
    int e[2] = {errno, step};
    (void)!::write(err_fd, e, sizeof e);
    ::_exit(127);
}

// The signal mask and ignored dispositions survive both fork and exec, so without this the program
// would inherit the SIGPIPE ignored by ignore_sigpipe. SIGKILL and SIGSTOP cannot be changed.
void child_reset_signals() {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
}

// Indexed by the step numbers the child passes to child_fail, 0 to 6, in this order.
const char* const child_steps[] = {"setsid",           "TIOCSCTTY", "dup2",  "open stdin file",
                                   "open stdout file", "chdir",     "execve"};

// Picks the length by range. For example, U+2591 is from 0x800 up to 0xFFFF, so it takes three
// bytes: 0xE0|0x2, 0x80|0x16 and 0x80|0x11, which are E2 96 91.
void encode_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Writing keys or standard input to a program that has ended must not end
// the test: EPIPE is handled where it happens. Programs get SIGPIPE back
// (child_reset_signals).
void ignore_sigpipe() {
    // The function-local static runs the lambda once per process, however many sessions are made.
    static const bool done = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

} // namespace

std::string to_utf8(char32_t c) {
    std::string s;
    encode_utf8(s, c);
    return s;
}

std::string Rgb::hex() const {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", r, g, b);
    return buf;
}

// An empty cell holds 0 and is shown as a space.
std::string Cell::utf8() const { return to_utf8(ch == 0 ? U' ' : ch); }

std::string ExitStatus::describe() const {
    if (exited) return "exit " + std::to_string(code);
    if (signal)
        return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")" + (core ? ", core dumped" : "");
    return "still running";
}

struct PtySession::Impl {
    Options opt;
    Fd master, slave, stdin_pipe;
    std::string slave_name;
    // What remains for the program's standard input; stdin_written is how much of it the pipe has
    // taken so far.
    std::string stdin_pending;
    std::size_t stdin_written = 0;
    pid_t pid = -1;
    // Set once by reap and never cleared.
    std::optional<ExitStatus> status;
    // Captured after IUTF8 has been adjusted, so it is the baseline for comparing with modes().
    termios initial{};

    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int rows = 0, cols = 0;
    int bells = 0;
    bool cursor_visible = true;
    bool alt_screen = false;
    std::string output;
    std::string answers;      // what the emulator answers, to go back to the program
    std::string late_answers; // held back until late_due
    Clock::time_point late_due{};
    std::vector<std::string> scrollback;
    std::vector<std::pair<int, int>> size_requests;
    // Set by on_csi inside vterm_input_write and applied by feed once that write returns.
    std::optional<std::pair<int, int>> pending_resize;

    explicit Impl(const Options& o) : opt(o) {}

    // Kills and waits for a program still running, so none outlives the session. The Fd members
    // close after this body runs.
    ~Impl() {
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            int ws;
            ::waitpid(pid, &ws, 0);
        }
        if (vt) vterm_free(vt);
    }

    // ---- emulator ----
    static int on_bell(void* user) {
        // Returning 1 tells libvterm the event was handled.
        static_cast<Impl*>(user)->bells++;
        return 1;
    }
    static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE)
            self->cursor_visible = val->boolean;
        else if (prop == VTERM_PROP_ALTSCREEN)
            self->alt_screen = val->boolean;
        return 1;
    }
    // Keeps each line that scrolls off the top as text. The right halves of wide glyphs are
    // skipped and trailing spaces are trimmed.
    static int on_pushline(int ncols, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        std::string line;
        for (int c = 0; c < ncols; ++c) {
            if (cells[c].chars[0] == 0xFFFFFFFFu) continue;
            encode_utf8(line, cells[c].chars[0] ? char32_t(cells[c].chars[0]) : U' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        self->scrollback.push_back(std::move(line));
        return 1;
    }
    // Handles two sequences libvterm leaves unrecognised. CSI > q, with no intermediates, is
    // answered with opt.name_reply, and CSI 8 ; rows ; cols t is a size request. Returning 0
    // leaves any other sequence unhandled.
    static int on_csi(const char* leader, const long args[], int argcount, const char* intermed, char command,
                      void* user) {
        auto* self = static_cast<Impl*>(user);
        if (command == 'q' && leader && std::string_view(leader) == ">" && !(intermed && *intermed)) {
            self->answers += self->opt.name_reply;
            return 1;
        }
        if (command != 't' || (leader && *leader) || (intermed && *intermed) || argcount < 1 || CSI_ARG(args[0]) != 8)
            return 0;
        // A missing argument becomes 0, which set_size treats as keeping the current value.
        auto arg = [&](int i) { return i < argcount && !CSI_ARG_IS_MISSING(args[i]) ? int(CSI_ARG(args[i])) : 0; };
        // The request is recorded as sent, before any clamp, even when window_ops is off.
        self->size_requests.emplace_back(arg(1), arg(2));
        int rows = arg(1);
        // For example, with max_rows 40 a request for 50 rows resizes to 40, while size_requests
        // still holds 50.
        if (self->opt.max_rows > 0 && rows > self->opt.max_rows) rows = self->opt.max_rows;
        if (self->opt.window_ops) self->pending_resize = std::pair{rows, arg(2)};
        return 1;
    }
    // Collects the emulator's replies, such as a cursor position report, to be written to the
    // program by write_answers.
    static void on_output(const char* s, size_t len, void* user) { static_cast<Impl*>(user)->answers.append(s, len); }

    void make_emulator() {
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, opt.utf8 ? 1 : 0);
        vterm_output_set_callback(vt, &Impl::on_output, this);
        screen = vterm_obtain_screen(vt);
        // The callback tables are the same for every session and are built once; the this pointer
        // passed with them tells the sessions apart.
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks cb{};
            cb.settermprop = &Impl::on_settermprop;
            cb.bell = &Impl::on_bell;
            cb.sb_pushline = &Impl::on_pushline;
            return cb;
        }();
        vterm_screen_set_callbacks(screen, &callbacks, this);
        static const VTermParserCallbacks fallbacks = [] {
            VTermParserCallbacks cb{};
            cb.csi = &Impl::on_csi;
            return cb;
        }();
        vterm_screen_set_unrecognised_fallbacks(screen, &fallbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }

    // A zero or negative size keeps the current one. The kernel's window size is also set, so the
    // program sees the change through its terminal.
    void set_size(int r, int c) {
        if (r <= 0) r = rows;
        if (c <= 0) c = cols;
        rows = r;
        cols = c;
        vterm_set_size(vt, rows, cols);
        if (master) {
            winsize ws{};
            ws.ws_row = static_cast<unsigned short>(rows);
            ws.ws_col = static_cast<unsigned short>(cols);
            ::ioctl(master.get(), TIOCSWINSZ, &ws);
        }
    }

    // The index just past the first complete window-size request in b, or npos.
    static std::size_t window_op_end(std::string_view b) {
        for (std::size_t i = b.find("\x1b[8"); i != std::string_view::npos; i = b.find("\x1b[8", i + 1)) {
            std::size_t j = i + 2;
            while (j < b.size() && b[j] >= 0x30 && b[j] <= 0x3F) ++j; // parameter bytes
            if (j < b.size() && b[j] == 't') return j + 1;
        }
        return std::string_view::npos;
    }

    // Feeds the emulator, cutting the input after each size request so that
    // what follows it is drawn at the new size.
    void feed(std::string_view bytes) {
        // With the example above, the first 11 bytes go in, the pending resize is applied, and
        // "low" is then drawn at the new size.
        while (!bytes.empty()) {
            std::size_t cut = std::min(window_op_end(bytes), bytes.size());
            vterm_input_write(vt, bytes.data(), cut);
            bytes.remove_prefix(cut);
            if (pending_resize) {
                auto [r, c] = *pending_resize;
                pending_resize.reset();
                set_size(r, c);
            }
        }
        // Answers are written once the whole chunk is in, so a reply the chunk provoked goes back
        // in the same call.
        write_answers();
    }

    void write_answers() {
        // Each replacement with a delay sets late_due from now, so the latest one decides when all
        // held replies are sent.
        if (opt.attributes_reply) {
            // libvterm's own device attributes answer, replaced as the test asks.
            static constexpr std::string_view own = "\x1b[?1;2c";
            for (auto at = answers.find(own); at != std::string::npos; at = answers.find(own, at)) {
                answers.erase(at, own.size());
                if (opt.attributes_delay.count() > 0) {
                    late_answers += *opt.attributes_reply;
                    late_due = Clock::now() + opt.attributes_delay;
                } else {
                    answers.insert(at, *opt.attributes_reply);
                    at += opt.attributes_reply->size();
                }
            }
        }
        if (!late_answers.empty() && Clock::now() >= late_due) {
            answers += late_answers;
            late_answers.clear();
        }
        if (answers.empty() || !master) return;
        // answers is emptied before write_all, because write_all can reach read_some and feed,
        // which call back here and would otherwise send the same bytes again.
        std::string a = std::move(answers);
        answers.clear();
        write_all(a);
    }

    // ---- pty ----
    void write_all(std::string_view bytes) {
        auto deadline = Clock::now() + opt.timeout;
        while (!bytes.empty() && master) {
            ssize_t n = ::write(master.get(), bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return; // the program is gone; keys go nowhere
            if (Clock::now() > deadline) throw std::runtime_error("ptyharness: the program does not read its input");
            read_some(milliseconds(10));
        }
    }

    // Writes what the pipe will take. On EAGAIN it returns with the pipe open, for the next call
    // to continue. Once everything is written, or the reader is gone, it closes the write end so
    // the program reads EOF. With empty data, that happens on the first call.
    void feed_stdin() {
        if (!stdin_pipe) return;
        while (stdin_written < stdin_pending.size()) {
            ssize_t n =
                ::write(stdin_pipe.get(), stdin_pending.data() + stdin_written, stdin_pending.size() - stdin_written);
            if (n > 0)
                stdin_written += std::size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && errno == EAGAIN)
                return;
            else
                break; // reader gone
        }
        stdin_pipe.reset();
    }

    // Waits up to `wait` for output and reads what is ready.
    std::size_t read_some(milliseconds wait) {
        feed_stdin();
        // Late replies due sooner than wait shorten it. For example, replies due in 30 ms cut a
        // 100 ms wait to 30 ms.
        if (!late_answers.empty()) {
            write_answers();
            if (!late_answers.empty()) wait = std::min(wait, std::chrono::ceil<milliseconds>(late_due - Clock::now()));
        }
        // poll ignores entries whose descriptor is negative.
        pollfd p[2] = {{master ? master.get() : -1, POLLIN, 0}, {stdin_pipe ? stdin_pipe.get() : -1, POLLOUT, 0}};
        int r = ::poll(p, 2, int(wait.count())); // with neither, just sleeps
        feed_stdin();
        if (r <= 0 || !master) return 0;
        std::size_t total = 0;
        char buf[65536];
        // Reads until EAGAIN, so one call takes in everything that is ready.
        for (;;) {
            ssize_t n = ::read(master.get(), buf, sizeof buf);
            if (n > 0) {
                output.append(buf, std::size_t(n));
                feed(std::string_view(buf, std::size_t(n)));
                total += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break; // EAGAIN, or EIO after a hang-up
        }
        return total;
    }

    // Blocks only when block is set. Once a status is stored, it returns true without calling
    // wait4 again.
    bool reap(bool block) {
        if (status) return true;
        int ws = 0;
        rusage ru{};
        pid_t r = ::wait4(pid, &ws, block ? 0 : WNOHANG, &ru);
        if (r != pid) return false;
        status = status_from(ws, ru);
        // Whatever the program wrote last is still in the pty.
        while (read_some(milliseconds(0)) > 0) {
        }
        stdin_pipe.reset();
        return true;
    }

    milliseconds bound(std::optional<milliseconds> t) const { return t ? *t : opt.timeout; }
};

// The size is checked before anything is opened. The emulator and the kernel start at the same
// rows and cols.
PtySession::PtySession(const Options& o) : impl_(std::make_unique<Impl>(o)) {
    Impl& m = *impl_;
    ignore_sigpipe();
    if (o.rows < 1 || o.cols < 1) throw std::invalid_argument("ptyharness: bad terminal size");
    m.rows = o.rows;
    m.cols = o.cols;
    m.make_emulator();

    int mfd = -1, sfd = -1;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(o.rows);
    ws.ws_col = static_cast<unsigned short>(o.cols);
    if (::openpty(&mfd, &sfd, nullptr, nullptr, &ws) < 0) fail("ptyharness: openpty");
    m.master = Fd(mfd);
    m.slave = Fd(sfd);
    // The master is non-blocking for the read and write loops. Both ends are close-on-exec, so
    // neither leaks into a program started later.
    set_flags(mfd, O_NONBLOCK, FD_CLOEXEC);
    set_flags(sfd, 0, FD_CLOEXEC);
    m.slave_name = ::ptsname(mfd) ? ::ptsname(mfd) : "";

    termios t{};
    ::tcgetattr(sfd, &t);
    // IUTF8 follows opt.utf8, so kernel line editing erases a multibyte character whole only in
    // UTF-8 sessions.
    if (o.utf8)
        t.c_iflag |= IUTF8;
    else
        t.c_iflag &= ~tcflag_t(IUTF8);
    ::tcsetattr(sfd, TCSANOW, &t);
    ::tcgetattr(sfd, &m.initial);

    Fd stdin_read;
    if (o.stdin_data) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) < 0) fail("ptyharness: pipe");
        stdin_read = Fd(p[0]);
        m.stdin_pipe = Fd(p[1]);
        // Only the parent's write end is non-blocking; the program's read end keeps blocking
        // reads.
        set_flags(p[1], O_NONBLOCK, 0);
        m.stdin_pending = *o.stdin_data;
    }

    // Close-on-exec makes a successful execve close the write end, so the parent reads EOF. A
    // failure writes 8 bytes before _exit.
    int errp[2];
    if (::pipe2(errp, O_CLOEXEC) < 0) fail("ptyharness: pipe");
    Fd err_read(errp[0]), err_write(errp[1]);

    // Built before fork; the child only passes the pointers to execve.
    ExecArgs exec(o.program, o.args, child_environment(o));
    const char* cwd = o.cwd.empty() ? nullptr : o.cwd.c_str();
    const char* in_file = o.stdin_file.empty() ? nullptr : o.stdin_file.c_str();
    const char* out_file = o.stdout_file.empty() ? nullptr : o.stdout_file.c_str();
    int in_pipe = stdin_read ? stdin_read.get() : -1;

    pid_t pid = ::fork();
    if (pid < 0) fail("ptyharness: fork");
    if (pid == 0) {
        int ef = err_write.get();
        child_reset_signals();
        // setsid has to come first, because TIOCSCTTY needs a session leader without a controlling
        // terminal.
        if (::setsid() < 0) child_fail(ef, 0);
        if (::ioctl(sfd, TIOCSCTTY, 0) < 0) child_fail(ef, 1);
        // The slave becomes 0, 1 and 2. A stdin pipe or file, or a stdout file, then replaces one
        // of them, while /dev/tty still opens the slave.
        if (::dup2(sfd, 0) < 0 || ::dup2(sfd, 1) < 0 || ::dup2(sfd, 2) < 0) child_fail(ef, 2);
        if (in_pipe >= 0 && ::dup2(in_pipe, 0) < 0) child_fail(ef, 2);
        if (in_file) {
            int fd = ::open(in_file, O_RDONLY);
            if (fd < 0 || ::dup2(fd, 0) < 0) child_fail(ef, 3);
            ::close(fd);
        }
        if (out_file) {
            int fd = ::open(out_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0) child_fail(ef, 4);
            ::close(fd);
        }
#ifdef CLOSE_RANGE_CLOEXEC
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); // no descriptor of the test leaks into the program
#endif
        if (cwd && ::chdir(cwd) < 0) child_fail(ef, 5);
        ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        child_fail(ef, 6);
    }
    m.pid = pid;
    // The parent's own copy of the write end has to go, or the read below would never see EOF.
    err_write.reset();
    // Leaves the program holding the only read end of the stdin pipe.
    stdin_read.reset();
    int e[2];
    ssize_t n;
    do {
        n = ::read(err_read.get(), e, sizeof e);
    } while (n < 0 && errno == EINTR);
    // A full 8 bytes means the child failed before exec and has exited with 127. It is reaped so
    // no zombie remains, and its errno is restored for fail. A read of 0 means exec succeeded.
    if (n == sizeof e) {
        m.reap(true);
        errno = e[0];
        fail("ptyharness: " + std::string(child_steps[e[1]]) + " " + o.program);
    }
}

PtySession::~PtySession() = default;

pid_t PtySession::pid() const { return impl_->pid; }
int PtySession::rows() const { return impl_->rows; }
int PtySession::cols() const { return impl_->cols; }
const std::string& PtySession::slave_name() const { return impl_->slave_name; }

void PtySession::send(std::string_view bytes) { impl_->write_all(bytes); }

// The gap comes only between parts, not after the last one.
void PtySession::send_keys(const std::vector<std::string>& keys, milliseconds gap) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) pause(gap);
        send(keys[i]);
    }
}

// Reads all through the pause so output and replies keep flowing. The added 1 ms keeps a remainder
// rounded down to 0 from turning into a busy loop.
void PtySession::pause(milliseconds ms) {
    auto end = Clock::now() + ms;
    for (auto now = Clock::now(); now < end; now = Clock::now())
        impl_->read_some(std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1));
}

std::size_t PtySession::pump(milliseconds wait) { return impl_->read_some(wait); }

// Checks pred after a non-blocking read, then waits up to 10 ms for more. Once the program has
// ended and been drained, one last check decides. The default bound is opt.timeout.
bool PtySession::wait_until(const std::function<bool()>& pred, std::optional<milliseconds> timeout) {
    auto end = Clock::now() + impl_->bound(timeout);
    for (;;) {
        impl_->read_some(milliseconds(0));
        if (pred()) return true;
        if (Clock::now() >= end) return false;
        impl_->read_some(milliseconds(10));
        if (impl_->reap(false)) // ended and drained: nothing will change any more
            return pred();
    }
}

bool PtySession::wait_for_text(std::string_view text, std::optional<milliseconds> timeout) {
    return wait_until(
        [&] {
            for (int r = 1; r <= rows(); ++r)
                if (row_text(r).find(text) != std::string::npos) return true;
            return false;
        },
        timeout);
}

// A row outside the screen never matches.
bool PtySession::wait_for_text(int row, std::string_view text, std::optional<milliseconds> timeout) {
    return wait_until([&] { return row >= 1 && row <= rows() && row_text(row).find(text) != std::string::npos; },
                      timeout);
}

// Returns true once no bytes have arrived for quiet. Each arrival restarts the count: with quiet
// 50 ms and output at 30 ms, it returns at 80 ms at the earliest.
bool PtySession::wait_quiet(milliseconds quiet, std::optional<milliseconds> timeout) {
    auto end = Clock::now() + impl_->bound(timeout);
    auto last = Clock::now();
    for (;;) {
        auto now = Clock::now();
        if (now - last >= quiet) return true;
        if (now >= end) return false;
        auto left = std::min(quiet - std::chrono::duration_cast<milliseconds>(now - last),
                             std::chrono::duration_cast<milliseconds>(end - now));
        if (impl_->read_some(std::max(left, milliseconds(1))) > 0) last = Clock::now();
    }
}

std::optional<ExitStatus> PtySession::wait_exit(std::optional<milliseconds> timeout) {
    auto end = Clock::now() + impl_->bound(timeout);
    while (!impl_->reap(false)) {
        if (Clock::now() >= end) return std::nullopt;
        impl_->read_some(milliseconds(5));
    }
    return impl_->status;
}

// Reaps as a side effect, so a later wait_exit finds the status already stored.
bool PtySession::running() { return !impl_->reap(false); }

void PtySession::signal(int sig) {
    // No signal is sent once the program has been reaped, since its pid may belong to another
    // process by then.
    if (!impl_->reap(false)) ::kill(impl_->pid, sig);
}

void PtySession::hang_up() {
    // Output already in the pty is read before the master closes. After that, reads and writes
    // skip the pty.
    impl_->read_some(milliseconds(0));
    impl_->master.reset();
}

Cell PtySession::cell(int row, int col) const {
    Cell out;
    // A position outside the screen gives a default Cell.
    if (row < 1 || row > impl_->rows || col < 1 || col > impl_->cols) return out;
    VTermScreenCell c{};
    vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, col - 1}, &c);
    // The right half of a wide glyph comes back as ch 0. Combining marks are collected only for a
    // cell with a base character.
    out.ch = c.chars[0] == 0xFFFFFFFFu ? 0 : char32_t(c.chars[0]);
    for (int k = 1; out.ch && k < VTERM_MAX_CHARS_PER_CELL && c.chars[k]; ++k) out.marks += char32_t(c.chars[k]);
    out.width = c.width;
    out.bold = c.attrs.bold;
    out.blink = c.attrs.blink;
    out.reverse = c.attrs.reverse;
    out.underline = c.attrs.underline != 0;
    out.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
    out.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    // Index fields are filled only for explicitly indexed colours, not for the defaults. Every
    // colour is also converted to RGB through the screen's palette.
    if (VTERM_COLOR_IS_INDEXED(&c.fg) && !out.fg_default) out.fg_index = c.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&c.bg) && !out.bg_default) out.bg_index = c.bg.indexed.idx;
    VTermColor fg = c.fg, bg = c.bg;
    vterm_screen_convert_color_to_rgb(impl_->screen, &fg);
    vterm_screen_convert_color_to_rgb(impl_->screen, &bg);
    out.fg = Rgb{fg.rgb.red, fg.rgb.green, fg.rgb.blue};
    out.bg = Rgb{bg.rgb.red, bg.rgb.green, bg.rgb.blue};
    return out;
}

// Blank cells become spaces and trailing spaces are kept. A wide glyph contributes once, with its
// combining marks after it.
std::string PtySession::row_text(int row) const {
    std::string s;
    for (int c = 1; c <= impl_->cols; ++c) {
        VTermScreenCell vc{};
        vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, c - 1}, &vc);
        if (vc.chars[0] == 0xFFFFFFFFu) continue; // right half of a wide glyph
        encode_utf8(s, vc.chars[0] ? char32_t(vc.chars[0]) : U' ');
        for (int k = 1; vc.chars[0] && k < VTERM_MAX_CHARS_PER_CELL && vc.chars[k]; ++k)
            encode_utf8(s, char32_t(vc.chars[k]));
    }
    return s;
}

std::vector<std::string> PtySession::screen_lines() const {
    std::vector<std::string> lines;
    for (int r = 1; r <= impl_->rows; ++r) {
        std::string s = row_text(r);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        lines.push_back(std::move(s));
    }
    return lines;
}

std::string PtySession::dump() const {
    std::ostringstream os;
    // Rows are numbered from 1 in a two-wide field, followed by '|'.
    os << "screen " << impl_->rows << "x" << impl_->cols << ", cursor " << cursor().row << "," << cursor().col
       << (impl_->status ? ", " + impl_->status->describe() : std::string(", running")) << "\n";
    auto lines = screen_lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        char num[24];
        std::snprintf(num, sizeof num, "%2zu|", i + 1);
        os << num << lines[i] << "\n";
    }
    return os.str();
}

Pos PtySession::cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &p);
    // libvterm counts from 0; the harness counts from 1.
    return Pos{p.row + 1, p.col + 1};
}

bool PtySession::cursor_visible() const { return impl_->cursor_visible; }
bool PtySession::alt_screen() const { return impl_->alt_screen; }
int PtySession::bells() const { return impl_->bells; }
const std::vector<std::string>& PtySession::scrollback() const { return impl_->scrollback; }

void PtySession::inject(std::string_view bytes) {
    // Bytes go to the emulator only, not into output(). Replies already pending are set aside
    // during the feed and restored afterwards.
    std::string saved = std::move(impl_->answers);
    impl_->feed(bytes);
    impl_->answers = std::move(saved);
}

void PtySession::resize(int rows, int cols) { impl_->set_size(rows, cols); }

const std::vector<std::pair<int, int>>& PtySession::size_requests() const { return impl_->size_requests; }

const std::string& PtySession::output() const { return impl_->output; }

termios PtySession::modes() const {
    termios t{};
    // Read from the slave the parent keeps open, so it shows whatever modes the program has set.
    if (::tcgetattr(impl_->slave.get(), &t) < 0) fail("ptyharness: tcgetattr " + impl_->slave_name);
    return t;
}

const termios& PtySession::initial_modes() const { return impl_->initial; }

// ---- terminal modes ----

std::string describe_modes(const termios& t) {
    std::ostringstream os;
    os << std::hex << t.c_iflag << ":" << t.c_oflag << ":" << t.c_cflag << ":" << t.c_lflag;
    for (int i = 0; i < NCCS; ++i) os << ":" << unsigned(t.c_cc[i]);
    os << std::dec << " ispeed " << cfgetispeed(&t) << " ospeed " << cfgetospeed(&t);
    return os.str();
}

namespace {

struct FlagName {
    tcflag_t bit;
    const char* name;
};

// For example, if a has ICANON and ECHO and b has neither, the result is " cleared: ICANON ECHO".
// Only the listed names are checked.
std::string flag_changes(tcflag_t a, tcflag_t b, std::initializer_list<FlagName> names) {
    std::string set, cleared;
    for (auto& f : names) {
        if ((a & f.bit) && !(b & f.bit)) cleared += std::string(" ") + f.name;
        if (!(a & f.bit) && (b & f.bit)) set += std::string(" ") + f.name;
    }
    std::string s;
    if (!cleared.empty()) s += " cleared:" + cleared;
    if (!set.empty()) s += " set:" + set;
    return s;
}

} // namespace

// Returns an empty string when the modes match. A changed word is shown in hex even when none of
// its named bits differ.
std::string modes_difference(const termios& a, const termios& b) {
    std::ostringstream os;
    auto field = [&](const char* name, tcflag_t x, tcflag_t y, std::initializer_list<FlagName> names) {
        if (x != y) os << name << ": " << std::hex << x << " -> " << y << std::dec << flag_changes(x, y, names) << "\n";
    };
    field("c_iflag", a.c_iflag, b.c_iflag,
          {{BRKINT, "BRKINT"},
           {ICRNL, "ICRNL"},
           {IGNBRK, "IGNBRK"},
           {IGNCR, "IGNCR"},
           {INLCR, "INLCR"},
           {INPCK, "INPCK"},
           {ISTRIP, "ISTRIP"},
           {IXON, "IXON"},
           {IXOFF, "IXOFF"},
           {IXANY, "IXANY"},
           {IMAXBEL, "IMAXBEL"},
           {IUTF8, "IUTF8"},
           {PARMRK, "PARMRK"}});
    field("c_oflag", a.c_oflag, b.c_oflag, {{OPOST, "OPOST"}, {ONLCR, "ONLCR"}, {OCRNL, "OCRNL"}});
    field("c_cflag", a.c_cflag, b.c_cflag, {{CS8, "CS8"}, {CREAD, "CREAD"}, {PARENB, "PARENB"}, {HUPCL, "HUPCL"}});
    field("c_lflag", a.c_lflag, b.c_lflag,
          {{ISIG, "ISIG"},
           {ICANON, "ICANON"},
           {ECHO, "ECHO"},
           {ECHOE, "ECHOE"},
           {ECHOK, "ECHOK"},
           {ECHONL, "ECHONL"},
           {ECHOCTL, "ECHOCTL"},
           {ECHOKE, "ECHOKE"},
           {IEXTEN, "IEXTEN"},
           {NOFLSH, "NOFLSH"},
           {TOSTOP, "TOSTOP"}});
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i])
            os << "c_cc[" << i << "]: " << unsigned(a.c_cc[i]) << " -> " << unsigned(b.c_cc[i]) << "\n";
    if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) os << "speed changed\n";
    return os.str();
}

// ---- no terminal ----

DetachedResult run_without_terminal(const std::string& program, const std::vector<std::string>& args,
                                    const std::string& stdin_data, milliseconds timeout) {
    // setsid without TIOCSCTTY leaves the program with no controlling terminal. The environment is
    // built from default Options.
    DetachedResult res;
    ignore_sigpipe();
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) < 0 || ::pipe2(out, O_CLOEXEC) < 0 || ::pipe2(err, O_CLOEXEC) < 0)
        fail("ptyharness: pipe");
    Fd in_r(in[0]), in_w(in[1]), out_r(out[0]), out_w(out[1]), err_r(err[0]), err_w(err[1]);
    Options o;
    ExecArgs exec(program, args, child_environment(o));
    pid_t pid = ::fork();
    if (pid < 0) fail("ptyharness: fork");
    if (pid == 0) {
        child_reset_signals();
        ::setsid();
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    in_r.reset();
    out_w.reset();
    err_w.reset();
    set_flags(in_w.get(), O_NONBLOCK, 0);
    std::size_t written = 0;
    // With no data, the write end closes at once and the program reads EOF straight away.
    if (stdin_data.empty()) in_w.reset();

    auto end = Clock::now() + timeout;
    // Runs until both output pipes reach EOF or the timeout passes. After a kill, the blocking
    // wait4 below collects the status.
    while (out_r || err_r) {
        auto now = Clock::now();
        if (now >= end) {
            res.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p[3] = {{out_r ? out_r.get() : -1, POLLIN, 0},
                       {err_r ? err_r.get() : -1, POLLIN, 0},
                       {in_w ? in_w.get() : -1, POLLOUT, 0}};
        ::poll(p, 3, int(std::chrono::duration_cast<milliseconds>(end - now).count()) + 1);
        char buf[4096];
        for (auto [i, fd, str] : {std::tuple{0, &out_r, &res.out}, std::tuple{1, &err_r, &res.err}}) {
            // POLLHUP and POLLERR also lead to a read, so an EOF is seen and the descriptor
            // closed.
            if (!*fd || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fd->get(), buf, sizeof buf);
            if (n > 0)
                str->append(buf, std::size_t(n));
            else if (n == 0 || errno != EINTR)
                fd->reset();
        }
        if (in_w && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in_w.get(), stdin_data.data() + written, stdin_data.size() - written);
            if (n > 0) written += std::size_t(n);
            // The write end closes once all data is written, or on a hard error, so the program
            // sees EOF.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == stdin_data.size()) in_w.reset();
        }
    }
    int ws = 0;
    rusage ru{};
    ::wait4(pid, &ws, 0, &ru);
    res.status = status_from(ws, ru);
    return res;
}

} // namespace ptyharness
