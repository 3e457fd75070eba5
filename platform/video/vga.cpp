// The virtual VGA: one video state per program (mode, frame buffer, DAC, BIOS
// data area, retrace clock) behind the plain functions of video.h.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "console.h"
#include "default_palette.h"
#include "display.h"
#include "full_picture.h"
#include "retrace_clock.h"
#include "video.h"
#include "video_control.h"

namespace video {

namespace {

// BIOS mode 03h is 80 x 25 text, and 13h is 320 x 200 in 256 colours.
constexpr std::uint8_t MODE_TEXT = 0x03;
constexpr std::uint8_t MODE_VGA256 = 0x13;

// BIOS data area offsets (segment 0040h).
constexpr std::size_t BDA_MODE = 0x49;
constexpr std::size_t BDA_COLUMNS = 0x4A;
constexpr std::size_t BDA_ROWS = 0x84; // rows - 1

// Only 13h counts as graphics; every other mode number is run as text.
bool is_graphics(std::uint8_t mode) { return mode == MODE_VGA256; }

// KALO_ADAPTER, ignoring case, picks ega or mono; unset or anything else gives VGA colour.
Adapter adapter_from_env() {
    const char* v = std::getenv("KALO_ADAPTER");
    if (!v) return Adapter::vga_color;
    std::string s(v);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "ega") return Adapter::ega;
    if (s == "mono") return Adapter::vga_mono;
    return Adapter::vga_color;
}

// KALO_DISPLAY, ignoring case, picks sdl, terminal or headless; unset or unknown leaves the choice
// automatic.
DisplayKind display_from_env() {
    const char* v = std::getenv("KALO_DISPLAY");
    if (!v) return DisplayKind::automatic;
    std::string s(v);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "sdl") return DisplayKind::sdl;
    if (s == "terminal") return DisplayKind::terminal;
    if (s == "headless") return DisplayKind::headless;
    return DisplayKind::automatic;
}

class Vga {
public:
    Vga() { reset(); }

    // Back to the starting state: any display is closed first, then text mode 03h with 80 columns
    // and 25 rows in the data area, a cleared frame and the default DAC. The adapter is read again
    // from the environment, and no observer or full picture is kept.
    void reset() {
        display_.reset();
        mode_ = MODE_TEXT;
        bda_.fill(0);
        bda_[BDA_MODE] = MODE_TEXT;
        bda_[BDA_COLUMNS] = 80;
        bda_[BDA_ROWS] = 24;
        frame_.fill(0);
        dac_ = default_dac();
        write_index_ = read_index_ = 0;
        write_phase_ = read_phase_ = 0;
        dac_state_ = 0;
        adapter_ = adapter_from_env();
        choice_ = DisplayKind::automatic;
        last_phase_ = NO_READ;
        retraces_ = 0;
        observer_ = nullptr;
        full_.reset();
    }

    // Null at or past the end of either area, which MK_FP passes on to its callers.
    std::uint8_t* frame(std::size_t off) { return off < FRAME_BYTES ? frame_.data() + off : nullptr; }
    std::uint8_t* bda(std::size_t off) { return off < bda_.size() ? bda_.data() + off : nullptr; }
    std::span<std::uint8_t, FRAME_BYTES> frame_span() { return frame_; }
    const std::array<std::uint8_t, 768>& dac() const { return dac_; }
    std::uint8_t mode() const { return mode_; }
    std::uint64_t retraces() const { return retraces_; }
    void set_adapter(Adapter a) { adapter_ = a; }
    void choose(DisplayKind k) { choice_ = k; }
    void set_observer(std::function<void()> f) { observer_ = std::move(f); }
    DisplayKind active() const { return display_ ? display_->kind() : DisplayKind::automatic; }
    // The full picture is pointed at only while one is held; full_serial_ tells successive ones
    // apart.
    Picture picture() const { return {frame_, dac_, full_ ? &*full_ : nullptr, full_serial_}; }

    void out(std::uint16_t port, std::uint8_t v) {
        switch (port) {
        case 0x3C7:
            read_index_ = v;
            read_phase_ = 0;
            // Reading 3C7h reports 3 after a read index was set and 0 after a write index.
            dac_state_ = 3;
            break;
        case 0x3C8:
            write_index_ = v;
            write_phase_ = 0;
            dac_state_ = 0;
            break;
        case 0x3C9:
            // Each register takes three writes, red, green and blue, each cut to 6 bits; the phase
            // walks 0-2 and the index moves on after the third.
            dac_[write_index_ * 3 + write_phase_] = v & 0x3F;
            if (++write_phase_ == 3) {
                write_phase_ = 0;
                ++write_index_; // wraps from 255 to 0 as on the VGA
            }
            break;
        default: break;
        }
    }

    std::uint8_t in(std::uint16_t port) {
        switch (port) {
        case 0x3C6: return 0xFF;
        case 0x3C7: return dac_state_;
        case 0x3C8: return write_index_;
        case 0x3C9: {
            // Reads walk the DAC the same way as writes, from the index set at 3C7h.
            std::uint8_t v = dac_[read_index_ * 3 + read_phase_];
            if (++read_phase_ == 3) {
                read_phase_ = 0;
                ++read_index_;
            }
            return v;
        }
        case 0x3DA: return input_status();
        default: return 0xFF;
        }
    }

    void int10(REGS& r) {
        switch (r.ah()) {
        case 0x00: set_mode(r.al()); return;
        case 0x0F:
            // AH gets the columns and AL the mode; BH is cleared and BL kept.
            r.ax = static_cast<std::uint16_t>((bda_[BDA_COLUMNS] << 8) | mode_);
            r.bx &= 0x00FF;
            return;
        default: break;
        }
        switch (r.ax) {
        case 0x1012: dac_block(r, true); return;
        case 0x1017: dac_block(r, false); return;
        case 0x1A00:
            if (adapter_ == Adapter::ega) return; // function missing: AX unchanged
            // AL=1Ah marks the function as present, and BL holds the display combination code: 07h
            // for VGA with mono, 08h for VGA with colour.
            r.ax = 0x001A;
            r.bx = adapter_ == Adapter::vga_mono ? 0x07 : 0x08;
            return;
        case 0x1112:
            if (is_graphics(mode_)) return;
            // The data area holds rows - 1, so this gives 43 rows on EGA and 50 on VGA.
            bda_[BDA_ROWS] = adapter_ == Adapter::ega ? 42 : 49;
            con::textmode(con::C4350); // nothing without a terminal
            return;
        default: return;
        }
    }

    int getch() {
        // A display is open only in graphics mode; otherwise keys come from the console.
        if (!display_) return con::getch();
        // When KALO_SNAPSHOT names a file, each key wait first saves what is shown. A full picture
        // without a palette is saved as its pixels stand, and one with a palette is converted
        // through it. Otherwise the frame is converted through the DAC at SCREEN_W x SCREEN_H.
        if (const char* snap = std::getenv("KALO_SNAPSHOT"); snap && *snap) {
            if (full_ && full_->palette.empty()) {
                write_picture(snap, full_->pixels, full_->width, full_->height);
            } else if (full_) {
                write_picture(snap, full_picture_rgb(*full_), full_->width, full_->height);
            } else {
                std::vector<std::uint8_t> rgb(FRAME_BYTES * 3);
                picture_rgb(picture(), rgb);
                write_picture(snap, rgb, SCREEN_W, SCREEN_H);
            }
        }
        return display_->wait_key(picture());
    }

    // Taken only in graphics mode and when well_formed accepts it; the next mode set drops it
    // again.
    bool show(const FullPicture& p) {
        if (!is_graphics(mode_) || !well_formed(p)) return false;
        full_ = p;
        ++full_serial_;
        return true;
    }

private:
    void set_mode(std::uint8_t al) {
        // Bit 7 of AL asks to keep video memory, and the low seven bits are the mode. The DAC goes
        // back to its defaults either way.
        std::uint8_t mode = al & 0x7F;
        bool keep_memory = al & 0x80;
        mode_ = mode;
        bda_[BDA_MODE] = mode;
        bda_[BDA_COLUMNS] = is_graphics(mode) ? 40 : 80;
        bda_[BDA_ROWS] = 24;
        dac_ = default_dac();
        write_phase_ = read_phase_ = 0;
        full_.reset();
        if (!keep_memory) frame_.fill(0);
        if (is_graphics(mode)) {
            // A display is opened at the first graphics mode and kept across later graphics mode
            // sets; only a text mode closes it.
            if (!display_) open_display();
            return;
        }
        display_.reset();
        // Text mode comes back freshly set: cleared, at its standard 25 rows
        // (a program shown in a window may have no terminal to give back).
        con::textmode(con::C80);
    }

    void open_display() {
        // An explicit use_display choice beats KALO_DISPLAY. When both are automatic, DISPLAY or
        // WAYLAND_DISPLAY picks SDL, else the terminal. Each failure falls through: SDL to
        // terminal, terminal to headless.
        DisplayKind want = choice_ != DisplayKind::automatic ? choice_ : display_from_env();
        if (want == DisplayKind::automatic) {
            bool graphical = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
            want = graphical ? DisplayKind::sdl : DisplayKind::terminal;
        }
        if (want == DisplayKind::sdl) {
            display_ = open_sdl_display();
            if (!display_) want = DisplayKind::terminal; // no window to be had: use the terminal
        }
        if (want == DisplayKind::terminal) {
            display_ = open_terminal_display();
            if (!display_) want = DisplayKind::headless;
        }
        if (want == DisplayKind::headless) display_ = open_headless_display();
    }

    // Sets or reads CX registers from BX on; the block is cut at register 255.
    void dac_block(REGS& r, bool set) {
        auto* table = static_cast<std::uint8_t*>(r.es_dx);
        // For example, BX=250 with CX=10 is cut to 6 registers, which is 18 bytes from DAC offset
        // 750. A null table, or a first register past 255, does nothing.
        if (!table || r.bx >= 256) return;
        std::size_t n = std::min<std::size_t>(r.cx, 256 - r.bx) * 3;
        std::uint8_t* regs = dac_.data() + r.bx * 3;
        if (set) {
            for (std::size_t i = 0; i < n; ++i) regs[i] = table[i] & 0x3F;
        } else {
            std::memcpy(table, regs, n);
        }
    }

    std::uint8_t input_status() {
        auto now = RetraceClock::clock::now();
        std::int64_t phase = clock_.phase_at(now);
        if (phase == last_phase_) {
            // Nothing changed since the last read: wait for the signal to
            // change and report the level it changed to (a poller would see
            // nothing else meanwhile).
            auto edge = clock_.next_edge(now);
            std::this_thread::sleep_until(edge);
            phase = clock_.phase_at(edge);
        }
        bool level = RetraceClock::phase_in_retrace(phase);
        // A retrace start is what a poller sees as 0 followed by 1: a first
        // read that lands inside a retrace does not count as one.
        bool start = level && phase == last_phase_ + 1;
        // If phase p is outside retrace and p+1 inside, reads in p and then p+1 count one start.
        // Reads in p-1 and then p+1 count none, since the step is not one.
        last_phase_ = phase;
        if (start) {
            ++retraces_;
            // Each counted start hands the current picture to the display, then calls the
            // observer.
            if (display_) display_->retrace(picture());
            if (observer_) observer_();
        }
        // 09h sets bits 0 and 3 together during retrace.
        return level ? 0x09 : 0x00;
    }

    std::uint8_t mode_ = MODE_TEXT;
    std::array<std::uint8_t, 256> bda_{};
    std::array<std::uint8_t, FRAME_BYTES> frame_{};
    std::array<std::uint8_t, 768> dac_{};
    std::uint8_t write_index_ = 0, read_index_ = 0;
    int write_phase_ = 0, read_phase_ = 0;
    std::uint8_t dac_state_ = 0;
    Adapter adapter_ = Adapter::vga_color;
    DisplayKind choice_ = DisplayKind::automatic;
    RetraceClock clock_;
    // Phase of the signal at the last read of 3DAh; none yet: no phase + 1.
    static constexpr std::int64_t NO_READ = std::numeric_limits<std::int64_t>::min() / 2;
    std::int64_t last_phase_ = NO_READ;
    std::uint64_t retraces_ = 0;
    std::unique_ptr<Display> display_;
    std::function<void()> observer_;
    std::optional<FullPicture> full_; // shown in place of the frame buffer
    std::uint64_t full_serial_ = 0;   // counts the pictures handed over
};

// Built on first use; every free function below goes through this one instance.
Vga& vga() {
    static Vga state;
    return state;
}

} // namespace

// The DAC is masked and passed through scale6 once into a 256-entry table of triples, which each
// frame byte then indexes.
void picture_rgb(const Picture& p, std::span<std::uint8_t> out) {
    std::array<std::uint8_t, 768> scaled;
    for (std::size_t i = 0; i < 768; ++i) scaled[i] = scale6(p.dac[i] & 0x3F);
    // Stops at the end of the frame or at the last whole triple that fits in out, whichever comes
    // first.
    for (std::size_t i = 0; i < FRAME_BYTES && 3 * i + 2 < out.size(); ++i) {
        const std::uint8_t* c = &scaled[p.pixels[i] * 3];
        out[3 * i] = c[0];
        out[3 * i + 1] = c[1];
        out[3 * i + 2] = c[2];
    }
}

// Only segment A000h, the frame buffer, and 0040h, the data area, map; any other segment gives
// null.
std::uint8_t* MK_FP(std::uint16_t segment, std::uint16_t offset) {
    if (segment == 0xA000) return vga().frame(offset);
    if (segment == 0x0040) return vga().bda(offset);
    return nullptr;
}

std::uint16_t peek(std::uint16_t segment, std::uint16_t offset) {
    const std::uint8_t* lo = MK_FP(segment, offset);
    // A little-endian word in which a byte outside the area reads as 0. Offset FFFFh has no high
    // byte rather than wrapping to 0. After reset, peek(0x40, 0x4A) gives 80, since 4Bh is zero.
    const std::uint8_t* hi = offset < 0xFFFF ? MK_FP(segment, static_cast<std::uint16_t>(offset + 1)) : nullptr;
    return static_cast<std::uint16_t>((lo ? *lo : 0) | ((hi ? *hi : 0) << 8));
}

void outportb(std::uint16_t port, std::uint8_t value) { vga().out(port, value); }
std::uint8_t inportb(std::uint16_t port) { return vga().in(port); }

void int86(int interrupt, REGS* in, REGS* out) {
    if (!in || !out) return;
    // Works on a copy, so in and out may be the same REGS; other interrupts return the registers
    // unchanged.
    REGS r = *in;
    if (interrupt == 0x10) vga().int10(r);
    *out = r;
}

int getch() { return vga().getch(); }

bool show_picture(const FullPicture& picture) { return vga().show(picture); }

void use_display(DisplayKind kind) { vga().choose(kind); }
DisplayKind active_display() { return vga().active(); }
void set_adapter(Adapter adapter) { vga().set_adapter(adapter); }
void reset() { vga().reset(); }
std::uint8_t current_mode() { return vga().mode(); }
std::span<std::uint8_t, FRAME_BYTES> frame_buffer() { return vga().frame_span(); }
std::array<std::uint8_t, 768> dac() { return vga().dac(); }
std::uint64_t retraces_seen() { return vga().retraces(); }
void on_retrace(std::function<void()> observer) { vga().set_observer(std::move(observer)); }

// picture_rgb reads only the frame and the DAC, so a picture given to show_picture does not appear
// here.
std::vector<std::uint8_t> shown_rgb() {
    std::vector<std::uint8_t> rgb(FRAME_BYTES * 3);
    picture_rgb(vga().picture(), rgb);
    return rgb;
}

} // namespace video
