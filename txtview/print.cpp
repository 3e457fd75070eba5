// Printing: 'P' prints the marked block, 'A' the whole text, to the device or
// file named by port. Each line goes out as its text and 13, 13, 10: the
// viewer writes CR LF and the text-mode stream turns the LF into CR LF.
#include "dos.h"
#include "kalotxt.h"

namespace kalotxt {

using namespace con;

int open_prn() { return dos::freopen(port, "wt", dos::std_prn) != nullptr; }

namespace {

void show_printing() {
    keyline_status("Printing...", Colors::blink, Colors::blink);
    flush();
}

// Sends lines first .. last to the open printer stream, stopping after the
// line at which Esc is found waiting, or when Esc ends a wait for a printer
// that takes nothing more. Returns 0 when a line could not be sent (printing
// stops there), 1 otherwise.
int send_lines(int first, int last) {
    watch_start();
    for (int i = first; i <= last; ++i) {
        if (dos::fputs(ptr(i), dos::std_prn) == EOF || dos::fputs("\r\n", dos::std_prn) == EOF) return 0;
        if (watch_escape()) return 1;
    }
    return 1;
}

} // namespace

void print(int line, int column) {
    if (block_begin < 0 || block_end < 0) return;
    show_printing();
    if (!open_prn()) {
        bell();
        dos::fclose(dos::std_prn);
    } else {
        const int sent = send_lines(block_begin, block_end);
        // A device that took nothing or a spooler that refused the job: the
        // same sign as a printer that could not be opened. Not so when Esc
        // ended a wait for the printer (the spooler's job is then dropped).
        if ((dos::fclose(dos::std_prn) == EOF || !sent) && !dos::stopped(dos::std_prn)) bell();
    }
    watch_end();
    restore_keyline();
    disp_page(column, line);
}

void print_all() {
    show_printing();
    if (open_prn()) send_lines(0, tot_lines);
    dos::fclose(dos::std_prn);
    watch_end();
    restore_keyline();
}

} // namespace kalotxt
