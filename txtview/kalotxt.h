// kalotxt: the globals and functions its files share.
//
// The viewer is plain procedural code over globals. Each function and global
// is defined in the file of its concern (startup, linestore, loader, render,
// loop, setup, search, jumps, print, diskwrite, editor, input, colors,
// setupscreens, help); this header declares them all.
//
// Screen layout of every screen: row 1 is the info line, rows 2 to
// screenheight - 1 the text area, row screenheight the key line. Screen
// coordinates are 1-based; line numbers are 0-based and shown plus 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console.h"
#include "console_control.h"

namespace kalotxt {

// ---------------------------------------------------------------- start-up

// The console's state, read at start-up and again at each new size (lay_out);
// only screenheight and screenwidth are used.
extern con::text_info txt_info;

// The program's own path (a full path, as DOS handed it over). Sized for
// Linux paths rather than DOS's 128 bytes.
extern char prg_name[4096];

// The program's base name in lower case; prefixes every fatal message.
// Sized for a Linux file name rather than DOS's 8 characters.
extern char name[256];

// 1 when the viewer has a file (named on the command line, or adopted after
// writing standard input to disk), 0 when it read standard input.
extern char file_r;

// The viewer's file name as typed on the command line (or in capitals once a
// written file is adopted). Sized for a Linux path.
extern char filename[4097];

// The file name as the info line shows it: upper case, cut from the front
// with an arrow when longer than 64 characters.
extern char message_str[66];

// The text at the left of the info line: message_str or the credit line.
extern const char* message;

// The build date, as "Apr 20 1996".
extern const char* date;

// The entry point. Ends the program through dos::exit; never returns.
int main(int argc, char** argv);
void read_name();

// Makes message_str the title of the file fname (upper case, cut from the
// front with an arrow when longer than 64 characters) and message show it.
void set_title(const char* fname);

// Prints "<name>: <msg>" to standard output (after clearing the screen when
// clear is set) and ends the program with code.
[[noreturn]] void fatal(int code, bool clear, const char* msg);

// Puts every global of the viewer, and the state its files keep to
// themselves, back as the program starts with, and gives the line store's
// lines and records back: the viewer can then start again in the same process
// (the tests start many). The console is left as it is.
// Pre: lines 0 .. tot_lines are heap blocks, as the loader leaves them.
void reset_state();

// ---------------------------------------------------------------- line store

struct str_struct {
    int16_t rec_num; // never used
    int32_t pos;     // never used
    char* str[32];   // the texts of 32 consecutive lines
};

// Most text lines loaded; line numbers 0 .. max_lines - 1.
constexpr int max_lines = 32000;
// Records of the line table. DOS had 1001 (32032 lines); the filler lines
// after the last text line reach tot_lines + screenheight - 2, so the table
// holds max_lines + 255 - 2 lines, enough for the tallest screen the console
// reports (255 rows).
constexpr int max_records = (max_lines + 255 - 2 + 31) / 32;

extern str_struct* ptrs[max_records];

// The number of the last text line (not a count); -1 for an empty text.
extern int16_t tot_lines;

// Pre: line was set (0 .. tot_lines + screenheight - 2 after loading).
// The text must not be written through; it stays valid for the whole run.
char* ptr(int line);
// Pre: 0 <= line < max_records * 32. Stores the pointer (no copy).
void setptr(int line, char* s);

// ---------------------------------------------------------------- loading

void open_file();
void read_file();
// The filler lines after the text, for a page of screenheight - 2 lines (at
// least 1): every line number up to tot_lines + screenheight - 2 is set
// (again when the screen has grown).
void set_fillers();
// Reads the next line of standard input, tabs expanded, into s (room for
// 2048 bytes). Returns 1 when the line was ended by the end of the input.
char getline(char* s);
void open_kbd();
// reset_state()'s part for the loader's own state.
void reset_loader_state();

// ---------------------------------------------------------------- rendering

// Copies at most len bytes of src from index start on into dest and always
// terminates it. Pre: start < strlen(src); dest has room for len + 1 bytes.
void strseg(char* dest, const char* src, int start, int len);
// Draws text line loc on screen row line from text column start; interprets
// the markup and may add a key binding. Leaves the normal colours set.
void putseg(int loc, int line, int start);
// Empties the key-command table and draws rows 2 .. screenheight - 1 for the
// page whose top line is line. Note the order: column first.
void disp_page(int column, int line);

// The key-command table. The texts are sized for the widest screen (255
// columns) instead of DOS's 80 bytes, so nothing a row shows is cut.
constexpr int max_commands = 25;
constexpr int command_size = 256;
extern char keycommand[max_commands];
extern char syscommand[max_commands][command_size];
extern int numcommand;
extern char sysmessage[command_size];
extern char tempstring[command_size];
extern int loopval;

// ---------------------------------------------------------------- command loop

// The key summary of the key line.
extern const char* keys;

// The marked block: line numbers, or block_unset.
constexpr int16_t block_unset = -32767;
extern int16_t block_begin;
extern int16_t block_end;

// One key: an ordinary key's code, or 256 + the scan code of an extended key.
int getscan();
void display();

// What the key of a key command does: ask before the command runs (the
// default), run it as DOS did, or never run it. Set from KALO_KEYCOMMANDS
// once at start-up; answering 'a' to the question makes it run.
enum class KeyCommands { ask, run, off };
extern KeyCommands key_commands;
void read_key_commands();

// ---------------------------------------------------------------- search
// search_string and search_type are the remembered search; the pattern's
// length (len) stays private to the search file, since a global of that name
// would shadow every local len.

// The buffer of an input field that takes 65 characters of UTF-8 (up to 4
// bytes each), with its two header bytes and the terminator.
constexpr int utf8_field_size = 65 * 4 + 3;

// Sized for 65 characters of UTF-8 rather than 65 bytes.
extern char search_string[utf8_field_size];
extern int search_type;
// type: 1 case-sensitive find, 2 find, 3 find next, 4 find previous.
// Returns the new top line, or line unchanged.
int find(int type, int line);
// reset_state()'s part for the remembered search (len included).
void reset_search_state();

// ---------------------------------------------------------------- jumps

extern int bookmarks[10];
int goto_line(int line);
// cmd 0 goes to a bookmark (returns the new top line), 1 sets one.
int bookmark(int cmd, int line);

// ---------------------------------------------------------------- printing

int open_prn();
void print(int line, int column);
void print_all();

// ---------------------------------------------------------------- disk, editor

// func 0 writes the whole text, 1 the marked block.
void write_file(int func);
void edit();

// ---------------------------------------------------------------- input field

// s[0] = most characters, s[1] = count typed, s + 2 = the text. Returns
// s + 2 on Enter, nullptr on Esc. In a UTF-8 view characters are typed as
// UTF-8 and the text takes at most size - 3 bytes (size 0: s[0] + 3). A
// character whose echo would reach the bottom right corner of the active
// window is not taken either, so the field never scrolls the screen.
char* _cgets(char* s, int size = 0);

// ---------------------------------------------------------------- character set
// The text is shown as UTF-8 (utf8_view set) or as code page 437. The view is
// chosen once the text is loaded, from KALO_CHARSET (cp437, utf-8, or auto,
// the default) or from the text itself; U switches it.

extern bool utf8_view;
// The loader's check: begin_charset_check() starts a text, check_charset()
// takes each line's bytes as loaded (n, up to its end or first NUL), with
// continues set when the line was split and its last character may go on in
// the next line.
void begin_charset_check();
void check_charset(const char* line, size_t n, bool continues);
// Whether the text checked is UTF-8: well-formed throughout, with at least one
// character of more than one byte.
bool text_is_utf8();
// The view once the text is loaded.
void choose_charset();
// Switches the view; keys are typed as UTF-8 in a UTF-8 view.
void set_utf8_view(bool on);

// ---------------------------------------------------------------- settings

// The two text settings hold 68 bytes as in the setup file, plus one guard
// byte that is always zero and never read from or written to the file, so
// that a field without a zero byte still ends within the array.
constexpr int setting_size = 68;
constexpr char builtin_edit_cmd[] = "edit @";
constexpr char builtin_port[] = "prn";
constexpr int16_t builtin_col[6] = {7, 0, 15, 0, 7, 0};
extern char edit_cmd[setting_size + 1];
extern char port[setting_size + 1];
// Normal fg, info fg, highlighted fg, normal bg, info bg, highlighted bg.
extern int16_t col[6];

void read_setup();
void write_setup();

// ---------------------------------------------------------------- setup screens, help

void colors(int column, int line);
void printer(int column, int line);
void editor(int column, int line);
void help(int column, int line);

// ---------------------------------------------------------------- shared helpers

void normal_colors();    // col[0] on col[3]
void info_colors();      // col[1] on col[4]
void highlight_colors(); // col[2] on col[5]
void blink_colors();     // col[2] + 128 on col[5]

// The four pairs above, for the functions that take one as a parameter.
enum class Colors { normal, info, highlight, blink };
void select_colors(Colors pair);

// Writes s as plain text (never a format) from the cursor, at most room bytes.
void cputs_cut(const char* s, int room);

// s itself when it is at most most bytes long; else the arrow "\x11\xc4\xc4"
// and the last keep bytes of s, or nothing when keep is below 1.
std::string cut_front(std::string_view s, int most, int keep);

// Every prompt and message of the key line. Each writes text from column 1
// of the last row in its colours, cut short of the right edge, has the rest
// of the row in the colours fill, and leaves the normal colours selected and
// the cursor behind the text. Pre: the whole screen is the active window.
//
// A prompt is in the highlighted colours and stops two columns short of the
// right edge, so that the answer typed behind it has room to begin.
void keyline_prompt(const char* text, Colors fill);
// A message stops one column short of the bottom right corner, where one
// more byte would scroll the screen.
void keyline_status(const char* text, Colors colors, Colors fill);

// The key line as the loop draws it: keys in the info line's colours. A
// one-row screen has no key line: its row gets the info line back.
void restore_keyline();
// The info line: column 1 of row 1, info-line colours, message (up to the
// position field), clear to the end of the row, normal colours.
void draw_info_line();
// The position field: at position_column() of row 1, "%5i, %4i" with
// line + 1 and column + 1, info-line colours, then normal colours.
void draw_position(int line, int column);
// Where the position field starts: column 65, or on a screen narrower than
// 75 columns the column that ends it at the right edge; 0 below 20 columns,
// where there is no field (and the info line's text takes the whole row).
int position_column();

// The full-screen pages (help, setup screens) on a screen smaller than they
// were laid out for show what fits: clip_at puts the cursor at (x, y) of the
// active window and returns whether that place is inside it; cputs_clipped
// then writes as cputs does, except that it writes nothing into the
// window's last column or past it (the rest of that row is dropped) and
// nothing below its last row (a line feed there drops everything up to the
// next clip_at), so the window never wraps or scrolls.
bool clip_at(int x, int y);
void cputs_clipped(const char* s);

// The error signal of every command: the character 7 to standard output.
void bell();

// A question on the key line about a file name or a command: the bell, then
// label "subject"? (y/n/a) in the highlighted colours, the subject cut from
// its front with an arrow so that the end of the question stays in view
// (control bytes shown as ^X); then keys until y, a, n or Esc (in either
// case). Returns 'y', 'a', or 0 for n and Esc. The key line is left as the
// question drew it.
int ask_yna(const char* label, const char* subject);

// ---------------------------------------------------------------- key watch
// (added with the commands that run over many lines: search, print, write)

// Long commands look for Esc between lines. watch_start() begins a command;
// watch_escape() returns 1 when the key waiting was Esc (any other key is
// read and dropped). The first call always looks; later calls look at most
// every few milliseconds, so a long run costs a few hundred looks, not one
// per line.
void watch_start();
int watch_escape();
// Before such a command returns: 1 when an Esc typed just before the end is
// still being told apart from a key sequence. It is waited for and taken as
// the command's stop, so it never reaches the command loop.
int watch_end();

} // namespace kalotxt
