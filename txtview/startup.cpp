// Start-up and shutdown: the console's geometry, the command line, the
// start-up screen while the text loads, the command loop, and a tidy end.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "about.h"
#include "console_control.h"
#include "dos.h"
#include "kalotxt.h"

#ifndef KALOTXT_BUILD_DATE
#define KALOTXT_BUILD_DATE __DATE__
#endif

namespace kalotxt {

using namespace con;

namespace {

// The build date as "Apr 20 1996": month, day without padding, year. The
// build gives "%b %d %Y" (day with a leading zero); __DATE__ pads the day
// with a blank instead. Both are folded to the one form here.
constexpr std::array<char, 12> make_date(const char* d) {
    std::array<char, 12> out{};
    int o = 0;
    int i = 0;
    for (; i < 4; ++i) out[o++] = d[i]; // "Apr "
    if (d[i] == '0' || d[i] == ' ') ++i;
    while (d[i] != 0 && o < 11) out[o++] = d[i++];
    return out;
}

constexpr std::array<char, 12> build_date = make_date(KALOTXT_BUILD_DATE);

const char credit_line[] = "Kalo-Txt 1.1, the Kalo file viewers' text viewer";

const char help_text[] = "Usage: kalotxt [FILE]\n"
                         "Shows FILE full-screen; with no FILE, or -, shows standard input.\n"
                         "\n"
                         "Keys: Up Down one line, PgUp PgDn one page, Ctrl-PgUp Ctrl-PgDn half a page,\n"
                         "  Home End first and last line, Left Right 20 columns, Ctrl-Left column 1,\n"
                         "  F find, C case-sensitive find, N next, B back, L go to a line,\n"
                         "  S G set and go to a bookmark 0-9, + - * block begin, end, clear,\n"
                         "  U show the text as UTF-8 or as code page 437,\n"
                         "  P print the block, A print all, W D write the text, the block, E edit,\n"
                         "  F1 help, F7 colours, F8 printer port, F9 editor command, F10 save setup,\n"
                         "  Esc or Q leave.\n"
                         "\n"
                         "kalotxt --version prints the version. Manual: man kalotxt\n";

} // namespace

con::text_info txt_info;
char prg_name[4096];
char name[256];
char file_r;
char filename[4097];
char message_str[66];
const char* message = credit_line;
const char* date = build_date.data();

namespace {

// Memory kept back from the start, and given back before a fatal message, so
// that the message can still be printed when the heap has run out.
void* reserve = nullptr;
constexpr size_t reserve_size = 192 * 1024;

} // namespace

// One group a file, in the order of the header. A global added to the viewer
// gets its starting value here too.
void reset_state() {
    // startup.cpp: the console's state, the names, the info line's text, the
    // reserve (given back).
    txt_info = {};
    std::memset(prg_name, 0, sizeof prg_name);
    std::memset(name, 0, sizeof name);
    file_r = 0;
    std::memset(filename, 0, sizeof filename);
    std::memset(message_str, 0, sizeof message_str);
    message = credit_line;
    std::free(reserve);
    reserve = nullptr;

    // linestore.cpp: the text's lines and the records, given back; the filler
    // lines after the text are not heap blocks.
    for (int i = 0; i <= tot_lines; ++i) std::free(ptr(i));
    for (str_struct*& rec : ptrs) {
        std::free(rec);
        rec = nullptr;
    }
    tot_lines = -1;

    // loader.cpp: the long-lines message not yet shown, the progress field.
    reset_loader_state();

    // render.cpp: the key-command table of the page.
    std::memset(keycommand, 0, sizeof keycommand);
    std::memset(syscommand, 0, sizeof syscommand);
    numcommand = 0;
    std::memset(sysmessage, 0, sizeof sysmessage);
    std::memset(tempstring, 0, sizeof tempstring);
    loopval = 0;

    // loop.cpp: no block; key commands asked about (read_key_commands sets the
    // policy at start-up).
    block_begin = block_end = block_unset;
    key_commands = KeyCommands::ask;

    // search.cpp: the remembered search, an empty case-sensitive pattern.
    reset_search_state();

    // jumps.cpp: no bookmarks.
    for (int& b : bookmarks) b = -1;

    // input.cpp: the key watch starts afresh with each command (watch_start).
    // frame.cpp: clipped output starts afresh with each clip_at.

    // charset.cpp: the code page 437 view, no text checked.
    utf8_view = false;
    begin_charset_check();

    // setup.cpp: the built-in settings.
    std::memset(edit_cmd, 0, sizeof edit_cmd);
    std::strcpy(edit_cmd, builtin_edit_cmd);
    std::memset(port, 0, sizeof port);
    std::strcpy(port, builtin_port);
    std::memcpy(col, builtin_col, sizeof col);

    // colors.cpp: old_fore and old_back are taken each time the screen opens.
}

void fatal(int code, bool clear, const char* msg) {
    std::free(reserve);
    reserve = nullptr;
    if (clear) clrscr();
    dos::printf("%s: %s", name, msg);
    dos::exit(code);
}

void set_title(const char* fname) {
    snprintf(message_str, sizeof message_str, "%s", cut_front(fname, 64, 56).c_str());
    dos::strupr(message_str);
    message = message_str;
}

void read_name() {
    char base[dos::MAXFILE];
    dos::fnsplit(prg_name, nullptr, nullptr, base, nullptr);
    snprintf(name, sizeof name, "%s", base);
    dos::strlwr(name);
}

int main(int argc, char** argv) {
    about::handle_options(argc, argv, "kalotxt", help_text);
    // "-" names standard input, as no name does; a file called "-" is "./-".
    if (argc == 2 && std::strcmp(argv[1], "-") == 0) argc = 1;
    gettextinfo(&txt_info);
    // The size as read now; each change from here on is laid out anew by the
    // command loop, and until then what is drawn for this size scrolls nothing.
    size_changed();
    dos::freopen("con", "wt", dos::std_out);
    dos::setbuf(dos::std_out, nullptr);

    if (argc < 1 || argv[0] == nullptr) {
        // Without a program path there is no name of our own to report.
        snprintf(name, sizeof name, "kalotxt");
        dos::printf("%s: DOS 3.0 or greater required", name);
        dos::exit(2);
    }
    snprintf(prg_name, sizeof prg_name, "%s", dos::program_path(argv[0]).c_str());
    read_name();

    if (argc > 2) {
        dos::printf("%s: too many arguments. syntax: %s <filename>\n\r", name, name);
        dos::printf("%s: if no file is specified, reads standard input", name);
        dos::exit(2);
    }

    if (argc == 2) {
        file_r = 1;
        // A name longer than any path cannot be opened.
        if (strlen(argv[1]) >= sizeof filename) fatal(4, false, "unable to open file");
        strcpy(filename, argv[1]);
        open_file();
        set_title(filename);
    } else {
        file_r = 0;
    }

    directvideo = 1;
    read_setup();
    read_key_commands();
    reserve = std::malloc(reserve_size);
    if (reserve == nullptr) fatal(2, false, "insufficient memory for file");

    // On a screen smaller than this page each text shows what fits of it.
    int rows = txt_info.screenheight;
    normal_colors();
    clrscr();
    highlight_colors();
    if (clip_at(1, rows - 1))
        cputs_clipped(file_r ? "Reading file, please wait..." : "Reading standard input, please wait...");
    clip_at(23, 5);
    cputs_clipped("K A L O - T X T v 1.1\n\n\n\r");
    normal_colors();
    cputs_clipped("A full-screen viewer for text files and pipes.\n\r");
    cputs_clipped("Re-created for Linux terminals by the Kalo file viewers project.\n\r");
    cputs_clipped("Once the text is shown, F1 lists every key.");
    char compiled[40];
    snprintf(compiled, sizeof compiled, "\r\n\nCompiled on %s.", date);
    cputs_clipped(compiled);
    flush();
    // A signal from outside ends the viewer as Esc does: on a cleared bottom row.
    end_on_bottom_row();

    read_file();
    display();

    window(1, 1, txt_info.screenwidth, txt_info.screenheight);
    gotoxy(1, txt_info.screenheight);
    clreol();
    dos::exit(0);
}

} // namespace kalotxt
