// Control of the console's device: choosing the headless device in tests,
// reading its cells back, flushing, ringing the bell, handing the terminal
// over to other programs, and following the terminal's size. The programs'
// own code uses flush, bell, the hand-over and the size; tests use the rest.
#pragma once

#include "cell.h"
#include "tty_caps.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace con {

// Selects the headless device with the given size. Call before any other
// console function; a later call starts a fresh, blank headless screen.
void use_headless(int width, int height);

// Queues key bytes for getch on the headless device, exactly as getch returns
// them (an extended key is "\0" followed by its scan code byte).
void push_keys(std::string_view keys);

// Queues a change of the headless screen's size at this point of the keys:
// when a key wait reaches it, the console takes the new size, as it does when
// a terminal is resized.
void push_resize(int width, int height);

// When the scripted keys run out, getch on the headless device returns Esc (27)
// and counts the underflow here.
int key_underflows();

// Headless (or any device's) model readback, screen coordinates 1-based.
Cell cell_at(int x, int y);
// The text of a screen row as code page 437 bytes (a glyph that has no byte
// reads as '?'), trailing blanks kept; right halves of wide glyphs and marks
// are left out.
std::string row_text(int y);
// The text of a screen row as UTF-8: each glyph with its marks, trailing
// blanks kept, right halves of wide glyphs left out.
std::string row_utf8(int y);
int cursor_x(); // screen column of the cursor, 1-based
int cursor_y(); // screen row of the cursor, 1-based
int bell_count();

// Draws every change of the model on the device now (getch does this itself).
void flush();

// Rings the bell: the one way every program signals an error.
void bell();

// Teletype output for the console device stream ("con"): like putch over the
// whole screen. Before the console has been drawn on, the bytes go straight to
// the terminal at its own cursor, so that messages printed before the viewer
// takes the screen appear where the shell left off.
void write_stream(std::string_view bytes);

// Waits until descriptor fd is ready for events (POLLIN or POLLOUT), showing
// the screen first and watching the keyboard meanwhile. Returns false when one
// of stop_keys (ordinary key bytes, e.g. Esc) was typed first: that key is
// taken, every other key stays queued for getch. Without a console (a program
// that never drew) it only waits for fd.
bool wait_ready(int fd, short events, std::string_view stop_keys);

// For a command that watched for Esc, before it returns: when a lone Esc is
// still being told apart from the start of a key sequence, waits until it is
// told (at most 50 ms) and takes it if it is the Esc key. True when it did.
bool take_escape();

// Whether descriptor fd is the terminal the console reads its keys from.
bool is_keyboard(int fd);

// The keyboard read as a text, as the DOS console's cooked input: typed
// characters are echoed at the cursor (each call goes on where the echo of the
// last one stopped), Backspace erases, Enter ends the line. Returns one line
// with its LF, at most n bytes. Ctrl-Z or Ctrl-D at the start of a line ends
// the text (0 bytes, ended set); Ctrl-C or Esc end it after the characters
// typed so far. Extended keys and other control keys are ignored.
std::size_t read_keyboard(char* buf, std::size_t n, bool& ended);

// Hand-over: suspend() puts the terminal back into its normal mode (attributes
// reset, cursor shown, scroll region reset) so another program can use it,
// with fresh_line the cursor at the start of a line of its own (below the
// cursor's row, unless the cursor stands at the start of its row already);
// resume() takes it back into raw mode and makes the next flush repaint every
// cell. Both are no-ops on the headless device.
void suspend(bool fresh_line = false);
void resume();

// Restores the terminal completely (as at the end of the program). Safe to call
// more than once; called by dos::exit and on fatal signals (by_signal: also
// by a hang-up).
void shutdown(bool by_signal = false);

// From now on an end by a signal from outside (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT), a hang-up or a crash leaves the screen as a program that ends
// with its last page on the screen does: the bottom row cleared in the
// colours in force, the cursor at its first column, where the shell's
// message and prompt then appear.
void end_on_bottom_row();

// ---- The screen's size while the program runs ----
//
// The console follows the terminal's size: when the terminal is resized (also
// while the program was stopped), the model takes the new size at the next
// look at the terminal (a key wait, kbhit, a wait for a descriptor): the cells
// that still fit are kept, the window becomes the whole screen, and the
// screen is drawn at the new size. The program lays itself out again when it
// learns of it (gettextinfo then gives the new size, as bytes: at most 255).
// Until then, in a program that asks for the news, output past the last row
// stays on that row: what it still draws for the old size never scrolls the
// screen (and no rows go to the terminal's scrollback).

// Whether the size changed since the last call (the news is taken).
bool size_changed();

// The key wait of a program's command loop: getch, except that it returns
// key_resized without a key when the size changed since size_changed() last
// said so, before or while it waits. With wheel, the terminal reports the
// mouse wheel while it waits (and until another wait starts): each notch up
// or down arrives as three Up or Down keys (0, 72 and 0, 80). Mouse
// reporting takes text selection away from the user, so only the command
// loop's wait asks for it; every other wait, a hand-over and every way out
// switch it off.
constexpr int key_resized = -1;
int getch_or_resize(bool wheel);

// ---- Raw output over the text screen: pictures on the terminal ----

// The terminal's abilities, detected once for the text and the pictures
// alike; null when the console is not on a terminal. With graphics, what the
// environment leaves open (sixel, kitty) is asked of the terminal, once, with
// a bounded wait; keys typed meanwhile are kept.
const TerminalCaps* terminal_caps(bool graphics);

struct ScreenGeometry {
    int cols = 0, rows = 0;
    int xpixel = 0, ypixel = 0; // the text area in pixels; 0 when unknown
    bool operator==(const ScreenGeometry&) const = default;
};
ScreenGeometry screen_geometry();

// While an overlay is up its bytes go to the terminal as they are and the
// console draws nothing of its own. `restore` undoes what the overlay does to
// the terminal (shows the cursor, removes an image, resets colours); it is
// written on every way out, signals, crashes and a stop included, so it is
// registered here before the overlay hides or draws anything. `redraw` is
// called when the terminal's contents were lost (continued after a stop,
// resized). end_overlay writes `restore`; the next flush draws every cell.
void begin_overlay(std::string_view restore, std::function<void()> redraw);
void write_overlay(std::string_view bytes);
void end_overlay();

} // namespace con
