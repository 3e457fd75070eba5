// The kalotxt side of the fuzz support: a viewer on the headless console.
#include <unistd.h>

#include <cstring>

#include "console_device.h"
#include "dos.h"
#include "fuzz_support.h"
#include "kalotxt.h"

namespace kalofuzz {

void fresh_viewer(int width, int height) {
    using namespace kalotxt;
    con::use_headless(width, height);
    con::gettextinfo(&txt_info);
    // Binding standard output to the console moves descriptor 1; what the
    // fuzzer or the test program report keeps going where it went.
    static const int own_stdout = dup(1);
    dos::freopen("con", "wt", dos::std_out);
    dos::setbuf(dos::std_out, nullptr);
    dup2(own_stdout, 1);
    static const int16_t built_in[6] = {7, 0, 15, 0, 7, 0};
    std::memcpy(col, built_in, sizeof col);
    block_begin = block_end = block_unset;
    for (int& b : bookmarks)
        b = -1;
    numcommand = 0;
    key_commands = KeyCommands::ask;
    file_r = 0;
    std::snprintf(prg_name, sizeof prg_name, "%s/kalotxt", scratch().c_str());
    std::snprintf(port, sizeof port, "nul");
    std::snprintf(edit_cmd, sizeof edit_cmd, "edit @");
    set_utf8_view(false);
    normal_colors();
}

void load_text(std::string_view bytes) {
    using namespace kalotxt;
    for (int i = 0; i <= tot_lines; ++i)
        std::free(ptr(i));
    tot_lines = -1;
    std::string path = scratch_file("text.txt", bytes);
    std::snprintf(filename, sizeof filename, "%s", path.c_str());
    open_file();
    read_file();
}

} // namespace kalofuzz
