// Turns the bytes a terminal sends for keys into PC key codes as getch returns
// them: an ordinary key is its byte, an extended key is 0 followed by its scan
// code. A pure state machine: the owner of the terminal feeds it bytes and,
// when pending() says a sequence is unfinished and the terminal has been
// silent for a short while, calls timeout().
//
// It knows the sequences of xterm and its kin (CSI and SS3 forms, normal and
// application cursor mode, "CSI 1;5D"-style modifiers), rxvt ("ESC[7~",
// "ESC O d", "ESC[5^"), tmux and screen ("ESC[1~"), and the Linux console
// ("ESC[[A" for F1; Ctrl is asked for through a callback there, since that
// console sends plain Left for Ctrl-Left). Unknown or broken sequences are
// dropped whole, without dropping the key that follows them; so are the string
// replies some terminals send unasked (OSC colours, DCS, APC, PM). Two replies
// to our own questions are kept for whoever asked: the primary device
// attributes (ESC [ ? 62;4 c) and the terminal's name (ESC P > | name ESC \).
// Mouse reports, in the SGR form (ESC [ < b ; x ; y M or m) and the old X10
// one (ESC [ M and three bytes), are taken whole: a notch of the wheel up or
// down becomes three Up or Down keys, every other mouse event is dropped.
//
// Bytes: the terminal's Backspace (DEL, 0x7F) becomes 8 as on the PC; 0x08
// stays 8. Code 127 still arrives by typing the glyph of byte 127, the house
// (U+2302), as UTF-8: UTF-8 input is turned into its code page 437 byte where
// there is one and dropped otherwise (or, with set_utf8, passed on as its
// UTF-8 bytes); bytes 0x80-0xFF that are not UTF-8 (a terminal in a Latin-1
// locale) come as themselves.
#pragma once

#include "pc_keys.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace con {

class KeyDecoder {
public:
    // ctrl_held, when set, tells whether Ctrl is down right now (the Linux
    // console's shift state); it is asked for keys that came without any
    // modifier in their sequence.
    explicit KeyDecoder(std::function<bool()> ctrl_held = {}) : ctrl_held_(std::move(ctrl_held)) {}

    void feed(uint8_t byte);
    // Whether a UTF-8 character is passed on as its bytes (on) or as its code
    // page 437 byte (off, the start). It counts when the character is taken,
    // so keys typed ahead arrive as the reader expects them then.
    void set_utf8(bool on) { utf8_ = on; }
    // The terminal has been silent: a lone Esc is delivered, an unfinished
    // sequence dropped, an unfinished UTF-8 character delivered as raw bytes.
    void timeout();
    // An Esc, sequence or UTF-8 character is unfinished.
    bool pending() const { return state_ != State::ground; }

    bool has_key() {
        settle();
        return !out_.empty();
    }

    // Device attribute replies seen so far, and the parameters of the last
    // one ("62;4;22").
    int attribute_replies() const { return attribute_replies_; }
    const std::string& attributes() const { return attributes_; }
    // The name the terminal last gave for itself ("kitty(0.26.5)"), or empty.
    const std::string& terminal_name() const { return terminal_name_; }
    // Pre: has_key().
    uint8_t next_key() {
        settle();
        uint8_t k = static_cast<uint8_t>(out_.front());
        out_.pop_front();
        return k;
    }
    // Takes the last key waiting if it is the ordinary key given; false
    // when it is not.
    bool take_last(uint8_t key) {
        const std::size_t n = out_.size();
        if (n == 0 || out_[n - 1] != key || (n >= 2 && out_[n - 2] == 0)) return false;
        out_.pop_back();
        return true;
    }
    // Takes the first waiting ordinary key (not part of an extended key) that
    // is one of keys out of the queue; the keys around it stay in order.
    // Returns it, or -1 when none is waiting.
    int take_key(std::string_view keys);

private:
    enum class State { ground, esc, csi, linux_fkey, ss3, utf8, string, string_esc, mouse_x10 };

    void ground(uint8_t b);
    void after_esc(uint8_t b);
    void in_csi(uint8_t b);
    void in_ss3(uint8_t b);
    void in_utf8(uint8_t b);
    void in_string(uint8_t b);
    void dispatch_csi(uint8_t final);
    void dispatch_ss3(uint8_t final);
    // modifiers: pc::Mods bits; explicit_modifiers: the sequence said which
    // (else Ctrl may come from the Linux console's shift state).
    void named(pc::Key key, int modifiers, bool explicit_modifiers);
    void extended(int scan) {
        out_.push_back(0);
        out_.push_back(static_cast<uint8_t>(scan));
    }
    // A mouse report of button code `button` (the wheel: 64 up, 65 down, plus
    // 4, 8, 16 for Shift, Alt, Ctrl).
    void mouse(int button);
    void flush_raw_utf8();
    // Turns a whole character waiting first into the bytes it arrives as.
    void settle();
    void end_string();

    std::function<bool()> ctrl_held_;
    State state_ = State::ground;
    std::string params_;
    uint8_t string_kind_ = 0; // ']', 'P', '_' or '^'
    bool string_empty_ = true;
    std::string string_; // the start of a DCS string, for the terminal's name
    bool overlong_ = false;
    int mouse_bytes_ = 0; // of an X10 mouse report still to come
    int mouse_button_ = 0;
    char32_t cp_ = 0;
    int need_ = 0;
    std::string raw_;
    bool utf8_ = false;
    // Key bytes, and whole UTF-8 characters as their code point with
    // whole_char set.
    static constexpr char32_t whole_char = 0x80000000;
    std::deque<char32_t> out_;
    int attribute_replies_ = 0;
    std::string attributes_;
    std::string terminal_name_;
};

} // namespace con
