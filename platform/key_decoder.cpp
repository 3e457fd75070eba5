#include "key_decoder.h"

#include "cp437.h"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace con {
namespace {

// Longest parameter string kept; longer sequences are still consumed to their
// final byte and then dropped.
constexpr std::size_t max_params = 32;

// Scan codes of the cursor block: plain, Ctrl, Alt.
struct BlockCodes {
    uint8_t plain, ctrl, alt;
};
constexpr std::array<BlockCodes, 10> block = {{
    {72, 141, 152}, // up
    {80, 145, 160}, // down
    {75, 115, 155}, // left
    {77, 116, 157}, // right
    {71, 119, 151}, // home
    {79, 117, 159}, // end
    {73, 132, 153}, // pgup
    {81, 118, 161}, // pgdn
    {82, 146, 162}, // ins
    {83, 147, 163}, // del
}};

// Function keys F1-F12: plain, Shift, Ctrl, Alt.
uint8_t fkey_code(int n, int modifiers) {
    const bool shift = modifiers & 1, alt = modifiers & 2, ctrl = modifiers & 4;
    if (n <= 10) {
        const int base = ctrl ? 94 : alt ? 104 : shift ? 84 : 59;
        return static_cast<uint8_t>(base + n - 1);
    }
    const int base = ctrl ? 137 : alt ? 139 : shift ? 135 : 133;
    return static_cast<uint8_t>(base + n - 11);
}

// Alt with a letter, digit, '-' or '=' (the terminal sends Esc before the key):
// the PC's scan code, or 0.
uint8_t alt_code(uint8_t c) {
    static constexpr const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr int first[] = {16, 30, 44};
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    for (int r = 0; r < 3; ++r)
        if (const char* p = std::strchr(rows[r], c); p && c)
            return static_cast<uint8_t>(first[r] + (p - rows[r]));
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + c - '1');
    if (c == '0') return 129;
    if (c == '-') return 130;
    if (c == '=') return 131;
    return 0;
}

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
    case State::ground:
        ground(b);
        break;
    case State::esc:
        after_esc(b);
        break;
    case State::csi:
        in_csi(b);
        break;
    case State::linux_fkey:
        state_ = State::ground;
        if (b >= 'A' && b <= 'E')
            named(Key::f1, b - 'A' + 1, 0, false);
        else if (b == 0x1B || b < 0x20 || b >= 0x80)
            feed(b); // not part of the sequence: it starts something new
        break;
    case State::ss3:
        in_ss3(b);
        break;
    case State::utf8:
        in_utf8(b);
        break;
    case State::string:
    case State::string_esc:
        in_string(b);
        break;
    }
}

void KeyDecoder::in_string(uint8_t b) {
    // Runs to BEL or ST (ESC \); an ESC followed by anything else ends the
    // string and starts a new sequence.
    if (state_ == State::string_esc) {
        state_ = State::ground;
        if (b != '\\') after_esc(b);
        return;
    }
    string_empty_ = false;
    if (b == 7)
        state_ = State::ground;
    else if (b == 0x1B)
        state_ = State::string_esc;
}

void KeyDecoder::ground(uint8_t b) {
    if (b == 0x1B) {
        state_ = State::esc;
    } else if (b == 0x7F) {
        out_.push_back(8); // the terminal's Backspace
    } else if (b == 0) {
        extended(3); // Ctrl-@, as the PC reports it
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
    } else if (b == 0x1B) {
        out_.push_back(27); // Esc twice
        state_ = State::esc;
    } else if (b == 0x7F || b == 8) {
        extended(14); // Alt-Backspace
    } else if (b == 13) {
        extended(28); // Alt-Enter
    } else if (uint8_t alt = alt_code(b)) {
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
        if (!overlong_) dispatch_csi(b);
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
    const bool valid = cp_ >= min_for_length[raw_.size() - 1] && cp_ <= 0x10FFFF &&
                       !(cp_ >= 0xD800 && cp_ <= 0xDFFF);
    if (!valid) {
        state_ = State::utf8;
        flush_raw_utf8();
        return;
    }
    if (auto byte = cp437::from_unicode(cp_)) out_.push_back(*byte);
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
        if (keys.find(static_cast<char>(out_[i])) != std::string_view::npos) {
            const uint8_t k = out_[i];
            out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(i));
            return k;
        }
    }
    return -1;
}

void KeyDecoder::timeout() {
    switch (state_) {
    case State::ground:
        return;
    case State::esc:
        out_.push_back(27);
        break;
    case State::utf8:
        flush_raw_utf8();
        break;
    case State::csi:
    case State::ss3:
        // Esc and '[' or 'O' alone were Alt with that key; anything longer is
        // an unfinished sequence and dropped.
        if (params_.empty() && !overlong_) extended(state_ == State::csi ? 26 : 24);
        break;
    case State::linux_fkey:
        break;
    case State::string:
    case State::string_esc:
        // Esc and the introducer alone were Alt with that key.
        if (string_empty_ && state_ == State::string) {
            if (string_kind_ == 'P') extended(25);
            if (string_kind_ == ']') extended(27);
        }
        break;
    }
    state_ = State::ground;
}

void KeyDecoder::named(Key key, int fkey, int modifiers, bool explicit_modifiers) {
    if (!explicit_modifiers && ctrl_held_ && ctrl_held_()) modifiers |= 4;
    if (key == Key::f1) {
        extended(fkey_code(fkey, modifiers));
        return;
    }
    const BlockCodes& c = block[static_cast<std::size_t>(key)];
    extended((modifiers & 4) ? c.ctrl : (modifiers & 2) ? c.alt : c.plain);
}

void KeyDecoder::dispatch_csi(uint8_t final) {
    // Replies and reports with a private prefix (mouse, device attributes) and
    // sequences with intermediates are not keys we know.
    if (!params_.empty() && (params_[0] < '0' || params_[0] > ';')) return;
    if (params_.find_first_of(" !\"#%&'()*+,-./") != std::string::npos) return;
    std::vector<int> n;
    if (!parse_numbers(params_, n)) return;
    const bool has_mod = n.size() >= 2;
    const int mod = has_mod && n[1] > 0 ? n[1] - 1 : 0;

    auto cursor = [&](Key k) {
        if (n.size() > 2 || (n[0] > 1)) return; // "CSI 1;5D" and "CSI D" only
        named(k, 0, mod, has_mod);
    };
    switch (final) {
    case 'A': return cursor(Key::up);
    case 'B': return cursor(Key::down);
    case 'C': return cursor(Key::right);
    case 'D': return cursor(Key::left);
    case 'H': return cursor(Key::home);
    case 'F': return cursor(Key::end);
    case 'P': case 'Q': case 'R': case 'S':
        if (n.size() > 2 || n[0] > 1) return;
        return named(Key::f1, final - 'P' + 1, mod, has_mod);
    case 'Z':
        if (params_.empty()) extended(15); // Shift-Tab
        return;
    case 'a': case 'b': case 'c': case 'd': // rxvt: Shift with an arrow
        if (!params_.empty()) return;
        return named(final == 'a' ? Key::up : final == 'b' ? Key::down : final == 'c' ? Key::right : Key::left,
                     0, 1, true);
    case '~': case '^': case '$': case '@': {
        if (n.size() > 2) return;
        int m = mod;
        bool explicit_mod = has_mod;
        if (final != '~') {
            if (has_mod) return;
            m = final == '^' ? 4 : final == '$' ? 1 : 5; // rxvt: Ctrl, Shift, Ctrl-Shift
            explicit_mod = true;
        }
        switch (n[0]) {
        case 1: case 7: return named(Key::home, 0, m, explicit_mod);
        case 2: return named(Key::ins, 0, m, explicit_mod);
        case 3: return named(Key::del, 0, m, explicit_mod);
        case 4: case 8: return named(Key::end, 0, m, explicit_mod);
        case 5: return named(Key::pgup, 0, m, explicit_mod);
        case 6: return named(Key::pgdn, 0, m, explicit_mod);
        case 11: case 12: case 13: case 14: case 15:
            return named(Key::f1, n[0] - 10, m, explicit_mod);
        case 17: case 18: case 19: case 20: case 21:
            return named(Key::f1, n[0] - 11, m, explicit_mod);
        case 23: case 24:
            return named(Key::f1, n[0] - 12, m, explicit_mod);
        default:
            return;
        }
    }
    default:
        return;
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
    case 'A': return named(Key::up, 0, mod, has_mod);
    case 'B': return named(Key::down, 0, mod, has_mod);
    case 'C': return named(Key::right, 0, mod, has_mod);
    case 'D': return named(Key::left, 0, mod, has_mod);
    case 'H': return named(Key::home, 0, mod, has_mod);
    case 'F': return named(Key::end, 0, mod, has_mod);
    case 'P': case 'Q': case 'R': case 'S':
        return named(Key::f1, final - 'P' + 1, mod, has_mod);
    // rxvt: Ctrl with an arrow.
    case 'a': return named(Key::up, 0, 4, true);
    case 'b': return named(Key::down, 0, 4, true);
    case 'c': return named(Key::right, 0, 4, true);
    case 'd': return named(Key::left, 0, 4, true);
    default:
        break;
    }
    if (!params_.empty()) return;
    // The numeric keypad in application mode: its characters.
    static constexpr std::string_view keypad_finals = "jklmnopqrstuvwxyXM";
    static constexpr std::string_view keypad_chars = "*+,-./0123456789=\r";
    if (auto i = keypad_finals.find(static_cast<char>(final)); i != std::string_view::npos)
        out_.push_back(static_cast<uint8_t>(keypad_chars[i]));
}

} // namespace con
