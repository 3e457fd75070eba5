// The search commands on the headless console: which line each stops at,
// when the bell sounds, and agreement with grep over a real text.
#include <algorithm>
#include <random>
#include <sstream>

#include "cmds_fixture.h"

namespace {

using namespace std::string_view_literals;
using cmdtest::CmdsTest;
using cmdtest::load_lines;

class Search : public CmdsTest {};

// clang-format off
const std::vector<std::string> sample = {
    "The quick brown fox",      // 0
    "jumps over",               // 1
    "the LAZY dog",             // 2
    "caf\x82 au lait",          // 3  (cp437 e-acute)
    "CAF\x90 NOIR",             // 4  (cp437 E-acute)
    "",                         // 5
    "lazy river",               // 6
    "two  blanks and the end",  // 7
};
// clang-format on

struct Case {
    const char* what;
    std::vector<std::string> text;
    int type;
    int line;
    std::string_view keys; // the pattern typed at the prompt, for types 1 and 2
    int expect;
    int bells;
};

TEST_F(Search, StopsAtTheRightLine) {
    const Case cases[] = {
        {"C is case-sensitive", sample, 1, 0, "lazy\r", 6, 0},
        {"F folds ASCII letters", sample, 2, 0, "lazy\r", 2, 0},
        {"F upper pattern, lower text", sample, 2, 2, "LAZY\r", 6, 0},
        {"F does not fold bytes above 127", sample, 2, 0, "caf\x90\r", 4, 0},
        {"F from line 4 finds no other e-acute", sample, 2, 3, "\x82\r", 3, 1},
        {"the top line itself is never examined", sample, 1, 1, "jumps\r", 1, 1},
        {"blanks are part of the pattern", sample, 1, 0, "o  b\r", 7, 0},
        {"a pattern anywhere in the line", sample, 1, 0, "the end\r", 7, 0},
        {"a pattern longer than every line", sample, 2, 0, "the quick brown fox jumps\r", 0, 1},
        {"the last line finds nothing", sample, 2, 7, "e\r", 7, 1},
        {"an empty pattern moves one line", sample, 2, 3, "\r", 4, 0},
        {"an empty pattern matches an empty line", sample, 1, 4, "\r", 5, 0},
        {"an empty pattern on the last line", sample, 1, 7, "\r", 7, 1},
        {"an empty text", {}, 2, 0, "a\r", 0, 1},
        {"an empty text, empty pattern", {}, 1, 0, "\r", 0, 1},
        {"a one-line text", {"abc"}, 2, 0, "b\r", 0, 1},
        {"the whole line", sample, 1, 0, "jumps over\r", 1, 0},
        {"a pattern at the end of a line", sample, 1, 0, "dog\r", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        load_lines(c.text);
        keys(c.keys);
        const int before = bells();
        EXPECT_EQ(kalotxt::find(c.type, c.line), c.expect);
        EXPECT_EQ(bells() - before, c.bells);
        EXPECT_EQ(keyline(), expected_keyline());
        EXPECT_EQ(con::key_underflows(), 0);
        EXPECT_FALSE(con::kbhit());
    }
}

// 'N' and 'B' repeat the last pattern and kind; a cancelled prompt keeps the
// pattern but not the kind.
TEST_F(Search, RepeatsAndCancels) {
    load_lines(sample);
    keys("lazy\r");
    EXPECT_EQ(kalotxt::find(2, 0), 2);
    EXPECT_EQ(kalotxt::find(3, 2), 6);
    EXPECT_EQ(kalotxt::find(4, 6), 2);
    EXPECT_EQ(kalotxt::search_type, 2);

    // Esc at the 'C' prompt: nothing searched, no bell, kind now 1.
    keys("dog\x1b");
    EXPECT_EQ(kalotxt::find(1, 0), 0);
    EXPECT_EQ(bells(), 0);
    EXPECT_EQ(kalotxt::search_type, 1);
    EXPECT_STREQ(kalotxt::search_string, "lazy");
    EXPECT_EQ(keyline(), expected_keyline());
    // 'N' repeats "lazy", now case-sensitively: line 2 (LAZY) is passed over.
    EXPECT_EQ(kalotxt::find(3, 0), 6);

    // 'B' ends on line 0 and rings there.
    keys("the\r");
    EXPECT_EQ(kalotxt::find(2, 0), 2);
    EXPECT_EQ(kalotxt::find(4, 2), 0);
    const int before = bells();
    EXPECT_EQ(kalotxt::find(4, 0), 0);
    EXPECT_EQ(bells() - before, 1);
}

std::vector<std::string> long_text(int n, const std::string& last) {
    std::vector<std::string> t(n, std::string(200, 'x'));
    t.back() = last;
    return t;
}

// Esc waiting when the search starts stops it after the first line examined:
// no bell, the top line stays, the key is used up.
TEST_F(Search, EscStopsALongSearch) {
    load_lines(long_text(5000, "needle"));
    keys("needle\r\x1b");
    EXPECT_EQ(kalotxt::find(2, 10), 10);
    EXPECT_EQ(bells(), 0);
    EXPECT_FALSE(con::kbhit());
    EXPECT_EQ(keyline(), expected_keyline());
    // The same search without a key reaches the last line.
    EXPECT_EQ(kalotxt::find(3, 10), 4999);
}

// Another key pressed during a search is swallowed; the search goes on.
TEST_F(Search, OtherKeysAreSwallowed) {
    load_lines(long_text(5000, "needle"));
    keys("needle\rq");
    EXPECT_EQ(kalotxt::find(1, 0), 4999);
    EXPECT_FALSE(con::kbhit());
    EXPECT_EQ(con::key_underflows(), 0);
}

// Lines too short for the pattern are passed over without a look at the
// keyboard: an Esc stays waiting.
TEST_F(Search, ShortLinesDoNotLookAtTheKeyboard) {
    std::vector<std::string> t(300, "ab");
    t.push_back("abcdef");
    load_lines(t);
    keys("cdef\r\x1b");
    EXPECT_EQ(kalotxt::find(1, 0), 300);
    EXPECT_TRUE(con::kbhit());
}

// Lines and patterns drawn at random over a small alphabet, so that partial
// matches, capitals, bytes above 127 and matches at every offset of a long
// line are common, against a plain reference of the same rules.
TEST_F(Search, AgreesWithAPlainScan) {
    const std::string alphabet = "aAbB \x82\x90z";
    std::mt19937 rng(12345);
    auto random_string = [&](std::size_t n) {
        std::string s(n, ' ');
        for (char& c : s) c = alphabet[rng() % alphabet.size()];
        return s;
    };
    auto fold = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return s;
    };
    std::vector<std::string> text;
    for (int i = 0; i < 400; ++i) text.push_back(random_string(rng() % 90));
    load_lines(text);
    for (int round = 0; round < 300; ++round) {
        const std::string pattern = random_string(1 + rng() % 6);
        const int type = 1 + static_cast<int>(rng() % 2);
        const int from = static_cast<int>(rng() % text.size());
        int expect = from;
        for (int i = from + 1; i < static_cast<int>(text.size()); ++i) {
            const bool hit = type == 1 ? text[i].find(pattern) != std::string::npos
                                       : fold(text[i]).find(fold(pattern)) != std::string::npos;
            if (hit) {
                expect = i;
                break;
            }
        }
        keys(pattern + "\r");
        ASSERT_EQ(kalotxt::find(type, from), expect)
            << "type " << type << " from " << from << " pattern \"" << pattern << "\"";
        int back = from;
        for (int i = from - 1; i >= 0; --i) {
            const bool hit = type == 1 ? text[i].find(pattern) != std::string::npos
                                       : fold(text[i]).find(fold(pattern)) != std::string::npos;
            if (hit) {
                back = i;
                break;
            }
        }
        ASSERT_EQ(kalotxt::find(4, from), back) << "back from " << from << " \"" << pattern << "\"";
    }
}

// Several thousand lines in the manner of a C++ library's source: the
// patterns searched for below in several cases and places, among other words,
// behind tab and blank indentation.
std::string library_source() {
    // clang-format off
    static const char* const words[] = {
        "return",   "Return",  "RETURN_VALUE", "__first", "__last",   "std::",      "std::move(__first)",
        "if (",     "if (__n", "_Iterator",    "iterator", "ITERATOR", "__iterator", "_GLIBCXX_NOEXCEPT",
        "_glibcxx_assert", "{", "}",           "typename", "const",    "__pred",     "while (",
        "for (",    "size_t",  "__comp",       "value",   "type",     "x;",         "0x7f",
        "//",       "/*",      "*/",           "template<", ">",      "a",          "caf\x82"};
    // clang-format on
    static const char* const indents[] = {"", "\t", "  ", "    ", "\t  ", "\t\t"};
    std::mt19937 rng(1996);
    std::string t;
    for (int i = 0; i < 4000; ++i) {
        t += indents[rng() % std::size(indents)];
        const auto n = rng() % 7;
        for (unsigned k = 0; k < n; ++k) t += std::string(k == 0 ? "" : " ") + words[rng() % std::size(words)];
        t += '\n';
    }
    return t;
}

// Every stop of repeated 'N' over a text of several thousand lines is a line
// that grep reports, and there is one for each (line 0, the first top line, is
// never examined).
TEST_F(Search, StopsWhereGrepFindsTheLines) {
    cmdtest::TempDir dir;
    const auto source = dir / "source";
    cmdtest::write_bytes(source, library_source());
    const auto expanded = dir / "text";
    ASSERT_EQ(std::system(("expand -t 8 " + source.string() + " > " + expanded.string()).c_str()), 0);

    std::vector<std::string> text;
    std::istringstream in(cmdtest::read_bytes(expanded));
    for (std::string l; std::getline(in, l);) text.push_back(l);
    ASSERT_GT(text.size(), 3000u);
    load_lines(text);

    struct Probe {
        const char* pattern;
        int type;
        const char* grep_options;
    };
    // clang-format off
    const Probe probes[] = {
        {"return", 1, "-F"},       {"__first", 1, "-F"},     {"std::", 1, "-F"},
        {"if (", 1, "-F"},         {"RETURN", 2, "-F -i"},   {"Iterator", 2, "-F -i"},
        {"e", 2, "-F -i"},         {"  }", 1, "-F"},         {"_GLIBCXX", 2, "-F -i"},
    };
    // clang-format on
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.pattern);
        std::vector<int> grep_lines;
        std::istringstream g(coretest::output_of(std::string("LC_ALL=C grep -n ") + p.grep_options + " -e '" +
                                                 p.pattern + "' " + expanded.string()));
        for (std::string l; std::getline(g, l);)
            if (const int n = std::atoi(l.c_str()) - 1; n > 0) grep_lines.push_back(n);
        ASSERT_GT(grep_lines.size(), 3u);

        keys(std::string(p.pattern) + "\r");
        std::vector<int> stops;
        const int before = bells();
        for (int top = 0, next = kalotxt::find(p.type, 0); next != top; next = kalotxt::find(3, top)) {
            stops.push_back(next);
            top = next;
        }
        EXPECT_EQ(bells() - before, 1);
        EXPECT_EQ(stops, grep_lines);
    }
}

} // namespace
