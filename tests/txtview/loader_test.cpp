// Loading a text into the line store: the byte rules of lines, CR, Ctrl-Z,
// NUL, tabs and long lines, the last line, the filler lines, the progress
// field and the long-line message.
#include <fcntl.h>

#include <random>
#include <regex>

#include "core_fixture.h"

using namespace coretest;
using namespace kalotxt;

namespace {

std::string rep(char c, size_t n) { return std::string(n, c); }

struct LoadCase {
    const char* what;
    std::string input;
    std::vector<std::string> lines; // lines 0 .. tot_lines
};

std::vector<LoadCase> load_cases() {
    std::vector<LoadCase> c;
    c.push_back({"CR anywhere is dropped", "a\r\nb\rc\r\n\r\r\nd\n", {"a", "bc", "", "d"}});
    c.push_back({"Ctrl-Z ends the text mid-line", "one\ntwo\x1athree\nfour\n", {"one", "two"}});
    c.push_back({"Ctrl-Z at a line start", "one\n\x1atwo\n", {"one"}});
    c.push_back({"NUL cuts the rest of its line", std::string("ab\0cd\tx\nef\n", 11), {"ab", "ef"}});
    c.push_back({"a line of NULs is empty", std::string("\0\0\0\nz\n", 6), {"", "z"}});
    c.push_back({"a tab first is 8 blanks", "\tx\n", {rep(' ', 8) + "x"}});
    c.push_back({"two tabs", "a\tb\tc\n", {"a       b       c"}});
    c.push_back({"tab after a full stop", "12345678\tz\n", {"12345678        z"}});
    c.push_back({"the text ends with LF: no empty last line", "a\nb\n", {"a", "b"}});
    c.push_back({"the last line without LF counts", "a\nb", {"a", "b"}});
    c.push_back({"the last line of blanks and tabs is dropped", "a\n \t  \t", {"a"}});
    c.push_back({"an inner line of blanks stays", "a\n   \nb\n", {"a", "   ", "b"}});
    c.push_back({"the last line of NUL-cut text is dropped", std::string("a\n\0xyz", 6), {"a"}});
    c.push_back({"empty input", "", {}});
    c.push_back({"only a LF", "\n", {""}});
    c.push_back({"a line of 5000 bytes splits 2047/2047/906",
                 rep('x', 5000) + "\n",
                 {rep('x', 2047), rep('x', 2047), rep('x', 906)}});
    c.push_back({"a line of 2047 bytes and LF stays whole", rep('y', 2047) + "\nz\n", {rep('y', 2047), "z"}});
    c.push_back({"a line of 2047 bytes at the end of the input", "a\n" + rep('y', 2047), {"a", rep('y', 2047)}});
    c.push_back({"2048 bytes: the 2048th begins the next line", rep('y', 2047) + "z\n", {rep('y', 2047), "z"}});
    c.push_back({"4094 bytes and the end: no third piece", rep('q', 4094), {rep('q', 2047), rep('q', 2047)}});
    c.push_back({"a piece split after a CR-LF pair's CR", rep('w', 2047) + "\r\nv\n", {rep('w', 2047), "v"}});
    // Expansion reaching 2041 bytes is abandoned: the raw line is kept.
    c.push_back({"expansion to 2040 is kept", rep('a', 2030) + "\t12345678\n", {rep('a', 2030) + "  12345678"}});
    c.push_back(
        {"expansion to exactly 2041 is abandoned", rep('a', 2030) + "\t123456789\n", {rep('a', 2030) + "\t123456789"}});
    c.push_back({"255 tabs and a byte", rep('\t', 255) + "x\n", {rep('\t', 255) + "x"}});
    c.push_back({"255 tabs expand to 2040 blanks", rep('\t', 255) + "\nx\n", {rep(' ', 2040), "x"}});
    c.push_back({"many tabs stay tabs", rep('\t', 300) + "\n", {rep('\t', 300)}});
    c.push_back({"abandoned expansion still cut at NUL", rep('\t', 300) + std::string("\0zz\n", 4), {rep('\t', 300)}});
    // A tab after k bytes, for every k of one stop.
    for (int k = 0; k < 8; ++k) c.push_back({"tab stop", rep('x', k) + "\ty\n", {rep('x', k) + rep(' ', 8 - k) + "y"}});
    return c;
}

class Loader : public ::testing::Test {
protected:
    void SetUp() override { fresh_viewer(80, 25); }
    TempDir dir;
};

TEST_F(Loader, ByteRules) {
    for (const LoadCase& c : load_cases()) {
        SCOPED_TRACE(c.what);
        load_text(dir, c.input);
        EXPECT_EQ(tot_lines, static_cast<int>(c.lines.size()) - 1);
        EXPECT_EQ(loaded_lines(), c.lines);
        // The filler lines below are valid and empty.
        for (int n = tot_lines + 1; n <= tot_lines + txt_info.screenheight - 2; ++n)
            ASSERT_STREQ(ptr(n), "") << "filler line " << n;
    }
}

// The limit: 32000 lines load when the last one has no LF. On a screen of 255
// rows the filler lines reach far past the 32032 lines of DOS's table.
TEST_F(Loader, ThirtyTwoThousandLinesOnTheTallestScreen) {
    fresh_viewer(80, 255);
    std::string text;
    for (int i = 0; i < 32000; ++i) text += "L" + std::to_string(i) + (i < 31999 ? "\n" : "");
    load_text(dir, text);
    ASSERT_EQ(tot_lines, 31999);
    EXPECT_STREQ(ptr(0), "L0");
    EXPECT_STREQ(ptr(31999), "L31999");
    EXPECT_STREQ(ptr(31999 + 253), "");
}

// The loading rules applied one byte at a time with push-back, written out
// directly, against the block reader: random texts rich in the bytes that
// matter, in files larger than a stream block and through a pipe fed in odd
// chunks, so that lines straddle every kind of refill.
std::vector<std::string> reference_lines(std::string_view in) {
    // The stream's text rules first: CR dropped, Ctrl-Z ends.
    std::string s;
    for (char ch : in) {
        if (ch == '\x1a') break;
        if (ch != '\r') s += ch;
    }
    std::vector<std::string> lines;
    size_t pos = 0;
    std::string last;
    for (;;) {
        std::string raw;
        bool ended = false;
        for (;;) {
            if (pos == s.size()) {
                ended = true;
                break;
            }
            char ch = s[pos];
            if (ch == '\n') {
                ++pos;
                break;
            }
            if (raw.size() == 2047) break; // left for the next line
            raw += ch;
            ++pos;
        }
        std::string cut = raw.substr(0, raw.find('\0'));
        std::string out;
        int column = 1;
        bool abandoned = false;
        for (char ch : cut) {
            if (ch == '\t') {
                int k = 8 - (column - 1) % 8;
                out.append(static_cast<size_t>(k), ' ');
                column += k;
            } else {
                out += ch;
                ++column;
            }
            if (out.size() >= 2041) {
                abandoned = true;
                break;
            }
        }
        lines.push_back(abandoned ? cut : out);
        if (ended) break;
    }
    if (lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
    return lines;
}

// Reports the first line that differs, not two huge vectors.
void expect_same_lines(const std::vector<std::string>& want) {
    std::vector<std::string> got = loaded_lines();
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        ASSERT_EQ(got[i], want[i]) << "line " << i << " of " << want.size();
    ASSERT_EQ(got.size(), want.size()) << "last line loaded: [" << got.back() << "]";
}

std::string random_text(std::mt19937& rng, size_t target) {
    static const char alphabet[] = {'a', 'b', ' ', '\t', '\t', '\r', '\0', '\xb0', '\xff'};
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<int> kind(0, 9);
    std::string s;
    while (s.size() < target) {
        int len;
        switch (kind(rng)) {
        case 0: len = 2040 + static_cast<int>(rng() % 12); break; // around the split
        case 1: len = 4090 + static_cast<int>(rng() % 10); break; // two pieces
        case 2: len = 255 + static_cast<int>(rng() % 4); break;
        default: len = static_cast<int>(rng() % 120); break;
        }
        bool tabby = rng() % 3 == 0;
        for (int i = 0; i < len; ++i) s += tabby && rng() % 4 != 0 ? '\t' : alphabet[pick(rng)];
        if (rng() % 50 != 0) s += '\n';
    }
    if (rng() % 4 == 0) s.insert(s.size() - rng() % 1000, 1, '\x1a');
    return s;
}

TEST_F(Loader, MatchesByteAtATimeReadingFromAFile) {
    std::mt19937 rng(1996);
    for (int round = 0; round < 6; ++round) {
        std::string text = random_text(rng, 300 * 1000);
        SCOPED_TRACE("round " + std::to_string(round));
        load_text(dir, text);
        expect_same_lines(reference_lines(text));
    }
}

TEST_F(Loader, MatchesByteAtATimeReadingFromAPipe) {
    std::mt19937 rng(2047);
    for (int round = 0; round < 4; ++round) {
        std::string text = random_text(rng, 200 * 1000);
        SCOPED_TRACE("round " + std::to_string(round));
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t writer = fork();
        if (writer == 0) {
            close(p[0]);
            std::mt19937 chunks(static_cast<unsigned>(round));
            size_t done = 0;
            while (done < text.size()) {
                size_t n = std::min<size_t>(text.size() - done, 1 + chunks() % 3000);
                ssize_t w = write(p[1], text.data() + done, n);
                if (w <= 0) _exit(1);
                done += static_cast<size_t>(w);
                if (chunks() % 8 == 0) usleep(200);
            }
            _exit(0);
        }
        close(p[1]);
        std::snprintf(filename, sizeof filename, "/dev/fd/%d", p[0]);
        forget_text();
        open_file();
        read_file();
        close(p[0]);
        waitpid(writer, nullptr, 0);
        expect_same_lines(reference_lines(text));
    }
}

// Progress at column 50 of the row above the key line, every 40 lines,
// showing the number of the line just stored; the cursor parks at row 20.
TEST_F(Loader, ProgressField) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line\n";
    load_text(dir, text);
    std::string row = con::row_text(24);
    EXPECT_EQ(row.substr(0, 49), std::string(49, ' '));
    std::smatch m;
    std::string field = row.substr(49);
    ASSERT_TRUE(std::regex_match(field, m, std::regex(R"(Line    80\. +(\d+)K Free\. *)"))) << field;
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_LE(std::stoi(m[1]), 32767);
    EXPECT_EQ(con::cursor_x(), 1);
    EXPECT_EQ(con::cursor_y(), 20);
}

// The message for a line reaching 2047 bytes, in a fresh viewer each time
// (it is shown once per run).
TEST_F(Loader, LongLineMessage) {
    struct Case {
        std::string text;
        bool shown;
    } cases[] = {
        {rep('x', 2046) + "\n", false},
        {rep('x', 2047) + "\n", true},
        {"a\n" + rep('x', 5000), true},
        {rep('\t', 300) + "\n", false}, // long when expanded, short as read
    };
    // A death test of the "threadsafe" style runs in a new process, started
    // afresh from main, so the flag is clear.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                fresh_viewer(80, 25);
                std::snprintf(name, sizeof name, "kalotxt");
                load_text(dir, c.text);
                std::fprintf(stderr, "row[%s]", con::row_text(23).c_str());
                fs::remove_all(dir.path()); // no destructor runs after _Exit
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0),
            c.shown ? R"(row\[kalotxt: lines too long, split\.\.\. +\])" : R"(row\[ +\])");
    }
}

TEST(LineStore, RecordsOfThirtyTwoLines) {
    static char a[] = "a", b[] = "b", c[] = "c";
    std::string done = in_child([] {
        std::memset(ptrs, 0, sizeof ptrs); // the store as at start
        setptr(31, a);
        if (ptrs[0] == nullptr || ptrs[1] != nullptr) return std::string("line 31 is not in the first record");
        setptr(32, b);
        if (ptrs[1] == nullptr) return std::string("line 32 did not take the second record");
        setptr(32, c);
        if (ptr(31) != a || ptr(32) != c) return std::string("a slot set twice does not keep the second pointer");
        setptr(max_records * 32 - 1, a);
        if (ptr(max_records * 32 - 1) != a) return std::string("the last slot");
        return std::string("ok");
    });
    EXPECT_EQ(done, "ok");
}

} // namespace
