#include "tty_caps.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace con {
namespace {

bool starts_with(const char* s, std::string_view prefix) {
    return s && std::string_view(s).substr(0, prefix.size()) == prefix;
}

bool set(const char* s) { return s && *s; }

bool equals(const char* s, std::string_view v) { return s && std::string_view(s) == v; }

// A multiplexer between us and the terminal passes no graphics on (Debian's
// tmux and GNU screen have no sixel or image passthrough).
bool multiplexed(const TermEnv& env) {
    return set(env.tmux) || set(env.sty) || starts_with(env.term, "screen") || starts_with(env.term, "tmux");
}

bool linux_console(const TermEnv& env) { return env.linux_console || starts_with(env.term, "linux"); }

} // namespace

TermEnv environment_of(bool linux_console) {
    TermEnv env;
    env.term = std::getenv("TERM");
    env.colorterm = std::getenv("COLORTERM");
    env.tmux = std::getenv("TMUX");
    env.sty = std::getenv("STY");
    env.term_program = std::getenv("TERM_PROGRAM");
    env.lc_terminal = std::getenv("LC_TERMINAL");
    env.linux_console = linux_console;
    return env;
}

ColorMode color_mode_for(const char* term, const char* colorterm) {
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return ColorMode::truecolor;
    if (!term || !*term) return ColorMode::ansi16;
    const std::string_view t(term);
    if (t.find("256") != std::string_view::npos || t.find("direct") != std::string_view::npos)
        return ColorMode::cube256;
    // Consoles that know only the sixteen ANSI colours.
    for (std::string_view p : {"linux", "vt", "ansi", "cons", "pcansi", "dumb", "sun", "wsvt", "mach"})
        if (t.substr(0, p.size()) == p) return ColorMode::ansi16;
    if (t.find("16color") != std::string_view::npos || t.find("8color") != std::string_view::npos)
        return ColorMode::ansi16;
    return ColorMode::cube256;
}

bool erase_uses_background(const char* term, const char* tmux) {
    // GNU screen erases with the default background unless "defbce on"; tmux
    // also uses TERM=screen* but does erase with the current background.
    return !(starts_with(term, "screen") && !set(tmux));
}

bool attributes_have_sixel(std::string_view attributes) {
    while (!attributes.empty()) {
        const std::size_t end = std::min(attributes.find(';'), attributes.size());
        int v = -1;
        auto [p, ec] = std::from_chars(attributes.data(), attributes.data() + end, v);
        if (ec == std::errc() && p == attributes.data() + end && v == 4) return true;
        attributes.remove_prefix(std::min(end + 1, attributes.size()));
    }
    return false;
}

TerminalCaps caps_from_environment(const TermEnv& env) {
    TerminalCaps caps;
    caps.linux_console = linux_console(env);
    // The Linux console itself (TIOCLINUX) turns 24-bit colours into its own
    // sixteen by rough thresholds: the VGA's colours come out better asked for
    // by their ANSI numbers.
    caps.colors = env.linux_console ? ColorMode::ansi16 : color_mode_for(env.term, env.colorterm);
    caps.bce = erase_uses_background(env.term, env.tmux);
    if (caps.linux_console || multiplexed(env)) {
        caps.graphics_known = true;
    } else if (equals(env.term, "xterm-kitty")) {
        caps.graphics = Graphics::kitty;
        caps.graphics_known = true;
    } else if (equals(env.term_program, "iTerm.app") || equals(env.lc_terminal, "iTerm2")) {
        caps.graphics = Graphics::iterm2;
        caps.graphics_known = true;
    }
    return caps;
}

void take_reply(TerminalCaps& caps, const TermReply& reply) {
    caps.graphics_known = true;
    const std::string_view name(reply.version);
    if (name.substr(0, 5) == "kitty")
        caps.graphics = Graphics::kitty;
    else if (name.substr(0, 6) == "iTerm2")
        caps.graphics = Graphics::iterm2;
    else if (reply.answered && attributes_have_sixel(reply.attributes))
        caps.graphics = Graphics::sixel;
    else
        caps.graphics = Graphics::none;
}

} // namespace con
