// KALOROWS: switches the text screen to the 43/50-row mode and ends. Prints
// nothing; on a screen that cannot take the mode nothing changes.
#include "console.h"

namespace kalorows {

int main() {
    con::textmode(64);
    return 0;
}

} // namespace kalorows

int main() { return kalorows::main(); }
