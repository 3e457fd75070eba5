// The stream behind every dos:: stream call. Included by dos.h so that getc
// and ungetc compile to a pointer compare and a byte load; the programs use
// only the plain functions of dos.h.
//
// A stream is bound to one sink at a time (a descriptor, the console's teletype
// output, the print spooler) and is either read or written, never both. Reading
// fills a large block and applies the text-mode rules to the whole block with
// memchr; writing collects bytes in a large block and hands it to the sink.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>

namespace dos {

// Where a stream's bytes come from or go to.
enum class Sink : unsigned char {
    closed,   // nothing bound: reads end, writes fail
    fd,       // a file or device descriptor (or the pipe to the spooler)
    console,  // writes reach the console's teletype output (con::write_stream)
    empty,    // reads end at once (the keyboard when there is no terminal)
    printer,  // the print spooler, started on the first write
    keyboard, // reads are lines typed at the console (fd: the terminal)
};

struct Binding {
    Sink sink = Sink::closed;
    int fd = -1;        // for Sink::fd; for a std stream, its own descriptor
    pid_t spooler = -1; // the spooler reading from fd, waited for at close
    // The descriptor the process started with (std_in, std_out at start):
    // closing the stream leaves it as it is. A descriptor this side moved
    // onto 0 or 1 is pointed at /dev/null instead, so that the file, device
    // or spooler pipe is let go.
    bool inherited = false;
};

// What closing a stream from fopen_safe does besides closing it: put the
// new content in place, or undo the writing.
struct SafeWrite {
    enum class Kind : unsigned char {
        replace, // a temporary file that takes the target's place
        append,  // an existing file written at its end
        create,  // a file this stream created
    };
    Kind kind;
    std::string target; // replace: the file replaced; create: the file made
    std::string temp;   // replace: the temporary file written instead
    off_t length = 0;   // append: the file's length before
};

// Commits (keep) or undoes a safe write on its still open descriptor; false
// when that could not be done (the new content is then not in place).
bool finish_safe_write(const SafeWrite& w, int fd, bool keep) noexcept;

// How a stream was opened: "r", "w" or "a", then 't' or 'b' in any order.
struct Mode {
    bool read = false;
    bool append = false;
    bool text = true;
};

class Stream {
public:
    // std_fd: the process's descriptor this stream keeps in step with its
    // binding (0 for std_in, 1 for std_out), or -1.
    constexpr Stream(Binding b, Mode m, int std_fd) noexcept
        : binding_(b), mode_(m), std_fd_(std_fd), unbuffered_(false) {}
    constexpr Stream() noexcept = default;
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    int getc() noexcept {
        if (rpos_ != rend_) return static_cast<unsigned char>(*rpos_++);
        return getc_slow();
    }
    int ungetc(int c) noexcept {
        if (c == EOF) return EOF;
        if (rpos_ == rbase_) return ungetc_slow(c);
        *--rpos_ = static_cast<char>(c);
        return c & 0xFF;
    }
    std::span<const char> buffered() noexcept;
    // Pre: n <= buffered().size().
    void consume(std::size_t n) noexcept { rpos_ += n; }

    // Takes n bytes; returns how many were taken (n unless an error stopped it).
    std::size_t write(const char* p, std::size_t n) noexcept;
    int flush() noexcept; // 0, or EOF when the bytes could not be delivered
    // Ends the binding (submitting a spooler job); 0, or EOF when anything
    // written could not be delivered. The stream can be bound again.
    int close() noexcept;
    void bind(Binding b, Mode m) noexcept;

    // Makes close() commit or undo the writes as w says.
    void set_safe_write(std::unique_ptr<SafeWrite> w) noexcept { safe_ = std::move(w); }
    // The next close() undoes the writes instead of committing them.
    void discard() noexcept { discard_ = true; }

    bool error() const noexcept { return error_; }
    // A key stopped a wait: Esc while a write was blocked, Ctrl-C or Esc
    // while a read was (reading ended there).
    bool stopped() const noexcept { return stopped_; }
    bool is_open() const noexcept { return binding_.sink != Sink::closed; }
    int std_fd() const noexcept { return std_fd_; }
    void set_unbuffered(bool on) noexcept;

private:
    int getc_slow() noexcept;
    int ungetc_slow(int c) noexcept;
    bool fill() noexcept;
    std::size_t text_rules(char* p, std::size_t n) noexcept;
    bool put(const char* p, std::size_t n) noexcept;
    bool deliver(const char* p, std::size_t n) noexcept;
    bool readable() const noexcept;
    bool writable() const noexcept;

    // Reading: rbase_ is the start of the read block, whose first bytes are a
    // reserve for push-back; rpos_ .. rend_ are the bytes ready to be read.
    char* rpos_ = nullptr;
    char* rend_ = nullptr;
    char* rbase_ = nullptr;
    std::unique_ptr<char[]> rbuf_;
    // Writing: wlen_ bytes waiting in wbuf_.
    std::unique_ptr<char[]> wbuf_;
    std::size_t wlen_ = 0;

    Binding binding_{};
    Mode mode_{};
    int std_fd_ = -1;
    bool unbuffered_ = false;
    bool error_ = false;
    bool ended_ = false; // no more input: end of file, Ctrl-Z or read error
    bool stopped_ = false;
    bool probed_ = false; // looked whether the descriptor read is the keyboard
    bool discard_ = false;
    std::unique_ptr<SafeWrite> safe_;
};

// Every open stream (the standard ones and those from fopen), for flushing
// before another program runs and for closing at exit.
int flush_all() noexcept;
void close_all() noexcept;
// Adds a stream opened by this layer to that list.
Stream* keep_open(std::unique_ptr<Stream> s);

} // namespace dos
