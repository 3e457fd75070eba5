// The key decoder, fed the byte strings terminals send.
#include "key_decoder.h"
#include "pc_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using con::KeyDecoder;
using namespace pc;

// Key codes as getch returns them, written compactly: ext(scan::up) is "\0H".
std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

void feed(KeyDecoder& d, const std::string& bytes) {
    for (char c : bytes) d.feed(static_cast<uint8_t>(c));
}

// The keys decoded so far, taken out of the queue.
std::string drain(KeyDecoder& d) {
    std::string keys;
    while (d.has_key()) keys.push_back(static_cast<char>(d.next_key()));
    return keys;
}

// The keys bytes complete, with those decoded before them.
std::string keys_for(KeyDecoder& d, const std::string& bytes) {
    feed(d, bytes);
    return drain(d);
}

// Feeds each part, then lets the terminal fall silent (a timeout) if the
// decoder waits for more.
std::string decode(const std::vector<std::string>& parts, KeyDecoder d = KeyDecoder()) {
    std::string keys;
    for (const std::string& part : parts) {
        feed(d, part);
        if (d.pending()) d.timeout();
        EXPECT_FALSE(d.pending());
        keys += drain(d);
    }
    return keys;
}

struct Case {
    const char* name;
    std::vector<std::string> parts; // a silence after each
    std::string keys;
};

TEST(KeyDecoder, KeyTable) {
    // clang-format off
    const Case cases[] = {
        // xterm and kin, normal and application cursor mode
        {"xterm arrows", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, ext(scan::up) + ext(scan::down) + ext(scan::left) + ext(scan::right)},
        {"application cursor arrows", {"\x1bOA\x1bOB\x1bOD\x1bOC"}, ext(scan::up) + ext(scan::down) + ext(scan::left) + ext(scan::right)},
        {"xterm Home End", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, ext(scan::home) + ext(scan::end) + ext(scan::home) + ext(scan::end)},
        {"Ins Del PgUp PgDn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, ext(scan::ins) + ext(scan::del) + ext(scan::pgup) + ext(scan::pgdn)},
        {"xterm F1-F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, ext(scan::f1) + ext(scan::f2) + ext(scan::f3) + ext(scan::f4)},
        {"F5-F12", {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
         ext(scan::f5) + ext(scan::f6) + ext(scan::f7) + ext(scan::f8) + ext(scan::f9) + ext(scan::f10) + ext(scan::f11) + ext(scan::f12)},
        {"vt220 F1-F5", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
         ext(scan::f1) + ext(scan::f2) + ext(scan::f3) + ext(scan::f4) + ext(scan::f5)},
        {"xterm Ctrl keys", {"\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[1;5H\x1b[5;5~\x1b[6;5~"},
         ext(scan::ctrl_left) + ext(scan::ctrl_right) + ext(scan::ctrl_end) + ext(scan::ctrl_home) + ext(scan::ctrl_pgup) + ext(scan::ctrl_pgdn)},
        {"Ctrl in application mode", {"\x1bO5D\x1bO1;5C"}, ext(scan::ctrl_left) + ext(scan::ctrl_right)},
        {"Ctrl-Shift counts as Ctrl", {"\x1b[1;6D\x1b[6;6~"}, ext(scan::ctrl_left) + ext(scan::ctrl_pgdn)},
        {"Shift alone is the plain key", {"\x1b[1;2A\x1b[1;2H"}, ext(scan::up) + ext(scan::home)},
        {"Alt with cursor keys", {"\x1b[1;3A\x1b[5;3~"}, ext(code_of(Key::up, pc::alt)) + ext(code_of(Key::pgup, pc::alt))},
        {"modified function keys", {"\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[1;5S"}, ext(code_of(Key::f1, pc::shift)) + ext(code_of(Key::f5, pc::ctrl)) + ext(code_of(Key::f12, pc::alt)) + ext(code_of(Key::f4, pc::ctrl))},
        // tmux and screen
        {"tmux Home End", {"\x1b[1~\x1b[4~"}, ext(scan::home) + ext(scan::end)},
        // rxvt
        {"rxvt Home End", {"\x1b[7~\x1b[8~"}, ext(scan::home) + ext(scan::end)},
        {"rxvt Ctrl arrows", {"\x1bOd\x1bOc"}, ext(scan::ctrl_left) + ext(scan::ctrl_right)},
        {"rxvt Ctrl PgUp PgDn Home End", {"\x1b[5^\x1b[6^\x1b[7^\x1b[8^"}, ext(scan::ctrl_pgup) + ext(scan::ctrl_pgdn) + ext(scan::ctrl_home) + ext(scan::ctrl_end)},
        {"rxvt Shift keys", {"\x1b[a\x1b[2$\x1b[d"}, ext(scan::up) + ext(scan::ins) + ext(scan::left)},
        {"rxvt F1", {"\x1b[11~"}, ext(scan::f1)},
        // Linux console
        {"linux F1-F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, ext(scan::f1) + ext(scan::f2) + ext(scan::f3) + ext(scan::f4) + ext(scan::f5)},
        // Plain bytes
        {"letters and Enter", {"aZ\r"}, "aZ\r"},
        {"Ctrl-C and Ctrl-Z are keys", {"\x03\x1a"}, "\x03\x1a"},
        {"Backspace DEL becomes 8", {"\x7f\x08"}, "\x08\x08"},
        {"Ctrl-@", {std::string(1, '\0')}, ext(scan::ctrl_at)},
        {"Tab and Shift-Tab", {"\t\x1b[Z"}, "\t" + ext(scan::shift_tab)},
        // Esc
        {"lone Esc after silence", {"\x1b"}, "\x1b"},
        {"two Escs", {"\x1b\x1b"}, "\x1b\x1b"},
        {"Esc, silence, then a letter", {"\x1b", "x"}, "\x1bx"},
        {"Alt with letters and digits", {"\x1bx\x1b" "A\x1b" "1"}, ext(alt_code('x')) + ext(alt_code('a')) + ext(alt_code('1'))},
        {"Alt-O and Alt-[ alone", {"\x1bO", "\x1b["}, ext(alt_code('o')) + ext(scan::alt_left_bracket)},
        // UTF-8
        {"UTF-8 to code page 437", {"\xc3\xa9\xe2\x96\x91\xc3\x9c"}, "\x82\xb0\x9a"},
        {"the house glyph types 127", {"\xe2\x8c\x82"}, "\x7f"},
        {"no byte for it: dropped", {"a\xe2\x82\xacz"}, "az"},
        {"Latin-1 bytes come as themselves", {"\xe9t\xe9"}, "\xe9t\xe9"},
        {"broken UTF-8 then a key", {"\xc3" "a"}, "\xc3" "a"},
        {"unfinished UTF-8 at silence", {"\xe2\x96", "b"}, "\xe2\x96" "b"},
        {"overlong UTF-8 as raw bytes", {"\xc0\xaf\xe0\x80\xaf"}, "\xc0\xaf\xe0\x80\xaf"},
        {"encoded surrogate as raw bytes", {"\xed\xa0\x80"}, "\xed\xa0\x80"},
        // Garbage
        {"unknown CSI is dropped, the key after it kept", {"\x1b[99~x\x1b[1;5Yy"}, "xy"},
        {"Esc inside a sequence starts a new one", {"\x1b[1;\x1b[A"}, ext(scan::up)},
        {"control byte inside a sequence", {"\x1b[12\r"}, "\r"},
        {"unfinished sequence at silence", {"\x1b[1;5", "q"}, "q"},
        {"very long sequence", {"\x1b[" + std::string(500, '1') + "~k"}, "k"},
        {"mouse and replies are dropped", {"\x1b[<0;10;5M\x1b[?62;4c\x1b[>1;2c"}, ""},
        // The mouse wheel: a notch is three arrows
        {"SGR wheel up, down, with Ctrl", {"\x1b[<64;10;5M\x1b[<65;1;1M\x1b[<80;3;4M"},
         ext(scan::up) + ext(scan::up) + ext(scan::up) + ext(scan::down) + ext(scan::down) + ext(scan::down) +
             ext(scan::up) + ext(scan::up) + ext(scan::up)},
        {"other SGR mouse events are dropped", {"\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<35;2;2M\x1b[<66;1;1M\x1b[<64;1Mx"}, "x"},
        {"X10 wheel, and a click dropped", {"\x1b[M`!!\x1b[Ma\xff\xff\x1b[M #\xc3y"},
         ext(scan::up) + ext(scan::up) + ext(scan::up) + ext(scan::down) + ext(scan::down) + ext(scan::down) + "y"},
        {"X10 report cut short by silence", {"\x1b[M`", "z"}, "z"},
        {"private SS3", {"\x1bO\x1b[B"}, ext(scan::down)},
        {"UTF-8 start inside a sequence", {"\x1b[1\xc3\xa9"}, "\x82"},
        {"bad linux F-key", {"\x1b[[Zw"}, "w"},
        {"keypad application mode", {"\x1bOp\x1bOM\x1bOk"}, "0\r+"},
        {"OSC reply ended by ST", {"\x1b]11;rgb:0000/0000/0000\x1b\\a"}, "a"},
        {"OSC reply ended by BEL", {"\x1b]10;rgb:ffff/ffff/ffff\ab"}, "b"},
        {"DCS reply", {"\x1bP1$r0m\x1b\\c"}, "c"},
        {"Esc in a string starts a sequence", {"\x1b]junk\x1b[A"}, ext(scan::up)},
        {"Alt-P and Alt-] alone", {"\x1bP", "\x1b]"}, ext(alt_code('p')) + ext(scan::alt_right_bracket)},
        {"numbers out of range", {"\x1b[99999999999~m"}, "m"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(decode(c.parts), c.keys) << c.name;
}

TEST(KeyDecoder, LinuxConsoleCtrlComesFromTheCallback) {
    bool ctrl = false;
    KeyDecoder d([&] { return ctrl; });
    EXPECT_EQ(keys_for(d, "\x1b[D"), ext(scan::left));
    ctrl = true;
    EXPECT_EQ(keys_for(d, "\x1b[D\x1b[C\x1b[5~\x1b[6~\x1b[1~\x1b[4~"), ext(scan::ctrl_left) + ext(scan::ctrl_right) +
                                                                           ext(scan::ctrl_pgup) + ext(scan::ctrl_pgdn) +
                                                                           ext(scan::ctrl_home) + ext(scan::ctrl_end));
    // An explicit modifier in the sequence wins; plain bytes are not affected.
    EXPECT_EQ(keys_for(d, "\x1b[1;2Dq"), ext(scan::left) + "q");
}

// The terminal's answers to our questions are no keys; the decoder keeps them
// for whoever asked. Answers cut short or garbled are dropped like any other
// broken sequence.
TEST(KeyDecoder, KeepsTheTerminalsAnswers) {
    KeyDecoder d;
    EXPECT_EQ(d.attribute_replies(), 0);
    EXPECT_EQ(keys_for(d, "a\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;22c"
                          "b"),
              "ab");
    EXPECT_EQ(d.attribute_replies(), 1);
    EXPECT_EQ(d.attributes(), "63;1;2;4;6;9;15;22");
    EXPECT_EQ(d.terminal_name(), "XTerm(379)");
    // Garbled: not an answer, and nothing of it a key.
    EXPECT_EQ(keys_for(d, "\x1b[?6 2;4c\x1b[?62:4c\x1bP>|" + std::string(500, 'n') + "\x1b\\c"), "c");
    EXPECT_EQ(d.attribute_replies(), 1);
    EXPECT_EQ(d.terminal_name().size(), 78u) << "a name is kept to its first bytes";
    // A later answer, ended by BEL as some terminals do for strings.
    EXPECT_EQ(keys_for(d, "\x1bP>|kitty(0.26.5)\x07\x1b[?62;c"), "");
    EXPECT_EQ(d.attribute_replies(), 2);
    EXPECT_EQ(d.attributes(), "62;");
    EXPECT_EQ(d.terminal_name(), "kitty(0.26.5)");
}

// The mode in force when a key is taken counts, not the one when it came.
TEST(KeyDecoder, Utf8ModePassesCharactersOnAsTheirBytes) {
    KeyDecoder d;
    // é, a CJK character, an emoji with no code page 437 byte, then broken
    // sequences as raw bytes and an arrow key.
    feed(d, "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\xc0\xaf\xc3"
            "a\x1b[A");
    d.set_utf8(true);
    EXPECT_EQ(drain(d), "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\xc0\xaf\xc3"
                        "a" +
                            ext(72));
    feed(d, "\xc3\xa9\xe6\x97\xa5!");
    d.set_utf8(false);
    EXPECT_EQ(d.next_key(), 0x82);
    EXPECT_EQ(d.next_key(), '!'); // no code page 437 byte: dropped
}

TEST(KeyDecoder, PendingOnlyWhileSomethingIsUnfinished) {
    KeyDecoder d;
    d.feed('a');
    EXPECT_FALSE(d.pending());
    d.feed(0x1b);
    EXPECT_TRUE(d.pending());
    d.feed('[');
    EXPECT_TRUE(d.pending());
    d.feed('A');
    EXPECT_FALSE(d.pending());
    d.feed(0xe2);
    EXPECT_TRUE(d.pending());
    d.timeout();
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(drain(d), "a" + ext(scan::up) + "\xe2");
}

// Whatever garbage came before, once the terminal has been silent the next
// key arrives as itself.
TEST(KeyDecoder, RandomGarbageNeverSwallowsTheNextKey) {
    std::mt19937 rng(7);
    const std::string alphabet = "\x1b[O;0123456789~^$@ABCDPZabcd]\\P\a\x7f\xc3\xa9\xe2\x96\x91\x80\xff";
    for (int round = 0; round < 20000; ++round) {
        KeyDecoder d;
        std::string junk;
        for (int n = std::uniform_int_distribution<int>(1, 12)(rng); n > 0; --n)
            junk += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
        feed(d, junk);
        d.timeout();
        ASSERT_FALSE(d.pending());
        drain(d);
        d.feed('q');
        ASSERT_TRUE(d.has_key()) << testing::PrintToString(junk);
        EXPECT_EQ(d.next_key(), 'q');
        EXPECT_FALSE(d.has_key());
    }
}

// A wait that ends on a stop key takes that key out of the queue; the keys
// around it stay, in order. A lone Esc told at the end is the last key.
TEST(KeyDecoder, TakingAStopKeyLeavesTheOthers) {
    KeyDecoder d;
    feed(d, "a\x1b[A\x03"
            "b\x03");
    EXPECT_EQ(d.take_key("\x1b\x03"), 3);
    EXPECT_EQ(d.take_key("\x1b"), -1);
    EXPECT_EQ(drain(d), "a" + ext(72) + "b\x03");

    d.feed('x');
    d.feed(0x1b);
    EXPECT_FALSE(d.take_last(27)); // still pending
    d.timeout();
    EXPECT_TRUE(d.take_last(27));
    EXPECT_FALSE(d.take_last(27));
    EXPECT_EQ(drain(d), "x");
}

// A typed letter is never a stop key, whatever its code point's low byte:
// ě is U+011B (Esc is 0x1B), ă is U+0103 (Ctrl-C is 0x03).
TEST(KeyDecoder, ALetterIsNoStopKey) {
    KeyDecoder d;
    d.set_utf8(true);
    for (char c : std::string("\xc4\x9b\xc4\x83")) d.feed(static_cast<uint8_t>(c));
    EXPECT_EQ(d.take_key("\x1b\x03"), -1);
    EXPECT_EQ(drain(d), "\xc4\x9b\xc4\x83");
}

} // namespace
