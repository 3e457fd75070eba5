// Writing to disk: 'W' writes the whole text, 'D' the marked block, to a file
// named at the prompt, each line followed by 13, 10. Standard input written to
// a new file becomes the viewer's file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dos.h"
#include "dos_devices.h"
#include "kalotxt.h"

namespace kalotxt {

using namespace con;

namespace {

// What stood at a name before and after it was opened for writing, so that a
// failed write removes only a regular file that this command created or
// truncated: never a device node, never a file reached through a link, never
// a file that something else put there meanwhile.
struct Target {
    bool removable = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

Target examine(const char* fname, bool existed, const struct stat& before) {
    Target t;
    struct stat now;
    // A DOS device name reaches the device whatever file of that name exists.
    if (dos::device_of(fname) != dos::Device::none || ::lstat(fname, &now) != 0 ||
        !S_ISREG(now.st_mode))
        return t;
    if (existed && (!S_ISREG(before.st_mode) || before.st_dev != now.st_dev ||
                    before.st_ino != now.st_ino))
        return t;
    t.removable = true;
    t.dev = now.st_dev;
    t.ino = now.st_ino;
    return t;
}

void remove_if_ours(const char* fname, const Target& t) {
    struct stat now;
    if (t.removable && ::lstat(fname, &now) == 0 && S_ISREG(now.st_mode) &&
        now.st_dev == t.dev && now.st_ino == t.ino)
        dos::unlink(fname);
}

// The info line's title for an adopted file: upper case, cut from the front
// with an arrow when longer than 64 characters, as for a named file.
void adopt(const char* fname) {
    file_r = 1;
    std::snprintf(filename, sizeof filename, "%s", fname);
    const std::size_t n = std::strlen(fname);
    if (n <= 64)
        std::snprintf(message_str, sizeof message_str, "%s", fname);
    else
        std::snprintf(message_str, sizeof message_str, "\x11\xc4\xc4%s", fname + n - 56);
    dos::strupr(message_str);
    message = message_str;
    draw_info_line();
}

// Whether the name can be opened to read, as the question needs. A FIFO is
// not opened for that (with no writer the open would wait for ever): it
// exists.
bool name_exists(const char* fname) {
    struct stat st;
    if (::stat(fname, &st) == 0 && S_ISFIFO(st.st_mode))
        return true;
    dos::Stream* probe = dos::fopen(fname, "r");
    if (!probe)
        return false;
    dos::fclose(probe);
    return true;
}

// Asks whether to replace an existing file. Returns 'y', 'a', or 0 to cancel.
int ask_rewrite(const char* fname) {
    bell();
    gotoxy(1, txt_info.screenheight);
    highlight_colors();
    char question[sizeof "Rewrite \"\"? (y/n/a)" + 128];
    std::snprintf(question, sizeof question, "Rewrite \"%s\"? (y/n/a)", fname);
    // Cut to the row: text in the last column of the last row would scroll
    // the whole screen.
    cputs_cut(question, txt_info.screenwidth - 1);
    normal_colors();
    clreol();
    for (;;) {
        switch (getscan()) {
        case 'y': case 'Y': return 'y';
        case 'a': case 'A': return 'a';
        case 'n': case 'N': case 27: return 0;
        }
    }
}

} // namespace

void write_file(int func) {
    if (func == 1 && (block_begin < 0 || block_end < 0)) {
        bell();
        return;
    }

    gotoxy(1, txt_info.screenheight);
    highlight_colors();
    cprintf("%sFile \x1a ", func == 0 ? "Write " : "Block\x1a");
    normal_colors();
    clreol();
    char entry[utf8_field_size];
    entry[0] = 65;
    const char* fname = _cgets(entry, sizeof entry);
    if (!fname) {
        restore_keyline();
        return;
    }

    bool append = false;
    if (name_exists(fname)) {
        const int answer = ask_rewrite(fname);
        if (answer == 0) {
            restore_keyline();
            return;
        }
        append = answer == 'a';
    }

    gotoxy(1, txt_info.screenheight);
    highlight_colors();
    cputs("Writing file...");
    clreol();
    flush();

    struct stat before;
    const bool existed = ::lstat(fname, &before) == 0;
    dos::Stream* f = dos::fopen(fname, append ? "at" : "wt");
    if (!f) {
        bell();
        restore_keyline();
        return;
    }
    const Target target = examine(fname, existed, before);

    const int first = func == 1 ? block_begin : 0;
    const int last = func == 1 ? block_end : tot_lines;
    int fail = 0;
    watch_start();
    for (int i = first; i <= last && fail == 0; ++i) {
        const bool esc = watch_escape();
        if (dos::fputs(ptr(i), f) == EOF || dos::fputc('\n', f) == EOF)
            fail = 1;
        if (esc)
            fail += 2;
    }
    // Lines still buffered are written by the close; if they cannot be, the
    // file is as incomplete as after a failed line.
    if (dos::fclose(f) == EOF)
        fail |= 1;

    if (fail == 1)
        bell();
    if (fail != 0) {
        if (!append)
            remove_if_ours(fname, target);
        restore_keyline();
        return;
    }

    if (file_r == 0 && func == 0 && !append)
        adopt(fname);
    restore_keyline();
}

} // namespace kalotxt
