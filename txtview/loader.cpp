// Loading the text: standard input (or the named file in its place) is read
// whole into the line store, one line at a time, with tabs expanded.
//
// The stream is read in blocks through its buffer and line ends are found
// with memchr; the result is byte for byte what reading one byte at a time
// with push-back gives: a raw line ends at LF (not kept) or at the end of the
// input, or after 2047 bytes, when the byte after them begins the next line
// (unless it is the LF that ends this one).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console_control.h"
#include "dos.h"
#include "kalotxt.h"

namespace kalotxt {

using namespace con;

namespace {

constexpr size_t raw_max = 2047;      // longest raw line
constexpr size_t expand_limit = 2041; // an expansion reaching this is abandoned

// Where the cursor waits while loading: row 20, or the last row of a
// shorter screen.
int park_row = 20;

bool long_shown = false; // "lines too long" has been shown in this run
char raw[raw_max + 1];   // a raw line that spans refills of the stream buffer
char line_buf[2048];     // the line getline hands to read_file
size_t line_len;         // its length, as getline expanded it
char filler[1] = "";     // every filler line after the text

// The raw line up to its first NUL (the rest of the line is dropped).
size_t text_length(const char* r, size_t n) {
    const void* nul = memchr(r, 0, n);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - r) : n;
}

// Tab stops every 8 columns. The column counter of the expansion always
// equals the output count plus one, so the stop is found from the count.
// When the output reaches expand_limit, the raw line is taken as it stands,
// tabs unexpanded; as every byte gives at least one, a line that long is
// known to end so before it is expanded. Pre: r holds no NUL in its n bytes.
// Returns the length written to s (terminated).
size_t expand(const char* r, size_t n, char* s) {
    const char* p = r;
    const char* end = r + n;
    size_t out = 0;
    if (n >= expand_limit) goto abandon;
    while (p < end) {
        const char* tab = static_cast<const char*>(memchr(p, '\t', static_cast<size_t>(end - p)));
        size_t seg = static_cast<size_t>((tab ? tab : end) - p);
        if (out + seg >= expand_limit) goto abandon;
        memcpy(s + out, p, seg);
        out += seg;
        if (tab == nullptr) break;
        size_t spaces = 8 - out % 8;
        if (out + spaces >= expand_limit) goto abandon;
        memset(s + out, ' ', spaces);
        out += spaces;
        p = tab + 1;
    }
    s[out] = 0;
    return out;
abandon:
    memcpy(s, r, n);
    s[n] = 0;
    return n;
}

void show_long_lines() {
    char text[320];
    snprintf(text, sizeof text, "%s: lines too long, split...", name);
    if (clip_at(1, txt_info.screenheight - 2)) cputs_clipped(text);
    long_shown = true;
    gotoxy(1, park_row);
}

// One raw line: its bytes, either still in the stream's buffer (then `taken`
// bytes are consumed once they have been used) or gathered in raw.
struct RawLine {
    const char* p;
    size_t n;
    size_t taken;
    bool ended; // ended by the end of the input
    bool split; // cut after raw_max bytes: the next line goes on with its text
};

RawLine gather() {
    size_t got = 0;
    bool ended = false;
    bool split = false;
    for (;;) {
        std::span<const char> b = dos::buffered(dos::std_in);
        if (b.empty()) {
            ended = true;
            break;
        }
        size_t room = raw_max - got;
        size_t look = std::min(b.size(), room);
        if (const void* lf = memchr(b.data(), '\n', look)) {
            size_t k = static_cast<size_t>(static_cast<const char*>(lf) - b.data());
            if (got == 0) return {b.data(), k, k + 1, false, false}; // the whole line is in the buffer
            memcpy(raw + got, b.data(), k);
            got += k;
            dos::consume(dos::std_in, k + 1);
            break;
        }
        memcpy(raw + got, b.data(), look);
        got += look;
        dos::consume(dos::std_in, look);
        if (got == raw_max) {
            // The byte after a full line: the end of the input, the LF that
            // ends this line, or the first byte of the next line (left).
            std::span<const char> next = dos::buffered(dos::std_in);
            if (next.empty())
                ended = true;
            else if (next[0] == '\n')
                dos::consume(dos::std_in, 1);
            else
                split = true;
            break;
        }
    }
    if (got == raw_max && !long_shown) show_long_lines();
    return {raw, got, 0, ended, split};
}

void release(const RawLine& l) {
    if (l.taken != 0) dos::consume(dos::std_in, l.taken);
}

} // namespace

char getline(char* s) {
    RawLine l = gather();
    const size_t n = text_length(l.p, l.n);
    check_charset(l.p, n, l.split && n == l.n);
    line_len = expand(l.p, n, s);
    release(l);
    return l.ended ? 1 : 0;
}

namespace {

// Free memory for the progress field. Asking the system (coreleft) costs far
// more than reading a line, so it is asked when the screen is flushed, and in
// between the blocks taken since are subtracted from its answer.
unsigned long free_base;   // coreleft() when last asked
unsigned long taken_since; // bytes allocated since then, with malloc's overhead

void note_taken(size_t bytes) { taken_since += bytes + 2 * sizeof(size_t); }

void ask_free() {
    free_base = dos::coreleft();
    taken_since = 0;
}

// In whole KB, in a 16-bit field: clamped, never wrapped.
int free_kb() {
    unsigned long left = free_base > taken_since ? free_base - taken_since : 0;
    return static_cast<int>(std::min(left / 1024, 32767UL));
}

} // namespace

// A name that opens but cannot be read (a directory, say) fails to open. A
// FIFO or device with nothing to read yet is waited for by read_file, with
// the start-up screen shown.
void open_file() {
    if (dos::freopen(filename, "rt", dos::std_in) == nullptr) fatal(4, false, "unable to open file");
}

void read_file() {
    using clock = std::chrono::steady_clock;
    auto last_flush = clock::now();
    int rows = txt_info.screenheight;
    park_row = std::min(20, rows);
    gotoxy(1, park_row);
    begin_charset_check();
    int i = 0;
    char* text = nullptr;
    for (;; ++i) {
        if (i == max_lines) fatal(2, true, "file is too long");
        const bool ended = getline(line_buf);
        const size_t len = line_len;
        text = static_cast<char*>(std::malloc(len + 1));
        if (text == nullptr) fatal(2, true, "insufficient memory for file");
        memcpy(text, line_buf, len + 1);
        note_taken(len + 1);
        setptr(i, text);
        if (i % 32 == 0) note_taken(sizeof(str_struct));
        if (i % 40 == 0) {
            // Show the progress now and then; input from a pipe may be slow.
            auto now = clock::now();
            bool show = i == 0 || now - last_flush > std::chrono::milliseconds(100);
            if (show) ask_free();
            if (txt_info.screenwidth >= 50 && rows >= 2) {
                char field[40];
                snprintf(field, sizeof field, "Line %5i. %3iK Free.", i, free_kb());
                gotoxy(50, rows - 1);
                cputs_cut(field, txt_info.screenwidth - 49);
            }
            gotoxy(1, park_row);
            if (show) {
                flush();
                last_flush = now;
            }
        }
        if (ended) break;
    }
    // An Esc typed while the text loaded was meant for the loading, which has
    // ended: it must not also end the viewer.
    take_escape();
    // The line the input ended in counts only if it holds more than blanks.
    bool counts = text[strspn(text, " ")] != 0;
    tot_lines = static_cast<int16_t>(counts ? i : i - 1);
    if (!counts) {
        // A filler line takes its place below (set_fillers); its block would only be lost.
        std::free(text);
    }
    set_fillers();
    choose_charset();
}

void set_fillers() {
    // At least one, as for a 3-row screen: on an empty text line 0 is one.
    const int rows = std::max<int>(txt_info.screenheight, 3);
    for (int n = tot_lines + 1; n <= tot_lines + rows - 2; ++n) setptr(n, filler);
}

void reset_loader_state() {
    park_row = 20;
    long_shown = false;
    free_base = 0;
    taken_since = 0;
}

void open_kbd() {
    // Should the console not reopen, keys still come from the terminal, so
    // there is nothing to report.
    dos::freopen("con", "rt", dos::std_in);
}

} // namespace kalotxt
