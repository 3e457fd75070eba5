// The key decoder, fed the byte strings terminals send.
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using con::KeyDecoder;

// Key codes as getch returns them, written compactly: ext(72) is "\0H".
std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// Feeds each part, then lets the terminal fall silent (a timeout) if the
// decoder waits for more.
std::string decode(const std::vector<std::string>& parts, KeyDecoder d = KeyDecoder()) {
    std::string keys;
    for (const std::string& part : parts) {
        for (char c : part) d.feed(static_cast<uint8_t>(c));
        if (d.pending()) d.timeout();
        EXPECT_FALSE(d.pending());
        while (d.has_key()) keys.push_back(static_cast<char>(d.next_key()));
    }
    return keys;
}

struct Case {
    const char* name;
    std::vector<std::string> parts; // a silence after each
    std::string keys;
};

TEST(KeyDecoder, KeyTable) {
    const Case cases[] = {
        // xterm and kin, normal and application cursor mode
        {"xterm arrows", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, ext(72) + ext(80) + ext(75) + ext(77)},
        {"application cursor arrows", {"\x1bOA\x1bOB\x1bOD\x1bOC"}, ext(72) + ext(80) + ext(75) + ext(77)},
        {"xterm Home End", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, ext(71) + ext(79) + ext(71) + ext(79)},
        {"Ins Del PgUp PgDn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, ext(82) + ext(83) + ext(73) + ext(81)},
        {"xterm F1-F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, ext(59) + ext(60) + ext(61) + ext(62)},
        {"F5-F12", {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
         ext(63) + ext(64) + ext(65) + ext(66) + ext(67) + ext(68) + ext(133) + ext(134)},
        {"vt220 F1-F5", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
         ext(59) + ext(60) + ext(61) + ext(62) + ext(63)},
        {"xterm Ctrl keys", {"\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[1;5H\x1b[5;5~\x1b[6;5~"},
         ext(115) + ext(116) + ext(117) + ext(119) + ext(132) + ext(118)},
        {"Ctrl in application mode", {"\x1bO5D\x1bO1;5C"}, ext(115) + ext(116)},
        {"Ctrl-Shift counts as Ctrl", {"\x1b[1;6D\x1b[6;6~"}, ext(115) + ext(118)},
        {"Shift alone is the plain key", {"\x1b[1;2A\x1b[1;2H"}, ext(72) + ext(71)},
        {"Alt with cursor keys", {"\x1b[1;3A\x1b[5;3~"}, ext(152) + ext(153)},
        {"modified function keys", {"\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[1;5S"}, ext(84) + ext(98) + ext(140) + ext(97)},
        // tmux and screen
        {"tmux Home End", {"\x1b[1~\x1b[4~"}, ext(71) + ext(79)},
        // rxvt
        {"rxvt Home End", {"\x1b[7~\x1b[8~"}, ext(71) + ext(79)},
        {"rxvt Ctrl arrows", {"\x1bOd\x1bOc"}, ext(115) + ext(116)},
        {"rxvt Ctrl PgUp PgDn Home End", {"\x1b[5^\x1b[6^\x1b[7^\x1b[8^"}, ext(132) + ext(118) + ext(119) + ext(117)},
        {"rxvt Shift keys", {"\x1b[a\x1b[2$\x1b[d"}, ext(72) + ext(82) + ext(75)},
        {"rxvt F1", {"\x1b[11~"}, ext(59)},
        // Linux console
        {"linux F1-F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, ext(59) + ext(60) + ext(61) + ext(62) + ext(63)},
        // Plain bytes
        {"letters and Enter", {"aZ\r"}, "aZ\r"},
        {"Ctrl-C and Ctrl-Z are keys", {"\x03\x1a"}, "\x03\x1a"},
        {"Backspace DEL becomes 8", {"\x7f\x08"}, "\x08\x08"},
        {"Ctrl-@", {std::string(1, '\0')}, ext(3)},
        {"Tab and Shift-Tab", {"\t\x1b[Z"}, "\t" + ext(15)},
        // Esc
        {"lone Esc after silence", {"\x1b"}, "\x1b"},
        {"two Escs", {"\x1b\x1b"}, "\x1b\x1b"},
        {"Esc, silence, then a letter", {"\x1b", "x"}, "\x1bx"},
        {"Alt with letters and digits", {"\x1bx\x1b" "A\x1b" "1"}, ext(45) + ext(30) + ext(120)},
        {"Alt-O and Alt-[ alone", {"\x1bO", "\x1b["}, ext(24) + ext(26)},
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
        {"Esc inside a sequence starts a new one", {"\x1b[1;\x1b[A"}, ext(72)},
        {"control byte inside a sequence", {"\x1b[12\r"}, "\r"},
        {"unfinished sequence at silence", {"\x1b[1;5", "q"}, "q"},
        {"very long sequence", {"\x1b[" + std::string(500, '1') + "~k"}, "k"},
        {"mouse and replies are dropped", {"\x1b[<0;10;5M\x1b[?62;4c\x1b[>1;2c"}, ""},
        {"private SS3", {"\x1bO\x1b[B"}, ext(80)},
        {"UTF-8 start inside a sequence", {"\x1b[1\xc3\xa9"}, "\x82"},
        {"bad linux F-key", {"\x1b[[Zw"}, "w"},
        {"keypad application mode", {"\x1bOp\x1bOM\x1bOk"}, "0\r+"},
        {"OSC reply ended by ST", {"\x1b]11;rgb:0000/0000/0000\x1b\\a"}, "a"},
        {"OSC reply ended by BEL", {"\x1b]10;rgb:ffff/ffff/ffff\ab"}, "b"},
        {"DCS reply", {"\x1bP1$r0m\x1b\\c"}, "c"},
        {"Esc in a string starts a sequence", {"\x1b]junk\x1b[A"}, ext(72)},
        {"Alt-P and Alt-] alone", {"\x1bP", "\x1b]"}, ext(25) + ext(27)},
        {"numbers out of range", {"\x1b[99999999999~m"}, "m"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.parts), c.keys) << c.name;
}

TEST(KeyDecoder, LinuxConsoleCtrlComesFromTheCallback) {
    bool ctrl = false;
    KeyDecoder d([&] { return ctrl; });
    auto keys_for = [&](const std::string& bytes) {
        std::string k;
        for (char c : bytes) d.feed(static_cast<uint8_t>(c));
        while (d.has_key()) k.push_back(static_cast<char>(d.next_key()));
        return k;
    };
    EXPECT_EQ(keys_for("\x1b[D"), ext(75));
    ctrl = true;
    EXPECT_EQ(keys_for("\x1b[D\x1b[C\x1b[5~\x1b[6~\x1b[1~\x1b[4~"),
              ext(115) + ext(116) + ext(132) + ext(118) + ext(119) + ext(117));
    // An explicit modifier in the sequence wins; plain bytes are not affected.
    EXPECT_EQ(keys_for("\x1b[1;2Dq"), ext(75) + "q");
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
    std::string k;
    while (d.has_key()) k.push_back(static_cast<char>(d.next_key()));
    EXPECT_EQ(k, "a" + ext(72) + "\xe2");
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
        for (char c : junk) d.feed(static_cast<uint8_t>(c));
        d.timeout();
        ASSERT_FALSE(d.pending());
        while (d.has_key()) d.next_key();
        d.feed('q');
        ASSERT_TRUE(d.has_key()) << testing::PrintToString(junk);
        EXPECT_EQ(d.next_key(), 'q');
        EXPECT_FALSE(d.has_key());
    }
}

} // namespace

namespace {

std::string drain(KeyDecoder& d) {
    std::string keys;
    while (d.has_key()) keys.push_back(static_cast<char>(d.next_key()));
    return keys;
}

// A wait that ends on a stop key takes that key out of the queue; the keys
// around it stay, in order. A lone Esc told at the end is the last key.
TEST(KeyDecoder, TakingAStopKeyLeavesTheOthers) {
    KeyDecoder d;
    for (char c : std::string("a\x1b[A\x03" "b\x03")) d.feed(static_cast<uint8_t>(c));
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

} // namespace
