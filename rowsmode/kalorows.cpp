// KALOROWS: switches the text screen to the 43/50-row mode and ends. Prints
// nothing; on a screen that cannot take the mode nothing changes.
#include "about.h"
#include "console.h"

namespace kalorows {

const char help_text[] = "Usage: kalorows\n"
                         "Asks an 80 x 25 terminal to become 80 x 50; prints nothing, and changes\n"
                         "nothing on a terminal of another size.\n"
                         "\n"
                         "kalorows --version prints the version. Manual: man kalorows\n";

int main(int argc, char* argv[]) {
    about::handle_options(argc, argv, "kalorows", help_text);
    con::textmode(64);
    return 0;
}

} // namespace kalorows

int main(int argc, char* argv[]) { return kalorows::main(argc, argv); }
