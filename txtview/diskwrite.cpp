// Writing to disk: 'W' writes the whole text, 'D' the marked block, to a file
// named at the prompt, each line followed by 13, 10. Standard input written to
// a new file becomes the viewer's file.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "dos.h"
#include "dos_devices.h"
#include "kalotxt.h"

namespace kalotxt {

using namespace con;

namespace {

// The written file becomes the viewer's file, titled as a named file is.
void adopt(const char* fname) {
    file_r = 1;
    std::snprintf(filename, sizeof filename, "%s", fname);
    set_title(fname);
    draw_info_line();
}

// Whether the Rewrite question is asked: anything that stands at the name,
// also a file that cannot be read and a link to nothing, but not a folder,
// which can never be written. A DOS device name exists when it opens, as
// DOS saw its devices.
bool name_exists(const char* fname) {
    if (dos::device_of(fname) != dos::Device::none) {
        dos::Stream* probe = dos::fopen(fname, "r");
        if (!probe) return false;
        dos::fclose(probe);
        return true;
    }
    struct stat st;
    return ::lstat(fname, &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

void write_file(int func) {
    if (func == 1 && (block_begin < 0 || block_end < 0)) {
        bell();
        return;
    }

    keyline_prompt(func == 0 ? "Write File \x1a "
                             : "Block\x1a"
                               "File \x1a ",
                   Colors::normal);
    char entry[utf8_field_size];
    entry[0] = 65;
    const char* fname = _cgets(entry, sizeof entry);
    if (!fname) {
        restore_keyline();
        return;
    }

    bool append = false;
    if (name_exists(fname)) {
        const int answer = ask_yna("Rewrite", fname);
        if (answer == 0) {
            restore_keyline();
            return;
        }
        append = answer == 'a';
    }

    keyline_status("Writing file...", Colors::highlight, Colors::highlight);
    highlight_colors(); // for the lines written to the console device (CON)
    flush();

    // A replaced file keeps its old content until the new one is complete;
    // a failed or stopped write leaves every file as it was.
    dos::Stream* f = dos::fopen_safe(fname, append ? "at" : "wt");
    if (!f) {
        bell();
        restore_keyline();
        return;
    }

    const int first = func == 1 ? block_begin : 0;
    const int last = func == 1 ? block_end : tot_lines;
    int fail = 0;
    watch_start();
    for (int i = first; i <= last && fail == 0; ++i) {
        const bool esc = watch_escape();
        if (dos::fputs(ptr(i), f) == EOF || dos::fputc('\n', f) == EOF) fail = 1;
        if (esc) fail += 2;
    }
    // Lines still buffered go out now: a failure there is as bad as a failed
    // line, and Esc may stop a device that takes them slowly.
    if (fail == 0 && dos::fflush(f) == EOF) fail = 1;
    if (fail == 1 && dos::stopped(f)) fail = 2;
    if (fail == 0 && watch_end()) fail = 2;
    if (fail != 0)
        dos::fdiscard(f);
    else if (dos::fclose(f) == EOF)
        fail = 1;
    watch_end(); // an Esc typed while the file was put in place came too late

    if (fail == 1) bell();
    if (fail == 0 && file_r == 0 && func == 0 && !append) adopt(fname);
    restore_keyline();
}

} // namespace kalotxt
