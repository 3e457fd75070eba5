// What the terminal can show, decided once by the terminal's owner and used by
// everything that draws on it: the text writer and the picture display take
// their colours from the same answer. Pure decisions over what the
// environment and the terminal say, kept apart so that they can be tested.
#pragma once

#include <string>
#include <string_view>

namespace con {

enum class ColorMode {
    ansi16,    // SGR 30-37 / 90-97 and 40-47 (the Linux console and kin)
    cube256,   // nearest entry of the 256-colour cube and grey ramp (16-255)
    truecolor, // 24-bit RGB
};

// How pictures can be drawn beyond coloured character cells.
enum class Graphics { none, sixel, kitty, iterm2 };

// What the environment says about the terminal; any field may be null.
struct TermEnv {
    const char* term = nullptr;         // TERM
    const char* colorterm = nullptr;    // COLORTERM
    const char* tmux = nullptr;         // TMUX
    const char* sty = nullptr;          // STY (GNU screen)
    const char* term_program = nullptr; // TERM_PROGRAM
    const char* lc_terminal = nullptr;  // LC_TERMINAL
    bool linux_console = false;         // the terminal answered TIOCLINUX
};

// The environment of this process.
TermEnv environment_of(bool linux_console);

// What the terminal answered when asked (primary device attributes, and its
// name and version, XTVERSION).
struct TermReply {
    bool answered = false;  // the device attributes came back in time
    std::string attributes; // their parameters: "62;4;22"
    std::string version;    // the name it gave: "kitty(0.26.5)"; empty when none
};

struct TerminalCaps {
    ColorMode colors = ColorMode::cube256;
    bool bce = true;            // erasing fills with the current background
    bool linux_console = false; // 16 colours, 8 backgrounds, few block glyphs
    Graphics graphics = Graphics::none;
    // Whether graphics are decided; if not, only the terminal can tell.
    bool graphics_known = false;
};

// Everything the environment tells: colours, erasing, the Linux console, and
// graphics where TERM or the terminal program names them (kitty, iTerm2) or
// rules them out (the Linux console; tmux and GNU screen, which pass no
// graphics on).
TerminalCaps caps_from_environment(const TermEnv& env);

// Settles graphics from the terminal's reply: kitty or iTerm2 when it names
// itself so, sixel when its device attributes list 4, none otherwise (no
// reply in time included).
void take_reply(TerminalCaps& caps, const TermReply& reply);

// The colour rules: 24-bit where COLORTERM says truecolor or 24bit, 16
// colours for consoles known to have 16 (and no TERM at all), the 256-colour
// cube everywhere else.
ColorMode color_mode_for(const char* term, const char* colorterm);

// Whether erasing fills with the current background (back-colour erase): all
// terminals we know but GNU screen in its default setting.
bool erase_uses_background(const char* term, const char* tmux);

// Whether device attribute parameters ("62;4;22") list 4, sixel graphics.
bool attributes_have_sixel(std::string_view attributes);

} // namespace con
