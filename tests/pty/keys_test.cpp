// Keys as terminals send them, read back as the PC codes getch returns.
#include "contest_session.h"

#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <unistd.h>

using namespace std::chrono_literals;
using ptyharness::PtySession;

namespace {

// One row of a key table: the bytes a terminal sends for a key, and the codes the program is
// expected to show for them.
struct KeyCase {
    std::string name;
    std::vector<std::string> bytes; // written one after the other, `gap` apart
    std::vector<int> codes;         // what getch returns, in order
    // Pause between parts, and in run_table also after the last part, before the closing '.'.
    std::chrono::milliseconds gap{0};
};

// Renders bytes for the failure trace. For example {"\x1b[A", "a"} becomes "ESC[A | a", and bytes
// below 0x20 or from 0x7f up become \xNN.
std::string printable(const std::vector<std::string>& parts) {
    std::string s;
    for (auto& p : parts) {
        if (!s.empty()) s += " | ";
        for (unsigned char c : p) {
            if (c == 0x1b)
                s += "ESC";
            else if (c < 0x20 || c >= 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                s += buf;
            } else
                s += char(c);
        }
    }
    return s;
}

// Reads the whitespace-separated integers after the first colon of a row. For example "x: 0 72"
// gives {0, 72}. A row with no colon gives an empty list, and reading stops at the first token
// that is not an integer.
std::vector<int> parse_codes(const std::string& row) {
    std::vector<int> codes;
    auto colon = row.find(':');
    if (colon == std::string::npos) return codes;
    std::istringstream in(row.substr(colon + 1));
    for (int c; in >> c;) codes.push_back(c);
    return codes;
}

// Runs `contest keys` on the given terminal and checks each case: its bytes,
// then a '.' that closes the group of codes contest shows. A case that goes
// wrong starts a fresh session so that the next cases are read cleanly.
void run_table(const ptyharness::Options& options, const std::vector<KeyCase>& cases) {
    // Replaced on every restart, and the old session is destroyed with it.
    std::unique_ptr<PtySession> s;
    // Counts the '.' marks sent to the current session, so that "[n]" on row 1 can be waited for.
    // It goes back to 0 on restart.
    int groups = 0;
    auto start = [&] {
        s = std::make_unique<PtySession>(options);
        groups = 0;
        // Row 1 has to show "[0]" before any key is sent.
        bool ready = s->wait_for_text(1, "[0]");
        EXPECT_TRUE(ready) << s->dump();
        return ready;
    };
    if (!start()) return;
    for (auto& k : cases) {
        SCOPED_TRACE(k.name + ": " + printable(k.bytes));
        s->send_keys(k.bytes, k.gap);
        // The extra pause after the last part lets the decoder see those bytes alone. Without it,
        // a lone Esc could be read together with the '.' that follows.
        if (k.gap.count()) s->pause(k.gap); // so the last bytes stand alone
        s->send(".");
        ++groups;
        // Row 1 showing the new count means the program has taken in the '.', and with it
        // everything sent before.
        if (!s->wait_for_text(1, "[" + std::to_string(groups) + "]", 2s)) {
            ADD_FAILURE() << "the '.' after the key never arrived\n" << s->dump();
            // A lost '.' leaves the session in an unknown state, so the next case gets a new one.
            // If even that fails to start, the table stops.
            if (!start()) return;
            continue;
        }
        // The decoded codes of the latest group are read from row 3.
        auto got = parse_codes(s->row_text(3));
        EXPECT_EQ(got, k.codes);
        // A mismatch also restarts, so bytes left over from a wrong decode cannot shift the codes
        // of later cases.
        if (got != k.codes && !start()) return;
    }
    // Nothing above (Ctrl-C, Ctrl-Z, Ctrl-\ included) stopped the program.
    s->send("qq");
    auto st = s->wait_exit();
    ASSERT_TRUE(st) << s->dump();
    EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
}

// Uses the options contest::options gives for the keys mode, with only TERM replaced.
ptyharness::Options on(const char* term) {
    auto o = contest::options("keys");
    o.term = term;
    return o;
}

constexpr auto esc_wait = 150ms; // well past the lone-Esc delay

TEST(Keys, Xterm) {
    // Each table row is sent as written, then followed by '.'. Cursor, editing and function keys
    // are expected as a 0 followed by a second code, and plain bytes as one code each.
    run_table(on("xterm-256color"), {
                                        {"Up", {"\x1b[A"}, {0, 72}},
                                        {"Down", {"\x1b[B"}, {0, 80}},
                                        {"Right", {"\x1b[C"}, {0, 77}},
                                        {"Left", {"\x1b[D"}, {0, 75}},
                                        {"Up (application cursor)", {"\x1bOA"}, {0, 72}},
                                        {"Down (application cursor)", {"\x1bOB"}, {0, 80}},
                                        {"Right (application cursor)", {"\x1bOC"}, {0, 77}},
                                        {"Left (application cursor)", {"\x1bOD"}, {0, 75}},
                                        {"Home", {"\x1b[H"}, {0, 71}},
                                        {"End", {"\x1b[F"}, {0, 79}},
                                        {"Home (application cursor)", {"\x1bOH"}, {0, 71}},
                                        {"End (application cursor)", {"\x1bOF"}, {0, 79}},
                                        {"Insert", {"\x1b[2~"}, {0, 82}},
                                        {"Delete", {"\x1b[3~"}, {0, 83}},
                                        {"PgUp", {"\x1b[5~"}, {0, 73}},
                                        {"PgDn", {"\x1b[6~"}, {0, 81}},
                                        {"Ctrl-Left", {"\x1b[1;5D"}, {0, 115}},
                                        {"Ctrl-Right", {"\x1b[1;5C"}, {0, 116}},
                                        {"Ctrl-Home", {"\x1b[1;5H"}, {0, 119}},
                                        {"Ctrl-End", {"\x1b[1;5F"}, {0, 117}},
                                        {"Ctrl-PgUp", {"\x1b[5;5~"}, {0, 132}},
                                        {"Ctrl-PgDn", {"\x1b[6;5~"}, {0, 118}},
                                        {"F1", {"\x1bOP"}, {0, 59}},
                                        {"F2", {"\x1bOQ"}, {0, 60}},
                                        {"F3", {"\x1bOR"}, {0, 61}},
                                        {"F4", {"\x1bOS"}, {0, 62}},
                                        {"F5", {"\x1b[15~"}, {0, 63}},
                                        {"F6", {"\x1b[17~"}, {0, 64}},
                                        {"F7", {"\x1b[18~"}, {0, 65}},
                                        {"F8", {"\x1b[19~"}, {0, 66}},
                                        {"F9", {"\x1b[20~"}, {0, 67}},
                                        {"F10", {"\x1b[21~"}, {0, 68}},
                                        {"F11", {"\x1b[23~"}, {0, 133}},
                                        {"F12", {"\x1b[24~"}, {0, 134}},
                                        {"two keys in one read", {"\x1b[Ab"}, {0, 72, 98}},
                                        {"two Ctrl keys in one read", {"\x1b[1;5D\x1b[1;5C"}, {0, 115, 0, 116}},
                                        {"letters", {"aZ "}, {97, 90, 32}},
                                        {"Enter", {"\r"}, {13}},
                                        {"Tab", {"\t"}, {9}},
                                        {"Backspace (DEL)", {"\x7f"}, {8}},
                                        {"Ctrl-H", {"\b"}, {8}},
                                        {"Ctrl-C", {"\x03"}, {3}},
                                        {"Ctrl-Z", {"\x1a"}, {26}},
                                        {"Ctrl-\\", {"\x1c"}, {28}},
                                        {"Ctrl-S Ctrl-Q", {"\x13\x11"}, {19, 17}},
                                        {"Ctrl-V", {"\x16"}, {22}},
                                        {"lone Esc", {"\x1b"}, {27}, esc_wait},
                                        {"Esc, then [A typed later", {"\x1b", "[A"}, {27, 91, 65}, esc_wait},
                                    });
}

// Sends three lone escapes, one at a time. Each must show up on row 2 within 500 ms, before
// anything else is typed.
TEST(Keys, LoneEscArrivesWithoutTheNextKey) {
    PtySession s(on("xterm-256color"));
    ASSERT_TRUE(s.wait_for_text(1, "[0]")) << s.dump();
    std::string shown;
    for (int i = 0; i < 3; ++i) {
        s.send("\x1b");
        shown += " 27";
        // Nothing follows: the decoder gives up on a sequence by itself, long
        // before the second a terminal library may wait.
        ASSERT_TRUE(s.wait_until([&] { return s.screen_lines()[1] == shown; }, 500ms)) << s.dump();
    }
}

// The same rows are checked under three terminal names, each in a session of its own, and the
// trace names the terminal.
TEST(Keys, TmuxAndScreen) {
    const std::vector<KeyCase> cases = {
        {"Home", {"\x1b[1~"}, {0, 71}},
        {"End", {"\x1b[4~"}, {0, 79}},
        {"Up (application cursor)", {"\x1bOA"}, {0, 72}},
        {"Ctrl-Left", {"\x1b[1;5D"}, {0, 115}},
        {"Ctrl-Right", {"\x1b[1;5C"}, {0, 116}},
        {"Ctrl-PgUp", {"\x1b[5;5~"}, {0, 132}},
        {"Ctrl-PgDn", {"\x1b[6;5~"}, {0, 118}},
        {"F1", {"\x1bOP"}, {0, 59}},
        {"F12", {"\x1b[24~"}, {0, 134}},
    };
    for (const char* term : {"screen", "screen-256color", "tmux-256color"}) {
        SCOPED_TRACE(term);
        run_table(on(term), cases);
    }
}

TEST(Keys, Rxvt) {
    run_table(on("rxvt-unicode-256color"), {
                                               {"Home", {"\x1b[7~"}, {0, 71}},
                                               {"End", {"\x1b[8~"}, {0, 79}},
                                               {"Ctrl-Left", {"\x1bOd"}, {0, 115}},
                                               {"Ctrl-Right", {"\x1bOc"}, {0, 116}},
                                               {"Ctrl-PgUp", {"\x1b[5^"}, {0, 132}},
                                               {"Ctrl-PgDn", {"\x1b[6^"}, {0, 118}},
                                               {"Ctrl-Home", {"\x1b[7^"}, {0, 119}},
                                               {"Ctrl-End", {"\x1b[8^"}, {0, 117}},
                                               {"F1", {"\x1b[11~"}, {0, 59}},
                                               {"F2", {"\x1b[12~"}, {0, 60}},
                                               {"F3", {"\x1b[13~"}, {0, 61}},
                                               {"F4", {"\x1b[14~"}, {0, 62}},
                                               {"Up", {"\x1b[A"}, {0, 72}},
                                           });
}

// The Linux console sends its own sequences for F1 to F5; F6, Home, End and Delete are checked
// alongside them.
TEST(Keys, LinuxConsole) {
    run_table(on("linux"), {
                               {"F1", {"\x1b[[A"}, {0, 59}},
                               {"F2", {"\x1b[[B"}, {0, 60}},
                               {"F3", {"\x1b[[C"}, {0, 61}},
                               {"F4", {"\x1b[[D"}, {0, 62}},
                               {"F5", {"\x1b[[E"}, {0, 63}},
                               {"F6", {"\x1b[17~"}, {0, 64}},
                               {"Home", {"\x1b[1~"}, {0, 71}},
                               {"End", {"\x1b[4~"}, {0, 79}},
                               {"Delete", {"\x1b[3~"}, {0, 83}},
                               {"Left (no Ctrl state on a pty)", {"\x1b[D"}, {0, 75}},
                           });
}

// Each UTF-8 character must come back as a single code. The last case splits one two-byte
// character over two writes 20 ms apart, and it must still decode as one.
TEST(Keys, Utf8InputBecomesCodePage437) {
    run_table(on("xterm-256color"), {
                                        {"e acute", {"é"}, {130}},
                                        {"C cedilla", {"Ç"}, {128}},
                                        {"u umlaut", {"ü"}, {129}},
                                        {"pound", {"£"}, {156}},
                                        {"light shade", {"░"}, {176}},
                                        {"box horizontal", {"─"}, {196}},
                                        {"alpha", {"α"}, {224}},
                                        {"house", {"⌂"}, {127}},
                                        {"mixed with ASCII", {"aé░b"}, {97, 130, 176, 98}},
                                        {"split across reads", {"\xc3", "\xa9"}, {130}, 20ms},
                                    });
}

TEST(Keys, EightBitTerminalBytesPassUnchanged) {
    auto o = on("xterm");
    // With utf8 off the harness sets LANG=C, clears IUTF8 and turns off UTF-8 in the emulator, so
    // single high bytes are expected as their own values.
    o.utf8 = false;
    run_table(o, {
                     {"0x80", {"\x80"}, {128}},
                     {"0x82", {"\x82"}, {130}},
                     {"0xB0", {"\xb0"}, {176}},
                     {"0xE9", {"\xe9"}, {233}},
                     {"0xFF", {"\xff"}, {255}},
                     {"Up still decoded", {"\x1b[A"}, {0, 72}},
                 });
}

// Every unknown sequence is followed by 'a', and only 97 is expected, so each sequence must be
// dropped whole, parameters included, without eating the key after it.
TEST(Keys, GarbageIsDroppedWholeAndTheNextKeyStillArrives) {
    run_table(on("xterm-256color"),
              {
                  {"unknown tilde key", {"\x1b[99~a"}, {97}},
                  {"unknown final byte", {"\x1b[1;5ya"}, {97}},
                  {"unknown SS3 key", {"\x1bOza"}, {97}},
                  {"SGR mouse report", {"\x1b[<0;10;5Ma"}, {97}},
                  {"device attributes answer", {"\x1b[?1;2ca"}, {97}},
                  {"OSC colour answer", {"\x1b]11;rgb:0000/0000/0000\x1b\\a"}, {97}},
                  {"very many parameters",
                   {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30~a"},
                   {97}},
                  {"cut-off sequence, then a key later", {"\x1b[12", "a"}, {97}, esc_wait},
                  {"then a real key", {"\x1b[99~\x1b[B"}, {0, 80}},
              });
}

// Standard input is a pipe and standard output a file, but the keys are still expected from the
// terminal and the file is expected to stay empty.
TEST(Keys, ComeFromTheTerminalWhateverStandardInputAndOutputAre) {
    auto o = on("xterm-256color");
    o.stdin_data = "piped text, not keys\n";
    char out[] = "/tmp/contest-out-XXXXXX";
    int fd = mkstemp(out);
    ASSERT_GE(fd, 0);
    // Only the name is kept. The child opens the file itself with O_TRUNC.
    close(fd);
    o.stdout_file = out;
    run_table(o, {
                     {"a", {"a"}, {97}},
                     {"Up", {"\x1b[A"}, {0, 72}},
                 });
    std::FILE* f = std::fopen(out, "rb");
    ASSERT_TRUE(f);
    // A first fgetc returning EOF means the file has no bytes at all.
    EXPECT_EQ(std::fgetc(f), EOF) << "nothing drawn on standard output";
    std::fclose(f);
    std::remove(out);
}

} // namespace
