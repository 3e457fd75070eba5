#include "key_decoder.h"

#include "cp437.h"
#include "pc_keys.h"
#include "unicode.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace con {
namespace {

using pc::Key;

// Longest parameter string kept; longer sequences are still consumed to their
// final byte and then dropped.
constexpr std::size_t max_params = 32;

// Longest start of a DCS string kept (the terminal's name is short).
constexpr std::size_t max_string = 80;

// Splits "a;b;c" into numbers; empty fields are 0. False on anything else.
bool parse_numbers(const std::string& s, std::vector<int>& out) {
    out.clear();
    std::size_t i = 0;
    while (true) {
        int v = 0;
        auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
        if (ec == std::errc::result_out_of_range) return false;
        out.push_back(ec == std::errc() ? v : 0);
        i = static_cast<std::size_t>(p - s.data());
        if (i == s.size()) return true;
        if (s[i] != ';') return false;
        ++i;
    }
}

} // namespace

void KeyDecoder::feed(uint8_t b) {
    switch (state_) {
    case State::ground: ground(b); break;
    case State::esc: after_esc(b); break;
    case State::csi: in_csi(b); break;
    case State::linux_fkey:
        state_ = State::ground;
        if (b >= 'A' && b <= 'E')
            named(pc::function_key(b - 'A' + 1), 0, false);
        else if (b == 0x1B || b < 0x20 || b >= 0x80)
            feed(b); // not part of the sequence: it starts something new
        break;
    case State::ss3: in_ss3(b); break;
    case State::utf8: in_utf8(b); break;
    case State::string:
    case State::string_esc: in_string(b); break;
    case State::mouse_x10:
        // Button, column and row, each a byte of 32 plus the value.
        if (mouse_bytes_ == 3) mouse_button_ = b - 32;
        if (--mouse_bytes_ == 0) {
            state_ = State::ground;
            mouse(mouse_button_);
        }
        break;
    }
}

void KeyDecoder::mouse(int button) {
    // The button number with Shift (4), Meta (8) and Ctrl (16) added; the
    // wheel turned up is 64, down 65.
    constexpr int modifier_bits = 4 | 8 | 16;
    constexpr int wheel_up = 64, wheel_down = 65;
    const int wheel = button & ~modifier_bits;
    if (wheel != wheel_up && wheel != wheel_down) return;
    for (int k = 0; k < 3; ++k) named(wheel == wheel_up ? Key::up : Key::down, 0, true);
}

void KeyDecoder::in_string(uint8_t b) {
    // Runs to BEL or ST (ESC \); an ESC followed by anything else ends the
    // string and starts a new sequence.
    if (state_ == State::string_esc) {
        state_ = State::ground;
        if (b == '\\')
            end_string();
        else
            after_esc(b);
        return;
    }
    string_empty_ = false;
    if (b == 7) {
        state_ = State::ground;
        end_string();
    } else if (b == 0x1B) {
        state_ = State::string_esc;
    } else if (string_kind_ == 'P' && string_.size() < max_string) {
        string_.push_back(static_cast<char>(b));
    }
}

void KeyDecoder::end_string() {
    // XTVERSION's reply: DCS > | name ST.
    if (string_kind_ == 'P' && string_.starts_with(">|")) terminal_name_ = string_.substr(2);
}

void KeyDecoder::ground(uint8_t b) {
    if (b == 0x1B) {
        state_ = State::esc;
    } else if (b == 0x7F) {
        out_.push_back(8); // the terminal's Backspace
    } else if (b == 0) {
        extended(pc::scan::ctrl_at);
    } else if (b < 0x80) {
        out_.push_back(b);
    } else if (b >= 0xC2 && b <= 0xF4) {
        state_ = State::utf8;
        raw_.assign(1, static_cast<char>(b));
        need_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        cp_ = b & (b < 0xE0 ? 0x1F : b < 0xF0 ? 0x0F : 0x07);
    } else {
        out_.push_back(b); // not UTF-8: the byte itself
    }
}

void KeyDecoder::after_esc(uint8_t b) {
    state_ = State::ground;
    if (b == '[') {
        state_ = State::csi;
        params_.clear();
        overlong_ = false;
    } else if (b == 'O') {
        state_ = State::ss3;
        params_.clear();
        overlong_ = false;
    } else if (b == ']' || b == 'P' || b == '_' || b == '^') {
        state_ = State::string;
        string_kind_ = b;
        string_empty_ = true;
        string_.clear();
    } else if (b == 0x1B) {
        out_.push_back(27); // Esc twice
        state_ = State::esc;
    } else if (b == 0x7F || b == 8) {
        extended(pc::scan::alt_backspace);
    } else if (b == 13) {
        extended(pc::scan::alt_enter);
    } else if (uint8_t alt = pc::alt_code(static_cast<char>(b))) {
        extended(alt);
    } else if (b >= 0x20 && b < 0x7F) {
        out_.push_back(b); // Alt with a key the PC has no Alt code for: the key
    } else {
        out_.push_back(27);
        ground(b);
    }
}

void KeyDecoder::in_csi(uint8_t b) {
    if (b == '[' && params_.empty() && !overlong_) {
        state_ = State::linux_fkey;
    } else if ((b >= 0x30 && b <= 0x3F) || (b >= 0x20 && b <= 0x2F && b != '$')) {
        if (params_.size() < max_params)
            params_.push_back(static_cast<char>(b));
        else
            overlong_ = true;
    } else if ((b >= 0x40 && b <= 0x7E) || b == '$') {
        state_ = State::ground;
        if (b == 'M' && params_.empty() && !overlong_) {
            state_ = State::mouse_x10;
            mouse_bytes_ = 3;
        } else if (!overlong_) {
            dispatch_csi(b);
        }
    } else {
        // A control or non-ASCII byte cannot be part of the sequence: drop what
        // came so far and take the byte as the start of something new.
        state_ = State::ground;
        feed(b);
    }
}

void KeyDecoder::in_ss3(uint8_t b) {
    if ((b >= '0' && b <= '9') || b == ';') {
        if (params_.size() < max_params)
            params_.push_back(static_cast<char>(b));
        else
            overlong_ = true;
    } else if (b >= 0x40 && b <= 0x7E) {
        state_ = State::ground;
        if (!overlong_) dispatch_ss3(b);
    } else {
        state_ = State::ground;
        feed(b);
    }
}

void KeyDecoder::in_utf8(uint8_t b) {
    if ((b & 0xC0) != 0x80) {
        flush_raw_utf8();
        feed(b);
        return;
    }
    raw_.push_back(static_cast<char>(b));
    cp_ = (cp_ << 6) | (b & 0x3F);
    if (--need_ > 0) return;
    state_ = State::ground;
    static constexpr char32_t min_for_length[] = {0, 0x80, 0x800, 0x10000};
    const bool valid = cp_ >= min_for_length[raw_.size() - 1] && cp_ <= 0x10FFFF && !(cp_ >= 0xD800 && cp_ <= 0xDFFF);
    if (!valid) {
        state_ = State::utf8;
        flush_raw_utf8();
        return;
    }
    out_.push_back(whole_char | cp_);
}

void KeyDecoder::settle() {
    while (!out_.empty() && (out_.front() & whole_char)) {
        const char32_t cp = out_.front() & ~whole_char;
        out_.pop_front();
        if (utf8_) {
            std::string bytes;
            unicode::append_utf8(bytes, cp);
            for (auto b = bytes.rbegin(); b != bytes.rend(); ++b) out_.push_front(static_cast<uint8_t>(*b));
        } else if (auto byte = cp437::from_unicode(cp)) {
            out_.push_front(*byte);
        }
    }
}

void KeyDecoder::flush_raw_utf8() {
    for (char c : raw_) out_.push_back(static_cast<uint8_t>(c));
    raw_.clear();
    state_ = State::ground;
}

int KeyDecoder::take_key(std::string_view keys) {
    for (std::size_t i = 0; i < out_.size(); ++i) {
        if (out_[i] == 0) {
            ++i; // an extended key: 0, then its scan code
            continue;
        }
        if (out_[i] < 0x100 && keys.find(static_cast<char>(out_[i])) != std::string_view::npos) {
            const uint8_t k = out_[i];
            out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(i));
            return k;
        }
    }
    return -1;
}

void KeyDecoder::timeout() {
    switch (state_) {
    case State::ground: return;
    case State::esc: out_.push_back(27); break;
    case State::utf8: flush_raw_utf8(); break;
    case State::csi:
    case State::ss3:
        // Esc and '[' or 'O' alone were Alt with that key; anything longer is
        // an unfinished sequence and dropped.
        if (params_.empty() && !overlong_)
            extended(state_ == State::csi ? pc::scan::alt_left_bracket : pc::alt_code('o'));
        break;
    case State::linux_fkey:
    case State::mouse_x10: break;
    case State::string:
    case State::string_esc:
        // Esc and the introducer alone were Alt with that key.
        if (string_empty_ && state_ == State::string) {
            if (string_kind_ == 'P') extended(pc::alt_code('p'));
            if (string_kind_ == ']') extended(pc::scan::alt_right_bracket);
        }
        break;
    }
    state_ = State::ground;
}

void KeyDecoder::named(pc::Key key, int modifiers, bool explicit_modifiers) {
    if (!explicit_modifiers && ctrl_held_ && ctrl_held_()) modifiers |= pc::ctrl;
    extended(pc::code_of(key, static_cast<unsigned>(modifiers)));
}

void KeyDecoder::dispatch_csi(uint8_t final) {
    const bool attributes =
        params_.starts_with('?') && params_.find_first_not_of("0123456789;", 1) == std::string::npos;
    if (final == 'c' && attributes) {
        attributes_ = params_.substr(1);
        ++attribute_replies_;
        return;
    }
    if (params_.starts_with('<') && (final == 'M' || final == 'm')) {
        std::vector<int> n;
        if (final == 'M' && parse_numbers(params_.substr(1), n) && n.size() == 3) mouse(n[0]);
        return;
    }
    // Other replies and reports with a private prefix (mouse, secondary
    // device attributes) and sequences with intermediates are not keys we know.
    if (!params_.empty() && (params_[0] < '0' || params_[0] > ';')) return;
    if (params_.find_first_of(" !\"#%&'()*+,-./") != std::string::npos) return;
    std::vector<int> n;
    if (!parse_numbers(params_, n)) return;
    // The modifier parameter is 1 + the bits Shift 1, Alt 2, Ctrl 4: the
    // same bits as pc::Mods.
    const bool has_mod = n.size() >= 2;
    const int mod = has_mod && n[1] > 0 ? n[1] - 1 : 0;

    auto cursor = [&](Key k) {
        if (n.size() > 2 || (n[0] > 1)) return; // "CSI 1;5D" and "CSI D" only
        named(k, mod, has_mod);
    };
    switch (final) {
    case 'A': return cursor(Key::up);
    case 'B': return cursor(Key::down);
    case 'C': return cursor(Key::right);
    case 'D': return cursor(Key::left);
    case 'H': return cursor(Key::home);
    case 'F': return cursor(Key::end);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        if (n.size() > 2 || n[0] > 1) return;
        return named(pc::function_key(final - 'P' + 1), mod, has_mod);
    case 'Z':
        if (params_.empty()) extended(pc::scan::shift_tab);
        return;
    case 'a':
    case 'b':
    case 'c':
    case 'd': // rxvt: Shift with an arrow
        if (!params_.empty()) return;
        return named(final == 'a'   ? Key::up
                     : final == 'b' ? Key::down
                     : final == 'c' ? Key::right
                                    : Key::left,
                     pc::shift, true);
    case '~':
    case '^':
    case '$':
    case '@': {
        if (n.size() > 2) return;
        int m = mod;
        bool explicit_mod = has_mod;
        if (final != '~') {
            if (has_mod) return;
            m = final == '^' ? pc::ctrl : final == '$' ? pc::shift : pc::ctrl | pc::shift; // rxvt
            explicit_mod = true;
        }
        switch (n[0]) {
        case 1:
        case 7: return named(Key::home, m, explicit_mod);
        case 2: return named(Key::ins, m, explicit_mod);
        case 3: return named(Key::del, m, explicit_mod);
        case 4:
        case 8: return named(Key::end, m, explicit_mod);
        case 5: return named(Key::pgup, m, explicit_mod);
        case 6: return named(Key::pgdn, m, explicit_mod);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return named(pc::function_key(n[0] - 10), m, explicit_mod);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return named(pc::function_key(n[0] - 11), m, explicit_mod);
        case 23:
        case 24: return named(pc::function_key(n[0] - 12), m, explicit_mod);
        default: return;
        }
    }
    default: return;
    }
}

void KeyDecoder::dispatch_ss3(uint8_t final) {
    std::vector<int> n;
    if (!parse_numbers(params_, n)) return;
    // Old xterms put the modifier alone ("ESC O 5 D"), newer ones after a 1.
    int mod = 0;
    bool has_mod = false;
    if (!params_.empty()) {
        has_mod = true;
        mod = (n.size() >= 2 ? n[1] : n[0]) - 1;
        if (mod < 0) mod = 0;
    }
    switch (final) {
    case 'A': return named(Key::up, mod, has_mod);
    case 'B': return named(Key::down, mod, has_mod);
    case 'C': return named(Key::right, mod, has_mod);
    case 'D': return named(Key::left, mod, has_mod);
    case 'H': return named(Key::home, mod, has_mod);
    case 'F': return named(Key::end, mod, has_mod);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return named(pc::function_key(final - 'P' + 1), mod, has_mod);
    // rxvt: Ctrl with an arrow.
    case 'a': return named(Key::up, pc::ctrl, true);
    case 'b': return named(Key::down, pc::ctrl, true);
    case 'c': return named(Key::right, pc::ctrl, true);
    case 'd': return named(Key::left, pc::ctrl, true);
    default: break;
    }
    if (!params_.empty()) return;
    // The numeric keypad in application mode: its characters.
    static constexpr std::string_view keypad_finals = "jklmnopqrstuvwxyXM";
    static constexpr std::string_view keypad_chars = "*+,-./0123456789=\r";
    if (auto i = keypad_finals.find(static_cast<char>(final)); i != std::string_view::npos)
        out_.push_back(static_cast<uint8_t>(keypad_chars[i]));
}

} // namespace con
