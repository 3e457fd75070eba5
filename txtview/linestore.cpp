// The line store: every text line is a heap block of its own, reached through
// a fixed table of records of 32 line pointers, allocated on first use.
#include <cstdlib>

#include "kalotxt.h"

namespace kalotxt {

str_struct* ptrs[max_records];
int16_t tot_lines = -1;

char* ptr(int line) { return ptrs[line / 32]->str[line % 32]; }

void setptr(int line, char* s) {
    str_struct*& rec = ptrs[line / 32];
    if (rec == nullptr) {
        rec = static_cast<str_struct*>(std::malloc(sizeof(str_struct)));
        if (rec == nullptr) fatal(2, true, "insufficent memory for file");
    }
    rec->str[line % 32] = s;
}

} // namespace kalotxt
