// A real terminal for end-to-end tests: runs a program on a new pseudo-terminal
// and shows everything it writes in libvterm, a real terminal emulator, so that
// a test can type keys as a terminal sends them and read back what a user sees.
//
//   ptyharness::Options o;
//   o.program = KALOTXT_PATH;           // path of the program (no PATH lookup)
//   o.args = {"demo.txt"};
//   o.env = {{"COLORTERM", "truecolor"}};
//   ptyharness::PtySession s(o);         // starts it at 80 x 25
//   ASSERT_TRUE(s.wait_for_text("Line 1")) << s.dump();
//   s.send("\x1b[B");                    // Down, as xterm sends it
//   ASSERT_TRUE(s.wait_quiet());
//   EXPECT_EQ(s.cell(2, 1).fg, (ptyharness::Rgb{0xAA, 0xAA, 0xAA}));
//   s.send("\x1b");
//   auto st = s.wait_exit();             // exit code, or the signal that ended it
//
// Everything is single-threaded: the program's output is read, and the
// terminal's answers to its queries are written back, only while a call of the
// session waits (every wait_*, pump, send, pause). Every wait is bounded by a
// timeout (Options::timeout when none is given), and the destructor kills a
// program that is still running, so a test never hangs.
//
// Rows and columns are 1-based, row 1 at the top, as the console counts them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

namespace ptyharness {

using std::chrono::milliseconds;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
    std::string hex() const; // "AA5500"
};

// One cell of the emulator's screen as a user sees it.
struct Cell {
    char32_t ch = 0;      // the glyph; 0 for a cell never written or erased
    std::u32string marks; // combining characters drawn over the glyph
    int width = 1;        // 2 for a wide glyph (its right half reads as ch 0)
    // Resolved through libvterm's palette, whose entries 16-255 are not
    // xterm's: compare fg_index/bg_index for 256-colour output, RGB for 24-bit.
    Rgb fg, bg;
    int fg_index = -1;                           // palette index when set as an indexed colour (SGR 30-37,
    int bg_index = -1;                           // 90-97, 38;5;n), else -1 (default or 24-bit colour)
    bool fg_default = false, bg_default = false; // the terminal's default colours
    bool bold = false, blink = false, reverse = false, underline = false;

    // The glyph as UTF-8; a blank for ch 0.
    std::string utf8() const;
    // ch 0 (erased) or a space.
    bool blank() const { return ch == 0 || ch == U' '; }
};

struct Pos {
    int row = 0, col = 0; // 1-based
    friend bool operator==(const Pos&, const Pos&) = default;
};

struct ExitStatus {
    bool exited = false; // ended with exit(); code holds the status
    int code = -1;
    int signal = 0; // the signal that ended it, when !exited
    bool core = false;
    double cpu_seconds = 0; // user + system time the program used
    bool killed_by(int sig) const { return !exited && signal == sig; }
    std::string describe() const; // "exit 0", "signal 15 (Terminated)"
};

struct Options {
    std::string program;           // executable path, run as given
    std::vector<std::string> args; // argv[1] on (argv[0] is program)
    // The program's environment is the test's own, less the variables that
    // describe a terminal (TERM, COLORTERM, TMUX, STY, TERM_PROGRAM, VTE_VERSION,
    // KITTY_WINDOW_ID, WT_SESSION, LINES, COLUMNS, DISPLAY, WAYLAND_DISPLAY,
    // LC_ALL, LC_CTYPE), plus TERM = term, LANG = C.UTF-8 (or C when !utf8),
    // XDG_CONFIG_HOME = /dev/null (no user's setup file is read, none can be
    // written there), then env applied in order (a value of nullopt removes
    // the variable).
    std::string term = "xterm-256color";
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string cwd;          // empty: the test's current directory
    int rows = 25, cols = 80; // the terminal's size at start
    // Standard input: the pty unless one of these is given. stdin_data goes
    // through a pipe (written while the session waits, then closed);
    // stdin_file is opened read-only. The pty stays the controlling terminal
    // either way, so the program can still open /dev/tty.
    std::optional<std::string> stdin_data;
    std::string stdin_file;
    std::string stdout_file; // standard output to this file (created/truncated)
    // Obey the window operation CSI 8;rows;cols t (as xterm does with window
    // operations allowed, and rxvt): the pty and the emulator take the new size
    // and the program gets SIGWINCH. Off: requests are recorded, nothing changes.
    bool window_ops = true;
    // At most this many rows when obeying such a request (0: any), as an
    // xterm whose screen is too small for the rows asked for.
    int max_rows = 0;
    // What the terminal answers to the primary device attributes query
    // (CSI c): nullopt for libvterm's own answer (ESC [ ? 1 ; 2 c, no
    // graphics); else these bytes in its place (empty: no answer at all),
    // sent attributes_delay after the query.
    std::optional<std::string> attributes_reply;
    milliseconds attributes_delay{0};
    // What it answers to the name query (CSI > q), as xterm's
    // "ESC P > | XTerm(379) ESC \"; libvterm answers nothing.
    std::string name_reply;
    // The terminal speaks UTF-8 (IUTF8 set, output decoded as UTF-8); off, it
    // is an 8-bit terminal (ISO 8859-1 style: each byte one character).
    bool utf8 = true;
    milliseconds timeout{5000}; // default bound of every wait
};

class PtySession {
public:
    // Starts the program. Throws std::runtime_error when the pty cannot be made
    // or the program cannot be started (the message gives the reason).
    explicit PtySession(const Options& options);
    ~PtySession(); // kills the program if it still runs (SIGKILL), closes the pty
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const;
    int rows() const;
    int cols() const;
    const std::string& slave_name() const; // "/dev/pts/N"

    // --- keys ---------------------------------------------------------------
    // Writes bytes to the terminal's input exactly as given (an xterm sends
    // "\x1b[1;5D" for Ctrl-Left). Output keeps being read meanwhile. Throws
    // when the program reads none of its input for the timeout.
    void send(std::string_view bytes);
    // Sends each key in turn with a pause between them (output read meanwhile).
    void send_keys(const std::vector<std::string>& keys, milliseconds pause);
    // Reads output for the given time.
    void pause(milliseconds ms);

    // --- waiting ------------------------------------------------------------
    // Reads output until pred() holds (true) or the timeout passes (false).
    // pred is checked first, so an already true condition returns at once.
    bool wait_until(const std::function<bool()>& pred, std::optional<milliseconds> timeout = {});
    // text (UTF-8) appears anywhere on the screen / on the given row.
    bool wait_for_text(std::string_view text, std::optional<milliseconds> timeout = {});
    bool wait_for_text(int row, std::string_view text, std::optional<milliseconds> timeout = {});
    // No output for `quiet`; false when output kept coming until the timeout.
    bool wait_quiet(milliseconds quiet = milliseconds(150), std::optional<milliseconds> timeout = {});
    // Waits for the program to end and then reads what it wrote last. nullopt on
    // timeout (the program still runs). Once ended, returns the same status.
    std::optional<ExitStatus> wait_exit(std::optional<milliseconds> timeout = {});
    bool running(); // not yet ended (checks without waiting)

    // Reads what is ready, waiting up to `wait` for the first bytes; returns the
    // number of bytes read.
    std::size_t pump(milliseconds wait = milliseconds(0));

    // --- signals and hang-up ------------------------------------------------
    void signal(int sig);
    // Closes the master side: the program's terminal hangs up (it gets SIGHUP
    // and reads end). After this no more output is read.
    void hang_up();

    // --- the screen ---------------------------------------------------------
    Cell cell(int row, int col) const;
    std::string row_text(int row) const;           // UTF-8 with marks, blanks for empty cells, trailing blanks kept
    std::vector<std::string> screen_lines() const; // each row, trailing blanks removed
    std::string dump() const;                      // numbered rows and the cursor, for failure messages
    Pos cursor() const;
    bool cursor_visible() const;
    bool alt_screen() const; // the program switched to the alternate screen
    int bells() const;       // BEL characters the terminal acted on
    // Rows that scrolled off the top of the normal screen, oldest first, as text.
    const std::vector<std::string>& scrollback() const;
    // Feeds bytes to the emulator as if the program had written them (e.g. what
    // a shell prints after the program ends). Not counted in output().
    void inject(std::string_view bytes);
    // Resizes the terminal as a user would (the program gets SIGWINCH).
    void resize(int rows, int cols);
    // Window-size requests (CSI 8;rows;cols t) seen, obeyed or not, in order;
    // a parameter left out or 0 reads as 0.
    const std::vector<std::pair<int, int>>& size_requests() const;

    // --- bytes --------------------------------------------------------------
    // Every byte the program has written to the terminal, in order. Use
    // output().size() before an action and output().substr(mark) after it to
    // see what the action cost.
    const std::string& output() const;

    // --- terminal modes -----------------------------------------------------
    // The pty's modes now (tcgetattr on the slave side, as `stty -g` reads
    // them), and as they were before the program started.
    termios modes() const;
    const termios& initial_modes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// `stty -g` style text of the fields that make a terminal's mode: the flags,
// the control characters and the speeds.
std::string describe_modes(const termios& t);
// Empty when a and b agree on those fields, else one line per difference
// ("c_lflag: 8a3b -> 0 (ICANON ECHO ISIG ... cleared)").
std::string modes_difference(const termios& a, const termios& b);

// Runs a program with no controlling terminal at all (its own session, no
// /dev/tty), standard input from stdin_data or /dev/null, and standard output
// and error captured.
struct DetachedResult {
    ExitStatus status;
    bool timed_out = false; // killed after the timeout
    std::string out, err;
};
DetachedResult run_without_terminal(const std::string& program, const std::vector<std::string>& args,
                                    const std::string& stdin_data = {}, milliseconds timeout = milliseconds(5000));

// Code point to UTF-8.
std::string to_utf8(char32_t c);

} // namespace ptyharness
