// UTF-8 texts on the headless console: which texts are taken as UTF-8, how a
// row of a UTF-8 view is laid out, the input field typing UTF-8, and the
// search folding cases the Unicode way.
#include <cstdlib>
#include <random>

#include "cmds_fixture.h"
#include "unicode.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using cmdtest::CmdsTest;
using cmdtest::load_lines;

// Each test may set KALO_CHARSET or turn the UTF-8 view on; TearDown clears both so that neither
// carries over into the next test.
class Utf8 : public CmdsTest {
protected:
    void TearDown() override {
        unsetenv("KALO_CHARSET");
        kalotxt::set_utf8_view(false);
    }
};

TEST_F(Utf8, TextsTakenAsUtf8) {
    struct Case {
        const char* what;
        std::string text;
        const char* charset; // KALO_CHARSET, or null
        bool utf8;
    };
    // 2046 'a' bytes plus the lead byte C3 make 2047, so the split leaves A9 at the start of the
    // next piece; the case expects true, so the check must carry a partly read character across
    // the split.
    const std::string long_line = std::string(2046, 'a') + "\xc3\xa9" + "b\n"; // é cut by the split
    // The NUL case uses the s suffix so the std::string keeps the bytes after the \0; built from a
    // plain char pointer it would end at the NUL.
    const Case cases[] = {
        {"ASCII only", "plain text\n", nullptr, false},
        {"accents", "Caf\xc3\xa9\n", nullptr, true},
        {"CJK and emoji", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", nullptr, true},
        {"code page 437", "caf\x82 \xdb\xdb\n", nullptr, false},
        {"a markup line", "\xb1 Title\nCaf\xc3\xa9\n", nullptr, false},
        {"a key-command line", "\xb0xls \xb3 files\n\xc3\xa9\n", nullptr, false},
        {"overlong", "\xc3\xa9 \xc0\xaf\n", nullptr, false},
        {"overlong of three bytes", "\xc3\xa9 \xe0\x80\xaf\n", nullptr, false},
        {"surrogate", "\xc3\xa9 \xed\xa0\x80\n", nullptr, false},
        {"above U+10FFFF", "\xc3\xa9 \xf4\x90\x80\x80\n", nullptr, false},
        {"bytes F5-FF", "\xc3\xa9 \xf5\x80\x80\x80\n", nullptr, false},
        {"a stray continuation byte", "\xc3\xa9 \x80\n", nullptr, false},
        {"cut at the end of a line", "ab\xe6\x97\ncd\n", nullptr, false},
        {"cut at the end of the text", "\xc3\xa9 \xe6\x97", nullptr, false},
        {"cut by the 2047-byte split, whole in the file", long_line, nullptr, true},
        {"a CR inside a character is dropped first", "caf\xc3\r\xa9\n", nullptr, true},
        {"what follows Ctrl-Z is not read", "caf\xc3\xa9\x1a\xff", nullptr, true},
        {"what follows a NUL on its line is dropped", "caf\xc3\xa9\0\xff\n"s, nullptr, true},
        {"an empty text", "", nullptr, false},
        {"KALO_CHARSET=cp437", "Caf\xc3\xa9\n", "cp437", false},
        {"KALO_CHARSET=utf-8 on ASCII", "plain\n", "utf-8", true},
        {"KALO_CHARSET=UTF8 on code page 437", "caf\x82\n", "UTF8", true},
        {"KALO_CHARSET=auto", "Caf\xc3\xa9\n", "auto", true},
        {"KALO_CHARSET of another value is auto", "plain\n", "latin1", false},
    };
    coretest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set or cleared on every case, so that a charset from the case before never applies to
        // this one.
        if (c.charset)
            setenv("KALO_CHARSET", c.charset, 1);
        else
            unsetenv("KALO_CHARSET");
        // utf8_view is read right after the load, so it holds the decision made while this text
        // was loaded.
        coretest::load_text(dir, c.text);
        EXPECT_EQ(kalotxt::utf8_view, c.utf8);
    }
}

// The loader's check, sixteen bytes at a time, against decoding one character
// at a time, on lines of valid and broken pieces of every length, some split
// in two at a random byte as the loader splits long lines.
TEST_F(Utf8, CheckAgreesWithDecoding) {
    // clang-format off
    const std::vector<std::string> pieces = {
        "a", " ", "0123456789abcdef", "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
        "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80", "\xc2\x80", "\xdf\xbf",
        "\xc0\xaf", "\xc1\xbf", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80",
        "\xf5", "\xff", "\x80", "\xbf", "\xc3", "\xe6\x97", "\xf0\x9f\x98"};
    // clang-format on
    std::mt19937 rng(2047);
    // Draws 0 to n-1 by modulo; every call below passes at least 1, including l.size() + 1 for an
    // empty line.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Odd rounds give lines of up to 7 pieces, even rounds up to 59; rounds not divisible by 3
    // draw only from the first twelve pieces.
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> lines(1 + pick(3));
        for (std::string& l : lines)
            for (std::size_t n = pick(round % 2 ? 8 : 60); n > 0; --n)
                l += pieces[pick(round % 3 ? 12 : pieces.size())];
        // The expected verdict is UTF-8 only when every decoded character is valid and at least
        // one byte is 0x80 or above, so pure ASCII counts as no UTF-8.
        bool valid = true, multibyte = false;
        for (const std::string& l : lines) {
            for (std::size_t at = 0; at < l.size();) {
                // The loop moves on by d.size, so it relies on decode taking at least one byte,
                // even for an invalid one.
                const auto d = con::unicode::decode(std::string_view(l).substr(at));
                valid = valid && d.valid;
                at += static_cast<std::size_t>(d.size);
            }
            for (char ch : l) multibyte = multibyte || static_cast<unsigned char>(ch) >= 0x80;
        }
        // State is reset once per text; each line then arrives as two calls, the third argument
        // true for its first piece and false for the piece that continues it.
        kalotxt::begin_charset_check();
        for (const std::string& l : lines) {
            // split runs from 0 to l.size(), so either piece may be empty.
            const std::size_t split = pick(l.size() + 1);
            kalotxt::check_charset(l.data(), split, true);
            kalotxt::check_charset(l.data() + split, l.size() - split, false);
        }
        ASSERT_EQ(kalotxt::text_is_utf8(), valid && multibyte) << "round " << round << ": " << lines[0];
    }
}

// One row of a UTF-8 view, drawn on a screen 10 columns wide from a first
// column; '.' stands for a blank.
TEST_F(Utf8, RowsCountDisplayColumns) {
    // start is the first display column drawn, not a byte offset. For "a日本bc" from 2: a is column
    // 0, 日 columns 1-2, 本 3-4, so the row is a blank for 日's right half, 本, b, c and five blanks,
    // 10 columns.
    struct Case {
        const char* what;
        std::string line;
        int start;
        std::string row;
    };
    // clang-format off
    const Case cases[] = {
        {"accents take a column each", "Caf\xc3\xa9 cr\xc3\xa8me", 0, "Café.crème"},
        {"the first column counts display columns", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "abcdefghijkl", 4, "abcdefghij"},
        {"a wide character at the right edge is a blank", "abcdefghi\xe6\x97\xa5", 0, "abcdefghi."},
        {"a wide character cut by the left edge is a blank", "a\xe6\x97\xa5\xe6\x9c\xac" "bc", 2, ".本bc....."},
        {"wide characters from a column between them", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 2, "本語......"},
        {"a line shorter than the first column is empty", "\xe6\x97\xa5\xe6\x9c\xac", 4, ".........."},
        {"a mark joins its character", "e\xcc\x81x", 0, "e\xcc\x81x........"},
        {"a mark at column 1 stands on a blank", "\xcc\x81x", 0, ".\xcc\x81x........"},
        {"a line of marks only", "\xcc\x81\xcc\x82\xcc\x83\xcc\x84", 0, ".\xcc\x81\xcc\x82\xcc\x83........."},
        {"marks go with a character scrolled away", "ae\xcc\x81x", 2, "x........."},
        {"invalid bytes are one U+FFFD each", "a\xe6\x97\xc0\xaf", 0, "a����....."},
        {"control bytes are glyphs", "\x07\x08\x1b\x7f", 0, "•◘←⌂......"},
        {"a markup byte is no markup", "\xb1 title", 0, "�.title..."},
        {"joiners and direction marks take no column", "a\xe2\x80\x8d" "b\xe2\x80\xae" "c", 0, "abc......."},
        {"an emoji with its variation selector", "\xe2\x9d\xa4\xef\xb8\x8f!", 0, "❤\xef\xb8\x8f!........"},
    };
    // clang-format on
    kalotxt::set_utf8_view(true);
    // For each case a fresh 10 x 5 screen; putseg draws on screen row 2, which row_utf8 and
    // cell_at read back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen(10, 5);
        kalotxt::set_utf8_view(true);
        load_lines({c.line});
        kalotxt::putseg(0, 2, c.start);
        std::string row = con::row_utf8(2);
        // Blanks become '.', so trailing blanks show in the expected strings.
        for (char& ch : row)
            if (ch == ' ') ch = '.';
        EXPECT_EQ(row, c.row);
        for (int x = 1; x <= 10; ++x)
            EXPECT_EQ(con::cell_at(x, 2).attr, 0x07) << "no markup, no other colours: column " << x;
        EXPECT_EQ(kalotxt::numcommand, 0);
        EXPECT_EQ(bells(), 0);
    }
}

// The buffer is laid out as buf[0] the most characters, buf[1] the count returned and the text
// from buf[2]; with size 7, the two header bytes and 日's three leave two, too few for 本's three.
TEST_F(Utf8, InputFieldTakesCharacters) {
    struct Case {
        const char* what;
        std::string_view keys;
        int max;
        int size; // the buffer's bytes given to the field
        std::string_view text;
        int count;
        std::string_view echo; // the echo from column 10, '.' for blanks
    };
    // clang-format off
    const Case cases[] = {
        {"accents and wide characters", "\xc3\xa9\xe6\x97\xa5" "a\r"sv, 65, 80, "\xc3\xa9\xe6\x97\xa5" "a", 3, "é日a."},
        {"Backspace removes a whole character", "a\xe6\x97\xa5\b\xc3\xa9\r"sv, 65, 80, "a\xc3\xa9", 2, "aé.."},
        {"Backspace removes a character with its marks", "ae\xcc\x81\b\r"sv, 65, 80, "a", 1, "a..."},
        {"a mark joins the character typed before", "e\xcc\x81\r"sv, 65, 80, "e\xcc\x81", 2, "e\xcc\x81."},
        {"a mark with nothing before it is dropped", "\xcc\x81x\r"sv, 65, 80, "x", 1, "x..."},
        {"max counts characters, not bytes", "\xc3\xa9\xc3\xa9\xc3\xa9\r"sv, 2, 80, "\xc3\xa9\xc3\xa9", 2, "éé.."},
        {"the buffer's size bounds the bytes", "\xe6\x97\xa5\xe6\x9c\xac\r"sv, 65, 7, "\xe6\x97\xa5", 1, "日.."},
        {"invalid bytes and invisible characters are dropped", "\xff" "a\xe2\x80\x8d\xc3" "b\r"sv, 65, 80, "ab", 2, "ab.."},
        {"extended keys are ignored", "\xc3\xa9\0H\r"sv, 65, 80, "\xc3\xa9", 1, "é..."},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        kalotxt::set_utf8_view(true);
        // The field starts at column 10 of row 12; row_utf8 starts at column 1, so substr(9)
        // starts the echo at the field.
        con::gotoxy(10, 12);
        char buf[80];
        // Filling with 'Z' makes any byte _cgets did not write visible in the checks below.
        std::memset(buf, 'Z', sizeof buf);
        buf[0] = static_cast<char>(c.max);
        keys(c.keys);
        ASSERT_NE(kalotxt::_cgets(buf, c.size), nullptr);
        EXPECT_EQ(std::string_view(buf + 2), c.text);
        // The count is in characters: "é日a" is six bytes and a count of 3.
        EXPECT_EQ(buf[1], c.count);
        std::string echo = con::row_utf8(12).substr(9);
        for (char& ch : echo)
            if (ch == ' ') ch = '.';
        // Only as many columns as the expected echo are compared; what lies beyond is not checked.
        EXPECT_EQ(echo.substr(0, c.echo.size()), c.echo);
        // Every key list ends with Enter, so the field must stop there without asking for more
        // keys than were queued.
        EXPECT_EQ(con::key_underflows(), 0);
    }
}

// Unicode simple case folding: one character for another, never a longer
// one.
TEST_F(Utf8, FindFoldsCases) {
    // clang-format off
    const std::vector<std::string> text = {
        "top",                        // 0
        "CAF\xc3\x89 NOIR",           // 1  CAFÉ
        "caf\xc3\xa9 au lait",        // 2  café
        "\xce\xa3\xce\x9f\xce\xa6\xce\x8a\xce\x91", // 3  ΣΟΦΊΑ
        "20 \xe2\x84\xaa",            // 4  the Kelvin sign
        "STRASSE",                    // 5
        "\xe1\xba\x9e",               // 6  capital sharp s
        "caf\xc3 \xa9",               // 7  invalid bytes
        "\xe6\x97\xa5\xe6\x9c\xac",   // 8  日本
    };
    // clang-format on
    struct Case {
        // type goes to find as its first argument: 2 folds cases, 1 compares bytes, as the "C
        // compares bytes" case shows; line is where the search starts and expect the line find
        // returns.
        const char* what;
        int type;
        int line;
        std::string keys;
        int expect;
    };
    const Case cases[] = {
        {"é finds É", 2, 0, "\xc3\xa9\r", 1},
        {"É finds é", 2, 1, "CAF\xc3\x89\r", 2},
        {"C compares bytes", 1, 0, "\xc3\xa9\r", 2},
        {"Greek, final sigma and accents", 2, 0, "\xcf\x83\xce\xbf\xcf\x86\xce\xaf\xce\xb1\r", 3},
        {"k finds the Kelvin sign", 2, 0, "0 k\r", 4},
        {"sharp s is no ss", 2, 0,
         "stra\xc3\x9f"
         "e\r",
         0},
        {"sharp s finds its capital", 2, 0, "\xc3\x9f\r", 6},
        {"invalid bytes are no é", 2, 2, "\xc3\xa9\r", 2},
        {"CJK", 2, 0, "\xe6\x9c\xac\r", 8},
        {"ASCII folds as before", 2, 0, "au LAIT\r", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        kalotxt::set_utf8_view(true);
        load_lines(text);
        // The pattern and its Enter are queued before find runs, so find's prompt reads them.
        keys(c.keys);
        EXPECT_EQ(kalotxt::find(c.type, c.line), c.expect);
        EXPECT_EQ(con::key_underflows(), 0);
    }
}

// The scan with its rare bytes against a plain reference: decode both, fold
// each character, compare character by character. Texts and patterns come
// from characters whose foldings differ in length or case.
TEST_F(Utf8, FoldingScanAgreesWithAPlainReference) {
    // clang-format off
    const std::vector<std::string> alphabet = {
        "a", "A", "k", "K", "\xe2\x84\xaa", "s", "S", "\xc5\xbf", "\xc3\x9f", "\xe1\xba\x9e", "\xc3\xa9",
        "\xc3\x89", "\xcf\x83", "\xce\xa3", "\xcf\x82", "\xe6\x97\xa5", " ", "\xc3", "\xa9", "\xe2\x84"};
    // clang-format on
    using unicode_text = std::vector<char32_t>;
    // Each valid character is folded; each invalid byte becomes 0x110000 plus its value (a stray
    // A9 becomes 0x1100A9), above every code point, so it matches only the same invalid byte.
    auto folded = [](const std::string& s) {
        unicode_text out;
        for (std::size_t at = 0; at < s.size();) {
            const auto d = con::unicode::decode(std::string_view(s).substr(at));
            out.push_back(d.valid ? con::unicode::fold(d.cp) : 0x110000 + static_cast<unsigned char>(s[at]));
            at += static_cast<std::size_t>(d.size);
        }
        return out;
    };
    // A fixed seed makes every round reproducible, and the round number in the message identifies
    // a failing one.
    std::mt19937 rng(13);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> text = {"top"};
        for (int l = 0; l < 6; ++l) {
            std::string line;
            for (int n = pick(40); n > 0; --n)
                line += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
            text.push_back(line);
        }
        std::string pattern;
        // pick(16) leaves out the last four entries, the space and the cut sequences, so a pattern
        // holds no space either.
        for (int n = 1 + pick(4); n > 0; --n)
            pattern += alphabet[static_cast<std::size_t>(pick(16))]; // whole characters only
        const unicode_text p = folded(pattern);
        // want is the first line from 1 whose folded text contains the folded pattern, or 0 if
        // none. Since folded decodes whole lines, a drawn C3 followed by a drawn A9 counts as é
        // here too, and find must agree.
        int want = 0;
        for (int i = 1; i < static_cast<int>(text.size()) && want == 0; ++i) {
            const unicode_text t = folded(text[static_cast<std::size_t>(i)]);
            if (std::search(t.begin(), t.end(), p.begin(), p.end()) != t.end()) want = i;
        }
        screen(80, 25);
        kalotxt::set_utf8_view(true);
        load_lines(text);
        keys(pattern + "\r");
        ASSERT_EQ(kalotxt::find(2, 0), want) << "pattern " << pattern << " round " << round;
    }
}

} // namespace
