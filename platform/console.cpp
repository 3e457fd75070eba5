// The conio functions over the cell model and the active device.
#include "console.h"
#include "screen_device.h"
#include "console_control.h"
#include "cp437.h"
#include "tty.h"
#include "unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace con {

int directvideo = 1;

namespace {

struct Console {
    std::unique_ptr<ScreenDevice> dev;
    std::optional<ScreenModel> model;
    // Where output goes: until the program draws on (or places the cursor on)
    // the screen, stream output goes to the device's own cursor and nothing
    // of the model is shown; from then on the model is the screen; once shut
    // down, the terminal is the shell's again and stream output goes straight
    // to it.
    enum class Phase { stream, screen, ended };
    Phase phase = Phase::stream;
    int mode = C80;
    long bells_seen = 0;
    // Stream output (a message) left text on a row that no line end closed;
    // the program's end then starts a new line, as the DOS prompt did, so the
    // shell's prompt does not land behind the message.
    bool stream_line_open = false;
    // Where the echo of keyboard input stopped (0: not yet echoed).
    int echo_x = 0, echo_y = 0;
    // The screen's size changed since size_changed() last said so.
    bool size_news = false;
    // The program lays itself out at a new size (it asks size_changed() or
    // waits with getch_or_resize()); until it has taken the news, what it
    // draws for the old size scrolls nothing.
    bool follows_size = false;
    // An end by a signal leaves the bottom row cleared (end_on_bottom_row).
    bool clean_end = false;

    void attach(std::unique_ptr<ScreenDevice> d) {
        dev = std::move(d);
        model.emplace(dev->width(), dev->height());
        phase = Phase::stream;
        mode = dev->height() > 25 ? C4350 : C80;
        bells_seen = 0;
        stream_line_open = false;
        echo_x = echo_y = 0;
        size_news = false;
        follows_size = false;
        clean_end = false;
        dev->on_resize([this] { return follow_size(); });
    }

    void mark_drawn() {
        if (phase == Phase::stream) phase = Phase::screen;
    }
    bool drawn() const { return phase == Phase::screen; }
    bool ended() const { return phase == Phase::ended; }
    // The model while it is the screen, else none.
    ScreenModel* shown() { return drawn() ? &*model : nullptr; }

    // Hands bells the model counted to the device.
    void pass_bells() {
        for (; bells_seen < model->bells(); ++bells_seen) dev->bell();
    }

    void flush() {
        pass_bells();
        dev->flush(shown());
    }

    // Follows the device's size (after a resize request, or the terminal's
    // own change of size).
    bool follow_size() {
        if (dev->width() == model->width() && dev->height() == model->height()) return false;
        model->resize(dev->width(), dev->height());
        size_news = true;
        model->hold_scrolling(follows_size);
        return true;
    }
};

Console& state() {
    // Never destroyed: streams flushed at exit may still write to the console
    // after every other static is gone.
    static Console& c = *new Console;
    return c;
}

// A closed standard descriptor would be taken by the terminal's own
// descriptor (and later moved away under it): /dev/null takes its place.
void fill_closed_std_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// The console, opening the terminal on first use.
Console& active() {
    Console& c = state();
    if (!c.dev) {
        fill_closed_std_fds();
        try {
            c.attach(make_terminal_device());
            static const bool registered = std::atexit([] { shutdown(); }) == 0;
            (void)registered;
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "%s: cannot open the terminal: %s\n", program_invocation_short_name,
                         e.code().message().c_str());
            std::exit(1);
        }
    }
    return c;
}

// The model, for functions that change what the screen shows.
ScreenModel& drawing() {
    Console& c = active();
    c.mark_drawn();
    return *c.model;
}

// Waits for fd alone, as long as it takes.
bool wait_for_fd(int fd, short events) {
    pollfd p{fd, events, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    return true;
}

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

} // namespace

void gettextinfo(text_info* r) {
    Console& c = active();
    const ScreenModel& m = *c.model;
    const Rect& w = m.window();
    r->winleft = clamp_byte(w.left);
    r->wintop = clamp_byte(w.top);
    r->winright = clamp_byte(w.right);
    r->winbottom = clamp_byte(w.bottom);
    r->attribute = m.attr();
    r->normattr = ScreenModel::default_attr;
    r->currmode = clamp_byte(c.mode);
    r->screenheight = clamp_byte(m.height());
    r->screenwidth = clamp_byte(m.width());
    r->curx = clamp_byte(m.wherex());
    r->cury = clamp_byte(m.wherey());
}

void window(int left, int top, int right, int bottom) { active().model->set_window(left, top, right, bottom); }

void gotoxy(int x, int y) {
    if (active().model->gotoxy(x, y)) state().mark_drawn();
    state().stream_line_open = false;
}

int wherex() { return active().model->wherex(); }
int wherey() { return active().model->wherey(); }

void textcolor(int color) {
    ScreenModel& m = *active().model;
    m.set_attr(static_cast<uint8_t>((m.attr() & 0x70) | (color & 0x8F)));
}

void textbackground(int color) {
    ScreenModel& m = *active().model;
    m.set_attr(static_cast<uint8_t>((m.attr() & 0x8F) | ((color & 0x07) << 4)));
}

void textattr(int attr) { active().model->set_attr(static_cast<uint8_t>(attr)); }

void clrscr() {
    drawing().clear_window();
    state().stream_line_open = false;
}
void clreol() { drawing().clear_to_eol(); }

int putch(int c) {
    drawing().put(static_cast<uint8_t>(c));
    state().pass_bells();
    return static_cast<unsigned char>(c);
}

int cputs(const char* s) {
    ScreenModel& m = drawing();
    unsigned char last = 0;
    for (; *s; ++s) {
        last = static_cast<unsigned char>(*s);
        m.put(last);
    }
    state().pass_bells();
    return last;
}

int cprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return n;
    }
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
    va_end(ap2);
    ScreenModel& m = drawing();
    // Every byte counts, a zero byte from %c included.
    for (int i = 0; i < n; ++i) m.put(static_cast<uint8_t>(buf[static_cast<std::size_t>(i)]));
    state().pass_bells();
    return n;
}

void cputs_utf8(std::string_view text) {
    ScreenModel& m = drawing();
    unicode::CellWalker walk(text);
    unicode::TextCell c;
    while (walk.next(c)) m.put_glyph(c.glyph, c.width, c.marks);
}

int movetext(int left, int top, int right, int bottom, int destleft, int desttop) {
    return drawing().move_text(left, top, right, bottom, destleft, desttop) ? 1 : 0;
}

int getch() {
    Console& c = active();
    c.flush();
    return c.dev->read_key({});
}

int kbhit() {
    Console& c = active();
    c.flush();
    return c.dev->key_waiting() ? 1 : 0;
}

void utf8_keys(bool on) { active().dev->utf8_keys(on); }

void textmode(int mode) {
    // Without a terminal there is no text screen to switch.
    if (!state().dev && !has_controlling_terminal()) return;
    Console& c = active();
    ScreenModel& m = *c.model;
    if (mode == C4350) {
        // 80 x 25 becomes 80 x 50 if the device obeys (or as many rows as
        // fit); any other size stays.
        if (m.width() == 80 && m.height() == 25) {
            c.pass_bells();
            c.dev->request_size(80, 50);
            c.follow_size();
            if (c.model->height() != 25) c.dev->remember_rows_switch({c.model->width(), c.model->height()});
        }
        c.mode = c.model->height() > 25 ? C4350 : C80;
        return;
    }
    // Mode 3 again: a cleared screen at the standard 25 rows. The screen is
    // cleared before it shrinks, so that no rows of what it showed go to the
    // terminal's scrollback.
    const std::optional<RowsSwitch> switched = c.dev->rows_switch();
    const bool went_to = switched && switched->width == m.width() && switched->height == m.height();
    const bool back = went_to || (m.width() == 80 && (m.height() == 43 || m.height() == 50));
    m.set_attr(ScreenModel::default_attr);
    m.set_window(1, 1, m.width(), m.height());
    m.fill(ScreenModel::default_attr);
    c.dev->invalidate();
    c.mark_drawn();
    if (back) {
        c.flush();
        c.dev->request_size(80, 25);
        c.follow_size();
    }
    if (switched) c.dev->forget_rows_switch();
    c.mode = c.model->height() > 25 ? C4350 : C80;
}

// ---- screen_device.h ----

bool ScreenDevice::wait_ready(int fd, short events, std::string_view) { return wait_for_fd(fd, events); }

// ---- console_control.h ----

void use_headless(int width, int height) {
    Console& c = state();
    if (c.dev && !c.ended()) c.dev->shutdown(c.shown());
    c.attach(make_headless_device(width, height));
}

void push_keys(std::string_view keys) { push_headless_keys(*active().dev, keys); }

void push_resize(int width, int height) { push_headless_resize(*active().dev, width, height); }

int key_underflows() { return active().dev->key_underflows(); }

Cell cell_at(int x, int y) {
    const ScreenModel& m = *active().model;
    if (x < 1 || y < 1 || x > m.width() || y > m.height()) return {0, 0};
    return m.cell(x, y);
}

std::string row_text(int y) {
    const ScreenModel& m = *active().model;
    if (y < 1 || y > m.height()) return {};
    std::string s;
    for (const Cell& cell : m.row(y))
        if (cell.width != 0) s.push_back(static_cast<char>(cp437::from_unicode(cell.ch).value_or('?')));
    return s;
}

std::string row_utf8(int y) {
    const ScreenModel& m = *active().model;
    if (y < 1 || y > m.height()) return {};
    std::string s;
    for (const Cell& cell : m.row(y)) {
        if (cell.width == 0) continue;
        unicode::append_utf8(s, cell.ch);
        for (char32_t mark : cell.marks)
            if (mark != 0) unicode::append_utf8(s, mark);
    }
    return s;
}

int cursor_x() { return active().model->cursor_x(); }
int cursor_y() { return active().model->cursor_y(); }
int bell_count() { return active().dev->bell_count(); }

void flush() { active().flush(); }

void bell() {
    Console& c = active();
    c.dev->bell();
    c.flush();
}

void write_stream(std::string_view bytes) {
    Console& c = active();
    for (char ch : bytes) {
        if (ch == '\n')
            c.stream_line_open = false;
        else if (static_cast<unsigned char>(ch) >= 32)
            c.stream_line_open = true;
    }
    if (!c.drawn() && c.dev->write_direct(bytes)) return;
    ScreenModel& m = drawing();
    // The console device writes over the whole screen, whatever window the
    // program set; tabs go to the next multiple of eight columns.
    const Rect saved = m.window();
    const int x = m.cursor_x(), y = m.cursor_y();
    m.set_window(1, 1, m.width(), m.height());
    m.gotoxy(x, y);
    for (char ch : bytes) {
        if (ch == '\t') {
            do m.put(' ');
            while ((m.cursor_x() - 1) % 8 != 0);
        } else {
            m.put(static_cast<uint8_t>(ch));
        }
    }
    const int nx = m.cursor_x(), ny = m.cursor_y();
    m.set_window(saved.left, saved.top, saved.right, saved.bottom);
    m.set_cursor(nx, ny);
    c.pass_bells();
}

bool wait_ready(int fd, short events, std::string_view stop_keys) {
    Console& c = state();
    if (!c.dev || c.ended()) return wait_for_fd(fd, events);
    c.flush();
    return c.dev->wait_ready(fd, events, stop_keys);
}

bool take_escape() {
    Console& c = state();
    return c.dev && !c.ended() && c.dev->take_escape();
}

bool is_keyboard(int fd) {
    Console& c = state();
    return c.dev && c.dev->is_keyboard(fd);
}

namespace {

// One column back from the cursor, to the last column of the row above from
// the first (undoing a wrap).
void echo_back(ScreenModel& m) {
    if (m.cursor_x() > 1)
        m.set_cursor(m.cursor_x() - 1, m.cursor_y());
    else if (m.cursor_y() > 1)
        m.set_cursor(m.width(), m.cursor_y() - 1);
}

} // namespace

std::size_t read_keyboard(char* buf, std::size_t n, bool& ended) {
    Console& c = active();
    ScreenModel& m = drawing();
    ended = false;
    if (c.echo_x > 0) m.set_cursor(c.echo_x, c.echo_y);
    std::size_t len = 0;
    std::vector<int> widths; // columns each kept byte took on the screen
    for (;;) {
        c.flush();
        const int k = c.dev->read_key({});
        if (k == 0) {
            c.dev->read_key({}); // an extended key means nothing here
            continue;
        }
        if (k == 13) {
            buf[len++] = '\n';
            m.put('\r');
            m.put('\n');
            break;
        }
        if (k == 26 || k == 4) {
            if (len == 0) {
                ended = true;
                break;
            }
            continue;
        }
        if (k == 3 || k == 27) {
            ended = true;
            if (len > 0) {
                m.put('\r');
                m.put('\n');
            }
            break;
        }
        if (k == 8) {
            if (len == 0) continue;
            --len;
            for (int w = widths.back(); w > 0; --w) {
                echo_back(m);
                const int x = m.cursor_x(), y = m.cursor_y();
                m.put(' ');
                m.set_cursor(x, y);
            }
            widths.pop_back();
            continue;
        }
        if ((k < 32 && k != 9) || len + 1 >= n) continue;
        buf[len++] = static_cast<char>(k);
        if (k == 9) {
            int w = 0;
            do {
                m.put(' ');
                ++w;
            } while ((m.cursor_x() - 1) % 8 != 0);
            widths.push_back(w);
        } else {
            m.put(static_cast<uint8_t>(k));
            widths.push_back(1);
        }
    }
    c.echo_x = m.cursor_x();
    c.echo_y = m.cursor_y();
    c.flush();
    return len;
}

void suspend(bool fresh_line) {
    Console& c = state();
    if (!c.dev || c.ended()) return;
    c.flush();
    c.dev->suspend(c.shown());
    if (fresh_line && c.drawn() && c.model->cursor_x() > 1) c.dev->write_direct("\r\n");
}

void resume() {
    Console& c = state();
    if (!c.dev || c.ended()) return;
    c.dev->resume();
    c.dev->invalidate();
}

int getch_or_resize(bool wheel) {
    Console& c = active();
    c.follows_size = true;
    if (c.size_news) return key_resized;
    c.flush();
    return c.dev->read_key({.until_resize = true, .wheel = wheel});
}

bool size_changed() {
    Console& c = active();
    c.follows_size = true;
    const bool news = c.size_news;
    c.size_news = false;
    c.model->hold_scrolling(false);
    return news;
}

void end_on_bottom_row() {
    Console& c = active();
    c.clean_end = true;
    c.dev->end_on_bottom_row();
}

void shutdown(bool by_signal) {
    Console& c = state();
    if (!c.dev || c.ended()) return;
    if (by_signal && c.clean_end && c.drawn()) {
        ScreenModel& m = *c.model;
        m.set_window(1, 1, m.width(), m.height());
        m.set_cursor(1, m.height());
        m.clear_to_eol();
        c.stream_line_open = false;
    }
    if (c.stream_line_open) write_stream("\r\n");
    c.flush();
    ScreenModel* last = c.shown();
    c.phase = Console::Phase::ended;
    c.dev->shutdown(last);
}

const TerminalCaps* terminal_caps(bool graphics) {
    if (!state().dev && !has_controlling_terminal()) return nullptr;
    return active().dev->caps(graphics);
}

ScreenGeometry screen_geometry() {
    const ScreenDevice& d = *active().dev;
    return {d.width(), d.height(), d.pixel_width(), d.pixel_height()};
}

void begin_overlay(std::string_view restore, std::function<void()> redraw) {
    active().dev->begin_overlay(std::string(restore), std::move(redraw));
}

void write_overlay(std::string_view bytes) { active().dev->write_overlay(bytes); }

void end_overlay() {
    Console& c = state();
    if (c.dev) c.dev->end_overlay();
}

} // namespace con
