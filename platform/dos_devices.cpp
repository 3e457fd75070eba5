// DOS device names and opening files, devices and the print spooler.
//
// Names reach open(2) exactly as given: no shell ever sees one, so blanks,
// semicolons or "$(...)" in a name are just bytes of a file name.
#include "dos_devices.h"
#include "tty.h"

#include "console_control.h"
#include "dos_process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dos {

namespace {

struct DeviceName {
    std::string_view name;
    Device device;
};

constexpr std::array<DeviceName, 11> device_names{{
    {"con", Device::con},
    {"nul", Device::nul},
    {"prn", Device::prn},
    {"lpt1", Device::lpt1},
    {"lpt2", Device::lpt2},
    {"lpt3", Device::lpt3},
    {"com1", Device::com1},
    {"com2", Device::com2},
    {"com3", Device::com3},
    {"com4", Device::com4},
    {"aux", Device::com1},
}};

bool same_letters(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

int retry_open(const char* path, int flags, mode_t perm = 0666) {
    int fd;
    do fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, perm);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Moves fd onto the standard descriptor std_fd (when there is one) and returns
// the descriptor the stream should use.
int adopt(int fd, int std_fd) {
    if (std_fd < 0) return fd;
    if (fd == std_fd) {
        ::fcntl(fd, F_SETFD, 0); // inherited by programs started later
        return fd;
    }
    if (::dup2(fd, std_fd) < 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    ::close(fd);
    return std_fd;
}

std::optional<Binding> open_file(const char* name, Mode m) {
    // The open itself never waits: a FIFO with no reader fails at once for
    // writing, one with no writer opens for reading, a serial line opens
    // without a carrier. The descriptor then blocks as usual, and the stream
    // waits for it with the keyboard watched.
    int fd = open_without_waiting(name, m.read ? O_RDONLY : O_WRONLY | O_CREAT | (m.append ? O_APPEND : O_TRUNC));
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (m.read && ::fstat(fd, &st) == 0) {
        // A directory is no file to read, as on DOS; nor is a file whose
        // first byte cannot be read (/proc/self/mem).
        char byte;
        int e = S_ISDIR(st.st_mode) ? EISDIR : 0;
        if (S_ISREG(st.st_mode) && ::pread(fd, &byte, 1, 0) < 0) e = errno;
        if (e != 0) {
            ::close(fd);
            errno = e;
            return std::nullopt;
        }
    }
    return Binding{Sink::fd, fd, -1};
}

// Printer and serial devices: opened without waiting for a carrier or an
// online printer, then switched back to blocking writes.
std::optional<Binding> open_device(const char* path, Mode m) {
    int fd = open_without_waiting(path, m.read ? O_RDONLY : O_WRONLY);
    if (fd < 0) return std::nullopt;
    return Binding{Sink::fd, fd, -1};
}

// CON: the keyboard reads from the controlling terminal (nothing to read when
// there is none); the screen is the console's teletype output, and a standard
// descriptor bound to CON is moved onto the terminal for programs started later.
std::optional<Binding> open_console(Mode m, int std_fd) {
    int fd = con::open_controlling_terminal(m.read ? O_RDONLY : O_WRONLY);
    if (m.read) {
        if (fd < 0) return Binding{Sink::empty, -1, -1};
        return Binding{Sink::fd, fd, -1};
    }
    if (fd >= 0 && std_fd < 0) {
        ::close(fd);
        fd = -1;
    }
    return Binding{Sink::console, fd, -1};
}

} // namespace

int open_without_waiting(const char* path, int flags, mode_t perm) {
    const int fd = retry_open(path, flags | O_NONBLOCK, perm);
    if (fd < 0) return fd;
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

Device device_of(std::string_view name) {
    if (!name.empty() && name.back() == ':') name.remove_suffix(1);
    for (const auto& d : device_names)
        if (same_letters(name, d.name)) return d.device;
    return Device::none;
}

const char* device_path(Device d) {
    switch (d) {
    case Device::nul: return "/dev/null";
    case Device::lpt1: return "/dev/lp0";
    case Device::lpt2: return "/dev/lp1";
    case Device::lpt3: return "/dev/lp2";
    case Device::com1: return "/dev/ttyS0";
    case Device::com2: return "/dev/ttyS1";
    case Device::com3: return "/dev/ttyS2";
    case Device::com4: return "/dev/ttyS3";
    default: return nullptr;
    }
}

std::optional<Mode> parse_mode(const char* mode) {
    Mode m;
    if (!mode || !*mode) {
        errno = EINVAL;
        return std::nullopt;
    }
    switch (mode[0]) {
    case 'r': m.read = true; break;
    case 'w': break;
    case 'a': m.append = true; break;
    default: errno = EINVAL; return std::nullopt;
    }
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == 't')
            m.text = true;
        else if (*p == 'b')
            m.text = false;
        else {
            errno = EINVAL; // update modes ('+') are not used by the programs
            return std::nullopt;
        }
    }
    return m;
}

std::optional<Binding> open_target(const char* name, Mode m, int std_fd) {
    if (!name) {
        errno = EFAULT;
        return std::nullopt;
    }
    Device d = device_of(name);
    std::optional<Binding> b;
    switch (d) {
    case Device::none: b = open_file(name, m); break;
    case Device::con: b = open_console(m, std_fd); break;
    case Device::prn:
        if (m.read) {
            errno = EACCES; // the printer cannot be read
            return std::nullopt;
        }
        // The job starts with the first byte written, so that a print of
        // nothing is no job; a spooler that cannot be found fails the open.
        if (find_program("lp").empty()) return std::nullopt;
        b = Binding{Sink::printer, -1, -1};
        break;
    default: b = open_device(device_path(d), m); break;
    }
    if (!b) return std::nullopt;
    if (b->fd >= 0) {
        b->fd = adopt(b->fd, std_fd);
        if (b->fd < 0) return std::nullopt;
    }
    return b;
}

void park_std_fd(int fd) {
    int null = retry_open("/dev/null", O_RDWR);
    if (null < 0) {
        ::close(fd); // no /dev/null: at least let go of what it held
        return;
    }
    if (null != fd) {
        ::dup2(null, fd);
        ::close(null);
    } else {
        ::fcntl(fd, F_SETFD, 0);
    }
}

namespace {

// Waits for the child pid to end; true when it exited with 0.
bool reap(pid_t pid) {
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid, &st, 0);
    while (r < 0 && errno == EINTR);
    return r == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

} // namespace

std::optional<Binding> start_spooler() {
    int data[2];
    int status[2];
    if (::pipe2(data, O_CLOEXEC) < 0) return std::nullopt;
    if (::pipe2(status, O_CLOEXEC) < 0) {
        int e = errno;
        ::close(data[0]);
        ::close(data[1]);
        errno = e;
        return std::nullopt;
    }
    int null = retry_open("/dev/null", O_WRONLY);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The spooler reads the job from the pipe; what it says (a job number,
        // a complaint) must not land on the viewer's screen.
        ::dup2(data[0], 0);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        char lp[] = "lp";
        char* argv[] = {lp, nullptr};
        exec_along_path(lp, argv);
        int e = errno;
        [[maybe_unused]] ssize_t n = ::write(status[1], &e, sizeof e);
        ::_exit(127);
    }
    int fork_errno = errno;
    if (null >= 0) ::close(null);
    ::close(data[0]);
    ::close(status[1]);
    if (pid < 0) {
        ::close(data[1]);
        ::close(status[0]);
        errno = fork_errno;
        return std::nullopt;
    }
    int exec_errno = 0;
    ssize_t got;
    do got = ::read(status[0], &exec_errno, sizeof exec_errno);
    while (got < 0 && errno == EINTR);
    ::close(status[0]);
    if (got > 0) {
        ::close(data[1]);
        reap(pid); // it never ran: there is nothing to wait for
        errno = exec_errno ? exec_errno : ENOENT;
        return std::nullopt;
    }
    return Binding{Sink::fd, data[1], pid};
}

bool finish_spooler(pid_t pid, bool& cancel) {
    // The spooler may take its time over a job (a slow print server): Esc
    // ends that wait and the job with it.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (!cancel && pidfd >= 0 && !con::wait_ready(pidfd, POLLIN, "\x1b")) cancel = true;
    if (cancel) {
        ::kill(pid, SIGTERM);
        pollfd p{pidfd, POLLIN, 0};
        if (pidfd >= 0 && ::poll(&p, 1, 2000) == 0) ::kill(pid, SIGKILL); // it would not end
    }
    if (pidfd >= 0) ::close(pidfd);
    return reap(pid) && !cancel;
}

} // namespace dos
