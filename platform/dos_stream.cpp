// DOS streams: buffering, the text-mode rules, the standard streams and the
// stream calls of dos.h.
#include "dos.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "console_control.h"
#include "dos_devices.h"

namespace dos {

namespace {

// Large blocks: the text loader reads files of tens of megabytes through a
// stream, and a block costs one read(2) and two memchr scans.
constexpr std::size_t block_size = 64 * 1024;
// Push-back room in front of every read block, so that ungetc works right
// after a refill.
constexpr std::size_t reserve = 64;

constexpr char ctrl_z = 0x1A;

constinit Stream in_stream{Binding{Sink::fd, 0, -1, true}, Mode{true, false, true}, 0};
constinit Stream out_stream{Binding{Sink::fd, 1, -1, true}, Mode{false, false, true}, 1};
constinit Stream prn_stream{Binding{Sink::printer, -1, -1, false}, Mode{false, false, true}, -1};

std::vector<std::unique_ptr<Stream>>& opened() {
    static std::vector<std::unique_ptr<Stream>> streams;
    return streams;
}

// Blocks SIGPIPE and SIGXFSZ while a write runs, so that a closed pipe or a
// file size limit fails the write (EPIPE, EFBIG) instead of ending the
// program, as DOS reported such errors; a signal the write raised is taken
// back before the mask is restored.
class QuietWriteSignals {
public:
    QuietWriteSignals() {
        sigemptyset(&quiet_);
        sigaddset(&quiet_, SIGPIPE);
        sigaddset(&quiet_, SIGXFSZ);
        ::sigprocmask(SIG_BLOCK, &quiet_, &old_);
    }
    ~QuietWriteSignals() {
        sigset_t pending;
        sigpending(&pending);
        for (int sig : {SIGPIPE, SIGXFSZ}) {
            if (sigismember(&pending, sig) && !sigismember(&old_, sig)) {
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, sig);
                timespec zero{0, 0};
                ::sigtimedwait(&one, nullptr, &zero);
            }
        }
        ::sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    QuietWriteSignals(const QuietWriteSignals&) = delete;
    QuietWriteSignals& operator=(const QuietWriteSignals&) = delete;

private:
    sigset_t quiet_;
    sigset_t old_;
};

// Whether fd is ready for events now.
bool ready_now(int fd, short events) {
    pollfd pfd{fd, events, 0};
    int r;
    do r = ::poll(&pfd, 1, 0);
    while (r < 0 && errno == EINTR);
    return r != 0; // an error shows at the read or write itself
}

// Keys that stop a wait: Ctrl-C or Esc stop a read, Esc a write.
constexpr std::string_view read_stops = "\x03\x1b";
constexpr std::string_view write_stops = "\x1b";

// Puts a descriptor this layer opened itself into non-blocking mode for one
// write, so that a reader that stops reading (a FIFO, a printer, the spooler)
// cannot hold the program inside write(): it waits for the descriptor with
// the keyboard watched instead. A descriptor the process was given is shared
// with others and is left as it is.
class NonBlocking {
public:
    NonBlocking(int fd, bool own) : fd_(fd) {
        if (own && (flags_ = ::fcntl(fd, F_GETFL)) >= 0 && !(flags_ & O_NONBLOCK))
            set_ = ::fcntl(fd, F_SETFL, flags_ | O_NONBLOCK) == 0;
    }
    ~NonBlocking() {
        if (set_) ::fcntl(fd_, F_SETFL, flags_);
    }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

private:
    int fd_;
    int flags_ = -1;
    bool set_ = false;
};

// Writes all n bytes; false when they could not be (stopped set when Esc
// ended a wait for room).
bool write_fd(const Binding& b, const char* p, std::size_t n, bool& stopped) {
    QuietWriteSignals quiet;
    NonBlocking nonblocking(b.fd, !b.inherited);
    while (n > 0) {
        ssize_t put = ::write(b.fd, p, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                if (!con::wait_ready(b.fd, POLLOUT, write_stops)) {
                    stopped = true;
                    errno = ECANCELED;
                    return false;
                }
                continue;
            }
            return false;
        }
        if (put == 0) {
            errno = EIO;
            return false;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// Reads what is there, waiting for it with the keyboard watched: 0 at the end
// of the input and when Ctrl-C or Esc ended the wait (stopped set), -1 on an
// error.
ssize_t read_fd(int fd, char* p, std::size_t n, bool& stopped) {
    for (;;) {
        if (!ready_now(fd, POLLIN) && !con::wait_ready(fd, POLLIN, read_stops)) {
            stopped = true;
            return 0;
        }
        ssize_t got = ::read(fd, p, n);
        if (got >= 0) return got;
        if (errno == EINTR || errno == EAGAIN) continue;
        return -1;
    }
}

// A buffer block, or null when memory is short (the stream then reports an
// error instead of ending the program).
std::unique_ptr<char[]> new_block(std::size_t n) { return std::unique_ptr<char[]>(new (std::nothrow) char[n]); }

} // namespace

Stream* const std_in = &in_stream;
Stream* const std_out = &out_stream;
Stream* const std_prn = &prn_stream;

// ------------------------------------------------------------------ Stream

Stream::~Stream() {
    // The standard streams outlive main; a descriptor still gets its bytes.
    // Console output is not flushed here: the console may be gone already.
    if (binding_.sink == Sink::fd && wlen_ > 0) flush();
}

bool Stream::readable() const noexcept { return mode_.read && binding_.sink != Sink::closed; }

bool Stream::writable() const noexcept {
    return !mode_.read && binding_.sink != Sink::closed && binding_.sink != Sink::empty;
}

void Stream::bind(Binding b, Mode m) noexcept {
    binding_ = b;
    mode_ = m;
    error_ = false;
    ended_ = false;
    stopped_ = false;
    probed_ = false;
    discard_ = false;
    safe_.reset();
    // The read block is taken now rather than at the first read, which may
    // wait for input: memory runs short, if at all, where the stream opens.
    if (m.read && !rbuf_) {
        rbuf_ = new_block(reserve + block_size);
        rbase_ = rbuf_.get();
    }
    rpos_ = rend_ = rbase_;
    wlen_ = 0;
    // Console output appears at once, in step with direct console drawing.
    unbuffered_ = b.sink == Sink::console;
}

void Stream::set_unbuffered(bool on) noexcept {
    flush();
    unbuffered_ = on;
}

// ---------------------------------------------------------------- reading

// Drops every CR of the block and cuts it at the first Ctrl-Z, after which
// nothing more is read. Returns the block's new length.
std::size_t Stream::text_rules(char* p, std::size_t n) noexcept {
    if (auto* z = static_cast<char*>(std::memchr(p, ctrl_z, n))) {
        n = static_cast<std::size_t>(z - p);
        ended_ = true;
    }
    char* end = p + n;
    char* out = static_cast<char*>(std::memchr(p, '\r', n));
    if (!out) return n;
    const char* in = out + 1;
    while (in < end) {
        auto* cr = static_cast<const char*>(std::memchr(in, '\r', static_cast<std::size_t>(end - in)));
        const char* stop = cr ? cr : end;
        std::size_t seg = static_cast<std::size_t>(stop - in);
        std::memmove(out, in, seg);
        out += seg;
        in = cr ? cr + 1 : end;
    }
    return static_cast<std::size_t>(out - p);
}

bool Stream::fill() noexcept {
    if (!readable()) {
        if (binding_.sink != Sink::closed) error_ = true; // reading a stream opened for writing
        return false;
    }
    if (!rbuf_) {
        rbuf_ = new_block(reserve + block_size);
        if (!rbuf_) {
            error_ = true;
            return false;
        }
        rbase_ = rbuf_.get();
    }
    char* data = rbase_ + reserve;
    rpos_ = rend_ = data;
    if (!probed_) {
        // The terminal the console reads keys from is read as typed lines.
        probed_ = true;
        if (binding_.sink == Sink::fd && ::isatty(binding_.fd) && con::is_keyboard(binding_.fd))
            binding_.sink = Sink::keyboard;
    }
    while (!ended_) {
        ssize_t got;
        if (binding_.sink == Sink::keyboard) {
            bool end = false;
            got = static_cast<ssize_t>(con::read_keyboard(data, block_size, end));
            ended_ = end;
        } else if (binding_.sink == Sink::fd) {
            got = read_fd(binding_.fd, data, block_size, stopped_);
            if (got <= 0) ended_ = true;
            if (got < 0) error_ = true;
        } else { // Sink::empty
            ended_ = true;
            break;
        }
        if (got <= 0) break;
        std::size_t n = static_cast<std::size_t>(got);
        if (mode_.text) n = text_rules(data, n);
        if (n > 0) {
            rend_ = data + n;
            return true;
        }
    }
    return false;
}

int Stream::getc_slow() noexcept {
    if (!fill()) return EOF;
    return static_cast<unsigned char>(*rpos_++);
}

int Stream::ungetc_slow(int c) noexcept {
    if (!mode_.read || binding_.sink == Sink::closed) return EOF;
    if (!rbuf_) {
        rbuf_ = new_block(reserve + block_size);
        if (!rbuf_) return EOF;
        rbase_ = rbuf_.get();
        rpos_ = rend_ = rbase_ + reserve;
    } else {
        // The reserve is used up by earlier push-backs: make room by moving the
        // unread bytes towards the end of the block, if there is space.
        std::size_t unread = static_cast<std::size_t>(rend_ - rpos_);
        std::size_t room = reserve + block_size - unread;
        if (room == 0) return EOF;
        std::size_t shift = std::min(room, reserve);
        std::memmove(rpos_ + shift, rpos_, unread);
        rpos_ += shift;
        rend_ += shift;
    }
    *--rpos_ = static_cast<char>(c);
    return c & 0xFF;
}

std::span<const char> Stream::buffered() noexcept {
    if (rpos_ == rend_ && !fill()) return {};
    return {rpos_, static_cast<std::size_t>(rend_ - rpos_)};
}

// ---------------------------------------------------------------- writing

bool Stream::deliver(const char* p, std::size_t n) noexcept {
    if (n == 0) return true;
    if (binding_.sink == Sink::printer) {
        auto b = start_spooler();
        if (!b) {
            error_ = true;
            return false;
        }
        binding_ = *b;
    }
    switch (binding_.sink) {
    case Sink::console: con::write_stream(std::string_view(p, n)); return true;
    case Sink::fd:
        if (write_fd(binding_, p, n, stopped_)) return true;
        break;
    default: break;
    }
    error_ = true;
    return false;
}

bool Stream::put(const char* p, std::size_t n) noexcept {
    if (!wbuf_) {
        wbuf_ = new_block(block_size);
        if (!wbuf_) {
            error_ = true;
            return false;
        }
    }
    while (n > 0) {
        if (wlen_ == 0 && n >= block_size) return deliver(p, n); // a large block goes out without copying
        std::size_t take = std::min(n, block_size - wlen_);
        std::memcpy(wbuf_.get() + wlen_, p, take);
        wlen_ += take;
        p += take;
        n -= take;
        if (wlen_ == block_size && flush() != 0) return false;
    }
    return true;
}

std::size_t Stream::write(const char* p, std::size_t n) noexcept {
    // Once bytes were lost, later writes fail too: a caller that checks each
    // write learns of the loss even when the bytes that failed were buffered.
    if (!writable() || error_) {
        error_ = true;
        return 0;
    }
    std::size_t done = 0;
    if (!mode_.text) {
        if (put(p, n)) done = n;
    } else {
        while (done < n) {
            const char* from = p + done;
            std::size_t left = n - done;
            auto* lf = static_cast<const char*>(std::memchr(from, '\n', left));
            std::size_t seg = lf ? static_cast<std::size_t>(lf - from) : left;
            if (!put(from, seg)) break;
            done += seg;
            if (lf) {
                if (!put("\r\n", 2)) break;
                ++done;
            }
        }
    }
    if (unbuffered_ && flush() != 0) return 0;
    return done;
}

int Stream::flush() noexcept {
    if (wlen_ == 0) return error_ && !mode_.read ? EOF : 0;
    std::size_t n = wlen_;
    wlen_ = 0;
    return deliver(wbuf_.get(), n) ? 0 : EOF;
}

int Stream::close() noexcept {
    if (binding_.sink == Sink::closed) return EOF;
    if (discard_ && safe_) wlen_ = 0; // nothing more to write where it is undone anyway
    bool failed = !mode_.read && (flush() != 0 || error_);
    if (safe_ && binding_.fd >= 0 && !finish_safe_write(*safe_, binding_.fd, !failed && !discard_)) failed = true;
    if (binding_.fd >= 0) {
        if (binding_.fd == std_fd_) {
            if (!binding_.inherited) park_std_fd(std_fd_);
        } else if (::close(binding_.fd) < 0 && errno != EINTR) {
            failed = true; // a network file system reports lost writes here
        }
    }
    if (binding_.spooler > 0) {
        const bool ended = stopped_ || discard_;
        bool cancel = ended;
        if (!finish_spooler(binding_.spooler, cancel)) failed = true;
        if (cancel && !ended) stopped_ = true; // Esc while the spooler took its time
    }
    binding_ = Binding{};
    safe_.reset();
    discard_ = false;
    rpos_ = rend_ = rbase_;
    wlen_ = 0;
    ended_ = true;
    return failed ? EOF : 0;
}

int flush_all() noexcept {
    int r = 0;
    for (Stream* s : {std_in, std_out, std_prn})
        if (s->flush() != 0) r = EOF;
    for (auto& s : opened())
        if (s->flush() != 0) r = EOF;
    return r;
}

void close_all() noexcept {
    for (auto& s : opened()) s->close();
    opened().clear();
    for (Stream* s : {std_prn, std_out, std_in})
        if (s->is_open()) s->close();
}

// ---------------------------------------------------------- stream calls

Stream* freopen(const char* name, const char* mode, Stream* s) {
    if (!s) return nullptr;
    if (s->is_open()) s->close(); // as DOS does, the old binding's fate is not reported
    auto m = parse_mode(mode);
    if (!m) return nullptr;
    auto b = open_target(name, *m, s->std_fd());
    if (!b) return nullptr;
    s->bind(*b, *m);
    return s;
}

Stream* keep_open(std::unique_ptr<Stream> s) {
    opened().push_back(std::move(s));
    return opened().back().get();
}

Stream* fopen(const char* name, const char* mode) {
    auto m = parse_mode(mode);
    if (!m) return nullptr;
    auto b = open_target(name, *m, -1);
    if (!b) return nullptr;
    auto s = std::make_unique<Stream>();
    s->bind(*b, *m);
    return keep_open(std::move(s));
}

int fclose(Stream* s) {
    if (!s) return EOF;
    int r = s->close();
    auto& list = opened();
    auto it = std::find_if(list.begin(), list.end(), [s](const auto& p) { return p.get() == s; });
    if (it != list.end()) list.erase(it);
    return r;
}

std::size_t fread(void* buf, std::size_t size, std::size_t n, Stream* s) {
    if (!s || size == 0 || n == 0) return 0;
    std::size_t want = size * n;
    std::size_t got = 0;
    auto* out = static_cast<char*>(buf);
    while (got < want) {
        auto ready = s->buffered();
        if (ready.empty()) break;
        std::size_t take = std::min(ready.size(), want - got);
        std::memcpy(out + got, ready.data(), take);
        s->consume(take);
        got += take;
    }
    return got / size;
}

std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, Stream* s) {
    if (!s || size == 0 || n == 0) return 0;
    return s->write(static_cast<const char*>(buf), size * n) / size;
}

int fputs(const char* str, Stream* s) {
    if (!s || !str) return EOF;
    std::size_t n = std::strlen(str);
    if (s->write(str, n) != n || s->error()) return EOF;
    return 0;
}

int fputc(int c, Stream* s) {
    if (!s) return EOF;
    char b = static_cast<char>(c);
    if (s->write(&b, 1) != 1 || s->error()) return EOF;
    return static_cast<unsigned char>(b);
}

int fflush(Stream* s) {
    if (!s) return flush_all();
    return s->flush();
}

int ferror(Stream* s) { return s && s->error() ? 1 : 0; }

int stopped(Stream* s) { return s && s->stopped() ? 1 : 0; }

void fdiscard(Stream* s) {
    if (!s) return;
    s->discard();
    fclose(s);
}

void setbuf(Stream* s, char* buf) {
    if (s) s->set_unbuffered(buf == nullptr);
}

std::span<const char> buffered(Stream* s) { return s ? s->buffered() : std::span<const char>{}; }

void consume(Stream* s, std::size_t n) { s->consume(n); }

int puts(const char* str) {
    if (fputs(str, std_out) == EOF || fputc('\n', std_out) == EOF) return EOF;
    return '\n';
}

int printf(const char* fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    const char* text = small;
    std::string large;
    if (static_cast<std::size_t>(n) >= sizeof small) {
        large.resize(static_cast<std::size_t>(n) + 1);
        va_start(ap, fmt);
        std::vsnprintf(large.data(), large.size(), fmt, ap);
        va_end(ap);
        text = large.data();
    }
    std::size_t len = static_cast<std::size_t>(n);
    if (std_out->write(text, len) != len || std_out->error()) return -1;
    return n;
}

int putchar(int c) { return fputc(c, std_out); }

int unlink(const char* name) {
    if (!name) {
        errno = EFAULT;
        return -1;
    }
    // A device is no file: removing "nul" must not delete a file of that name
    // that the device name shadowed.
    if (device_of(name) != Device::none) {
        errno = EACCES;
        return -1;
    }
    return ::unlink(name);
}

} // namespace dos
