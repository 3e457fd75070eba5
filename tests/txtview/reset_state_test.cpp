// reset_state(): the viewer as the program starts, whatever ran before.
#include <map>

#include "cmds_fixture.h"

using namespace kalotxt;

namespace {

template <typename T>
std::string bytes_of(const T& v) {
    return {reinterpret_cast<const char*>(&v), sizeof v};
}

// The viewer's globals by name, as bytes; for a pointer to a text, the text.
#define KALO_GLOBAL(v) \
    { #v, bytes_of(v) }
std::map<std::string, std::string> globals() {
    return {KALO_GLOBAL(txt_info),   KALO_GLOBAL(prg_name),     KALO_GLOBAL(name),          KALO_GLOBAL(file_r),
            KALO_GLOBAL(filename),   KALO_GLOBAL(message_str),  {"message", message},       KALO_GLOBAL(ptrs),
            KALO_GLOBAL(tot_lines),  KALO_GLOBAL(keycommand),   KALO_GLOBAL(syscommand),    KALO_GLOBAL(numcommand),
            KALO_GLOBAL(sysmessage), KALO_GLOBAL(tempstring),   KALO_GLOBAL(loopval),       KALO_GLOBAL(block_begin),
            KALO_GLOBAL(block_end),  KALO_GLOBAL(key_commands), KALO_GLOBAL(search_string), KALO_GLOBAL(search_type),
            KALO_GLOBAL(bookmarks),  KALO_GLOBAL(utf8_view),    KALO_GLOBAL(edit_cmd),      KALO_GLOBAL(port),
            KALO_GLOBAL(col)};
}
#undef KALO_GLOBAL

// Every global is initialized with constants, before any code runs, so this
// is what the program starts with.
const std::map<std::string, std::string> at_start = globals();

class ResetState : public cmdtest::CmdsTest {};

TEST_F(ResetState, EveryGlobalAsTheProgramStartsWith) {
    coretest::TempDir dir;
    std::snprintf(name, sizeof name, "kalotxt");
    // A long line (its message is shown once a run), a page with a key
    // command, a search remembered; then every other global scribbled over.
    const std::string text = std::string(3000, 'x') + "\n\xB0xecho \xB3 x\nthe end\n";
    coretest::load_text(dir, text);
    disp_page(0, 0);
    keys("end\r");
    ASSERT_EQ(find(2, 0), 3);
    auto scribble = [](auto& v) { std::memset(&v, 0x5A, sizeof v); };
    scribble(txt_info), scribble(prg_name), scribble(name), scribble(filename), scribble(message_str);
    scribble(sysmessage), scribble(tempstring), scribble(loopval), scribble(block_begin), scribble(block_end);
    scribble(bookmarks), scribble(edit_cmd), scribble(port), scribble(col);
    file_r = 1;
    message = message_str;
    key_commands = KeyCommands::run;
    utf8_view = true;

    reset_state();
    for (const auto& [global, bytes] : globals())
        EXPECT_TRUE(bytes == at_start.at(global)) << global << " is not as at start";

    // What the loader and the search keep to themselves: the long-line
    // message comes again, and the remembered pattern is empty again, so 'N'
    // stops on the next line.
    screen(80, 25);
    EXPECT_EQ(find(3, 0), 1);
    EXPECT_EQ(bells(), 0);
    std::snprintf(name, sizeof name, "kalotxt");
    coretest::load_text(dir, text);
    EXPECT_EQ(con::row_text(23).substr(0, 33), "kalotxt: lines too long, split...");
}

} // namespace
