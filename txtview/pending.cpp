// Commands not written yet: each does nothing (a command that returns a top
// line returns it unchanged), so that the viewer links and runs meanwhile.
// Delete a function here in the same commit that adds its real file.
#include "kalotxt.h"

namespace kalotxt {

// ---- input field, search, jumps, printing, disk, editor

char* _cgets(char* s) {
    s[1] = 0;
    s[2] = 0;
    return nullptr;
}
int find(int, int line) { return line; }
int goto_line(int line) { return line; }
int bookmark(int, int line) { return line; }
int open_prn() { return 0; }
void print(int, int) {}
void print_all() {}
void write_file(int) {}
void edit() {}

// ---- setup screens and help

void colors(int, int) {}
void printer(int, int) {}
void editor(int, int) {}
void help(int, int) {}

} // namespace kalotxt
