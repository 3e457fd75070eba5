// The colour, printer, editor and help screens of the real kalotxt, seen
// through a real terminal (a pty shown in libvterm): every cell of each
// screen (glyph, foreground, background, blink) at 80 x 25, each screen
// written as its rows of text and a grid of letters naming their colours;
// the effect of the new settings on the rest of the viewer, a restart after
// F10, and the screens on tall and small terminals.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cmds_fixture.h"
#include "kalotxt_pty.h"

namespace {

using namespace std::literals;
using namespace ptytest;
using ptyharness::Cell;
using ptyharness::Rgb;
using std::chrono::milliseconds;

// Keys as an xterm sends them.
const std::string &k_f1 = xterm::f1, &k_f7 = xterm::f7, &k_f8 = xterm::f8, &k_f9 = xterm::f9, &k_f10 = xterm::f10;
const std::string &k_up = xterm::up, &k_down = xterm::down, &k_right = xterm::right, &k_left = xterm::left;
const std::string &k_pgdn = xterm::pgdn, &k_esc = xterm::esc;

// The VGA's colours, as the terminal shows PC colour n.
Rgb vga(int n) {
    static const Rgb table[16] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
    };
    return table[n & 15];
}

// The six colour settings; a colour pair is a foreground and a background.
struct Colours {
    int c[6];
    int nf() const { return c[0]; }
    int nb() const { return c[3]; }
    int inf() const { return c[1]; }
    int inb() const { return c[4]; }
    int hf() const { return c[2]; }
    int hb() const { return c[5]; }
};
constexpr Colours builtin{{7, 0, 15, 0, 7, 0}};
constexpr Colours custom{{14, 1, 12, 1, 3, 4}}; // every pair different

// The characters of a UTF-8 text, one a cell.
std::vector<std::string> cells_of(std::string_view utf8) {
    std::vector<std::string> cells;
    for (char b : utf8) {
        if ((static_cast<unsigned char>(b) & 0xC0) != 0x80 || cells.empty()) cells.emplace_back();
        cells.back() += b;
    }
    return cells;
}

// A cell's colours as PC colour numbers.
struct Pair {
    int fg, bg;
    bool blink = false;
};
// What each letter of a screen's colour grid stands for.
using Legend = std::map<char, Pair>;

// The viewer's own pairs: n normal, i info line, h highlighted.
Legend pairs_of(const Colours& c) {
    return {{'n', {c.nf(), c.nb()}}, {'i', {c.inf(), c.inb()}}, {'h', {c.hf(), c.hb()}}};
}

// A screen as a user should see it: its rows as text (UTF-8; a row shorter
// than the screen is blank to the right edge) and, in parallel, a grid of one
// letter a cell naming the cell's colours in a legend (a row of letters
// shorter than the screen repeats its last letter to the right edge). A
// blank cell is checked for its background only: that is all a user sees of
// it.
struct Screen {
    std::vector<std::string> text;
    std::vector<std::string> colours;

    // Writes utf8 over the text of row from column col on.
    void put(int row, int col, std::string_view utf8) {
        std::vector<std::string> cells = cells_of(text.at(static_cast<size_t>(row - 1)));
        const std::vector<std::string> more = cells_of(utf8);
        const size_t from = static_cast<size_t>(col - 1);
        if (cells.size() < from + more.size()) cells.resize(from + more.size(), " ");
        std::copy(more.begin(), more.end(), cells.begin() + static_cast<long>(from));
        std::string joined;
        for (const std::string& c : cells) joined += c;
        text[static_cast<size_t>(row - 1)] = joined;
    }
};

// A screen drawn as two pictures, each a raw string of one line a row after
// its opening line: the text and the colours' letters.
Screen picture(std::string_view text, std::string_view colours) {
    auto lines = [](std::string_view p) {
        std::vector<std::string> rows;
        if (p.starts_with('\n')) p.remove_prefix(1);
        while (!p.empty()) {
            const size_t end = std::min(p.find('\n'), p.size());
            rows.emplace_back(p.substr(0, end));
            p.remove_prefix(std::min(end + 1, p.size()));
        }
        return rows;
    };
    return {lines(text), lines(colours)};
}

// A screen of rows blank rows all in the colours of letter.
Screen blank_screen(int rows, char letter) {
    return {std::vector<std::string>(static_cast<size_t>(rows)),
            std::vector<std::string>(static_cast<size_t>(rows), std::string(1, letter))};
}

// How a cell looks: "'x' AAAAAA on 0000AA", "blank on 0000AA".
std::string looks(bool blank, const std::string& glyph, Rgb fg, Rgb bg, bool blink) {
    if (blank) return "blank on " + bg.hex();
    return "'" + glyph + "' " + fg.hex() + " on " + bg.hex() + (blink ? " blinking" : "");
}

// Whether a cell shows the colours of letter: its background, and unless it
// is blank its foreground and blinking.
bool in_colours(const Cell& got, const Legend& legend, char letter) {
    const auto p = legend.find(letter);
    return p != legend.end() && got.bg == vga(p->second.bg) &&
           (got.blank() || (got.fg == vga(p->second.fg) && got.blink == p->second.blink));
}

// The letter for the colours a cell shows: the first that fits of those in
// prefer, else of the legend; '?' for none.
char letter_of(const Cell& got, const Legend& legend, const std::string& prefer) {
    for (char l : prefer)
        if (in_colours(got, legend, l)) return l;
    for (const auto& [l, pair] : legend)
        if (in_colours(got, legend, l)) return l;
    return '?';
}

// Where rows from .. to of the terminal differ from want: each row that
// differs (the first three) as wanted and as found, its colours as letters
// of the legend, then each cell that differs (the first twelve) with what it
// shows and what it should. Empty when the rows are as wanted.
std::string differences(const PtySession& s, const Screen& want, const Legend& legend, int from, int to) {
    const size_t rows = static_cast<size_t>(s.rows()), cols = static_cast<size_t>(s.cols());
    if (want.text.size() != rows || want.colours.size() != rows)
        return "the expected screen has " + std::to_string(want.text.size()) + " rows of text and " +
               std::to_string(want.colours.size()) + " of colours, the terminal " + std::to_string(rows) + "\n";
    std::string rows_out, cells_out;
    int rows_wrong = 0, cells_wrong = 0;
    for (int r = from; r <= to; ++r) {
        const std::string& text = want.text[static_cast<size_t>(r - 1)];
        const std::vector<std::string> glyphs = cells_of(text);
        std::string letters = want.colours[static_cast<size_t>(r - 1)];
        if (glyphs.size() > cols || letters.empty() || letters.size() > cols)
            return "row " + std::to_string(r) + " of the expected screen: " + std::to_string(glyphs.size()) +
                   " characters and " + std::to_string(letters.size()) + " colour letters for " + std::to_string(cols) +
                   " columns\n";
        letters.resize(cols, letters.back());
        std::string found_letters;
        bool row_wrong = false;
        for (size_t c = 1; c <= cols; ++c) {
            const std::string glyph = c <= glyphs.size() ? glyphs[c - 1] : " ";
            const char letter = letters[c - 1];
            if (!legend.contains(letter)) return std::string("no colours in the legend for '") + letter + "'\n";
            const Cell got = s.cell(r, static_cast<int>(c));
            found_letters += letter_of(got, legend, letters);
            if ((glyph == " " ? got.blank() : got.utf8() == glyph) && in_colours(got, legend, letter)) continue;
            row_wrong = true;
            const Pair& p = legend.at(letter);
            if (cells_wrong++ < 12)
                cells_out += "row " + std::to_string(r) + " column " + std::to_string(c) + ": found " +
                             looks(got.blank(), got.utf8(), got.fg, got.bg, got.blink) + ", wanted " +
                             looks(glyph == " ", glyph, vga(p.fg), vga(p.bg), p.blink) + " ('" + letter + "')\n";
        }
        if (row_wrong && rows_wrong++ < 3) {
            std::string found_text = s.row_text(r);
            found_text.erase(found_text.find_last_not_of(' ') + 1);
            const std::string row = "row " + std::to_string(r);
            rows_out += row + " text    wanted \"" + text + "\"\n" + row + " text    found  \"" + found_text + "\"\n" +
                        row + " colours wanted \"" + letters + "\"\n" + row + " colours found  \"" + found_letters +
                        "\"\n";
        }
    }
    if (cells_wrong > 12) cells_out += std::to_string(cells_wrong - 12) + " more cells\n";
    return rows_out + cells_out;
}

// The terminal's rows from .. to show want, else the differences.
::testing::AssertionResult shows(const PtySession& s, const Screen& want, const Legend& legend, int from, int to) {
    const std::string wrong = differences(s, want, legend, from, to);
    if (wrong.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n" << wrong;
}

std::string text_line(int n) {
    char b[96];
    std::snprintf(b, sizeof b, "Line %03d of the sample text, with a few more words to fill it out", n);
    return b;
}

// A 148-byte setup file.
std::string setup_bytes(const Colours& c, std::string_view edit, std::string_view port) {
    std::string f(148, '\0');
    f.replace(0, edit.size(), edit);
    f.replace(68, port.size(), port);
    for (int i = 0; i < 6; ++i) {
        f[136 + 2 * i] = static_cast<char>(c.c[i] & 0xFF);
        f[137 + 2 * i] = static_cast<char>((c.c[i] >> 8) & 0xFF);
    }
    return f;
}

class ScreensPty : public KalotxtPty {
protected:
    // A link to the program in a folder of the test's own: the setup file
    // lives beside the program's path, so every test has its own.
    ScreensPty() : KalotxtPty(Install::link) {
        std::string text;
        for (int i = 1; i <= 60; ++i) text += text_line(i) + "\n";
        cmdtest::write_bytes(dir / "text.txt", text);
        text_ = text;
    }

    std::filesystem::path cfg() const { return dir / "kalotxt.CFG"; }
    void write_setup(const Colours& c, std::string_view edit = "edit @", std::string_view port = "prn") {
        cmdtest::write_bytes(cfg(), setup_bytes(c, edit, port));
    }

    // Starts the viewer on text.txt (or on standard input) and waits for its
    // first page.
    std::unique_ptr<PtySession> start(int rows = 25, int cols = 80, bool from_stdin = false) {
        Options o =
            options(from_stdin ? std::vector<std::string>{} : std::vector<std::string>{"text.txt"}, {}, rows, cols);
        if (from_stdin) o.stdin_data = text_;
        auto s = std::make_unique<PtySession>(o);
        started(*s);
        return s;
    }

    // Sends a key, waits for the text to appear on the row, then for quiet.
    static void press(PtySession& s, std::string_view key, int row, std::string_view text) {
        s.send(key);
        EXPECT_TRUE(s.wait_for_text(row, text))
            << "after key " << printable(key) << ", waiting for \"" << text << "\" on row " << row << "\n"
            << s.dump();
        EXPECT_TRUE(s.wait_quiet());
    }
    // Sends keys that show nothing particular, then waits for quiet (a lone
    // Esc is delivered after a short delay, so the wait covers that too).
    static void send(PtySession& s, std::string_view keys) {
        s.send(keys);
        EXPECT_TRUE(s.wait_quiet(milliseconds(200)));
    }
    static std::string printable(std::string_view k) {
        std::string o;
        for (char c : k) o += c == '\x1b' ? "ESC"s : std::string(1, c);
        return o;
    }

    std::string text_;
};

// ------------------------------------------------------------ colour screen

// The colour screen's text but for the six settings' values, which go in
// column 30 of their rows, and the marker, in column 3 of its row.
const char* const colour_screen_text = R"(
TEXT.TXT                                                            1,    1


 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15          0 1 2 3 4 5 6 7

Use ↑↓ to move, ←→ to change colors (listed above). Esc exits to file.

     Normal Foreground
     Info. Line Foreground
     Highlighted Foreground

     Normal Background
     Info. Line Background
     Highlighted Background






Normal Text Sample
Info. Line Text Sample
Highlighted Text Sample

Follow instructions in above area to change colors
)";
// The viewer's pairs (n, i), the samples (N, I, H) and the palette row:
// 0-9, A-F each PC colour on black (0 on light grey), p-w light grey on PC
// colour 0-6 (black on 7), k black.
const char* const colour_screen_colours = R"(
i
n
n
00k11k22k33k44k55k66k77k88k99kAAkBBkCCkDDkEEkFFkkkkkkkkkkpkqkrksktkukvkwk
n
n
n
n
n
n
n
n
n
n
n
n
n
n
n
n
NNNNNNNNNNNNNNNNNNn
IIIIIIIIIIIIIIIIIIIIIIn
HHHHHHHHHHHHHHHHHHHHHHHn
n
i
)";

// The colour screen showing the settings values, the marker on marker_row.
Screen colour_screen(const Colours& values, int marker_row = 8) {
    Screen screen = picture(colour_screen_text, colour_screen_colours);
    const int rows[6] = {8, 9, 10, 12, 13, 14};
    for (int i = 0; i < 6; ++i) {
        char num[8];
        std::snprintf(num, sizeof num, "%2d", values.c[i]);
        screen.put(rows[i], 30, num);
    }
    screen.put(marker_row, 3, "─►");
    return screen;
}

// The letters of the colour screen opened in the colours c, its samples
// showing values.
Legend colour_legend(const Colours& c, const Colours& values) {
    Legend legend = pairs_of(c);
    legend['N'] = {values.nf(), values.nb()};
    legend['I'] = {values.inf(), values.inb()};
    legend['H'] = {values.hf(), values.hb()};
    for (int n = 0; n <= 15; ++n) legend["0123456789ABCDEF"[n]] = {n, n == 0 ? 7 : 0};
    for (int n = 0; n <= 7; ++n) legend["pqrstuvw"[n]] = {n == 7 ? 0 : 7, n};
    legend['k'] = {0, 0};
    return legend;
}

TEST_F(ScreensPty, ColourScreenCellByCell) {
    for (const Colours* c : {&builtin, &custom}) {
        SCOPED_TRACE(c == &builtin ? "built-in colours" : "colours from the setup file");
        if (c == &custom) write_setup(custom);
        auto s = start();
        press(*s, k_f7, 25, "Follow instructions");

        EXPECT_TRUE(shows(*s, colour_screen(*c), colour_legend(*c, *c), 1, 25)) << s->dump();
        EXPECT_EQ(s->cursor(), (ptyharness::Pos{8, 5}));

        press(*s, k_esc, 25, "Keys:");
        leaves_on_esc(*s);
    }
}

TEST_F(ScreensPty, ColourScreenSamplesChangeWhileTheRestKeepsTheOpeningColours) {
    auto s = start();
    press(*s, k_f7, 25, "Follow instructions");
    // Normal foreground 7 -> 8 (Right), then the normal background 0 -> 1
    // (three times Down, Right).
    press(*s, k_right, 8, " 8");
    send(*s, k_down + k_down + k_down);
    press(*s, k_right, 12, " 1");

    Colours now = builtin;
    now.c[0] = 8;
    now.c[3] = 1;
    // The marker moved to "Normal Background"; its old place is blank.
    EXPECT_TRUE(shows(*s, colour_screen(now, 12), colour_legend(builtin, now), 1, 25)) << s->dump();
    EXPECT_EQ(s->cursor(), (ptyharness::Pos{12, 5}));

    // Esc: the whole viewer in the new normal colours; the info and key
    // lines keep theirs.
    press(*s, k_esc, 25, "Keys:");
    Screen page = blank_screen(25, 'n');
    page.text.front() = "TEXT.TXT" + std::string(56, ' ') + "    1,    1";
    page.colours.front() = "i";
    for (int r = 2; r <= 24; ++r) page.text[static_cast<size_t>(r - 1)] = text_line(r - 1);
    page.text.back() = kalotxt::keys;
    page.colours.back() = "i";
    EXPECT_TRUE(shows(*s, page, {{'n', {8, 1}}, {'i', {builtin.inf(), builtin.inb()}}}, 1, 25)) << s->dump();

    // F7 again: the marker on the first setting, the numbers as changed, and
    // everything but the palette and samples in the new normal colours.
    press(*s, k_f7, 25, "Follow instructions");
    EXPECT_TRUE(shows(*s, colour_screen(now), colour_legend(now, now), 1, 25)) << s->dump();
    press(*s, k_esc, 25, "Keys:");
    leaves_on_esc(*s);
}

// ------------------------------------------------------------ editor and printer screens

// The colours of the editor and the printer port screens (legend pairs_of).
const char* const setup_screen_colours = R"(
i
n
n
n
n
n
n
hhhhhhhhhhn
n
hhhhhhn
n
n
n
n
n
n
n
n
n
n
n
n
n
n
i
)";

struct SetupScreenCase {
    const char* what;
    std::string key;
    const char* text; // the screen's text; the current setting goes in row 8 from column 11
};

const SetupScreenCase editor_screen{"editor", k_f9, R"(
TEXT.TXT                                                            1,    1




Change Editor Command Line:

Current → 

New → 


Enter the command that you would type at the DOS command line to run your
editor. Replace the filename with a '@' sign. However, if the editor is a batch
file you need to preface the command with 'RUN' in order for it to execute.

Press Esc (or Enter a blank line) to keep the same editor command.







Change editor command using instructions above
)"};

const SetupScreenCase printer_screen{"printer", k_f8, R"(
TEXT.TXT                                                            1,    1




Change Printer Port:

Current → 

New → 


The printer port is the DOS logical device used for printer output. Usually,
this will be 'prn' (printer) but can be: 

     PRN      Printer Port = LPT1. This should work for most printers.
     LPTx     Parellel Port #x
     COMx     Serial Port #x (must be set up using the MODE command)

You can also type a filename; a print jobs will be sent to that file. However,
the file gets overwritten with every job you print.

To leave without changing the port, hit Esc or Enter a blank line.

Change printer port using the instructions above
)"};

Screen setup_screen(const SetupScreenCase& sc, std::string_view current) {
    Screen screen = picture(sc.text, setup_screen_colours);
    screen.put(8, 11, current);
    return screen;
}

TEST_F(ScreensPty, EditorAndPrinterScreensCellByCell) {
    struct Case {
        const SetupScreenCase* screen;
        bool setup_file;
    };
    for (const Case& t : {Case{&editor_screen, false}, Case{&printer_screen, false}, Case{&editor_screen, true},
                          Case{&printer_screen, true}}) {
        const Colours& c = t.setup_file ? custom : builtin;
        const std::string edit = t.setup_file ? "joe -nobackups @" : "edit @";
        const std::string port = t.setup_file ? "LPT2" : "prn";
        SCOPED_TRACE(std::string(t.screen->what) + (t.setup_file ? ", with a setup file" : ", built-in setup"));
        if (t.setup_file) write_setup(custom, edit, port);
        const Screen want = setup_screen(*t.screen, t.screen == &editor_screen ? edit : port);
        auto s = start();
        press(*s, t.screen->key, 25, want.text.back());

        EXPECT_TRUE(shows(*s, want, pairs_of(c), 1, 25)) << s->dump();
        EXPECT_EQ(s->cursor(), (ptyharness::Pos{10, 7}));

        press(*s, k_esc, 25, "Keys:");
        leaves_on_esc(*s);
        std::filesystem::remove(cfg());
    }
}

TEST_F(ScreensPty, SetupEntriesAreEchoedCutAndKept) {
    auto s = start();
    const std::string typed = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%()";
    ASSERT_EQ(typed.size(), 68u);

    // 68 characters on the printer screen: 65 echoed from column 7.
    press(*s, k_f8, 25, "Change printer port");
    press(*s, typed, 10, typed.substr(0, 65));
    Screen want = setup_screen(printer_screen, "prn");
    want.put(10, 7, typed.substr(0, 65));
    EXPECT_TRUE(shows(*s, want, pairs_of(builtin), 1, 25)) << s->dump();

    // Enter: the page and the key line come back; F8 again shows all 65.
    press(*s, "\r", 25, "Keys:");
    EXPECT_EQ(s->row_text(2).substr(0, 8), "Line 001");
    press(*s, k_f8, 25, "Change printer port");
    EXPECT_EQ(s->row_text(8), "Current \u2192 " + typed.substr(0, 65) + "     ");
    // Esc after typing keeps it; so does Enter on the empty field.
    send(*s, "lpt1");
    press(*s, k_esc, 25, "Keys:");
    press(*s, k_f8, 25, "Change printer port");
    EXPECT_EQ(s->row_text(8), "Current \u2192 " + typed.substr(0, 65) + "     ");
    press(*s, "\r", 25, "Keys:");

    // 68 characters on the editor screen: 64 kept.
    press(*s, k_f9, 25, "Change editor command");
    press(*s, typed, 10, typed.substr(0, 64));
    EXPECT_TRUE(s->cell(10, 71).blank()) << s->dump();
    press(*s, "\r", 25, "Keys:");
    press(*s, k_f9, 25, "Change editor command");
    EXPECT_EQ(s->row_text(8), "Current \u2192 " + typed.substr(0, 64) + "      ");
    press(*s, "\r", 25, "Keys:");
    press(*s, k_f9, 25, "Change editor command");
    EXPECT_EQ(s->row_text(8), "Current \u2192 " + typed.substr(0, 64) + "      ");
    press(*s, k_esc, 25, "Keys:");
    leaves_on_esc(*s);
}

TEST_F(ScreensPty, NewPortServesTheNextPrintAndNewEditorTheNextEdit) {
    const auto record = dir / "rec.sh";
    cmdtest::write_bytes(record, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    ::chmod(record.c_str(), 0755);
    const std::string command = record.string() + " -x @";
    ASSERT_LE(command.size(), 64u);

    auto s = start();
    press(*s, k_f8, 25, "Change printer port");
    press(*s, "printed.out\r", 25, "Keys:");
    s->send("a");
    ASSERT_TRUE(s->wait_until([&] {
        return cmdtest::read_bytes(dir / "printed.out").find(text_line(60)) != std::string::npos;
    })) << s->dump();
    ASSERT_TRUE(s->wait_for_text(25, "Keys:"));

    press(*s, k_f9, 25, "Change editor command");
    press(*s, command + "\r", 25, "Keys:");
    s->send("e");
    auto st = s->wait_exit();
    ASSERT_TRUE(st.has_value()) << s->dump();
    EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
    EXPECT_EQ(cmdtest::read_bytes(dir / "args.txt"), "-x\ntext.txt\n");
}

TEST_F(ScreensPty, F10ThenARestartBringsEverySettingBack) {
    {
        auto s = start();
        press(*s, k_f7, 25, "Follow instructions");
        press(*s, k_right, 8, " 8");         // normal foreground 8
        press(*s, k_up + k_right, 14, " 1"); // highlighted background 1
        send(*s, k_up + k_left + k_left);    // info background 5
        press(*s, k_esc, 25, "Keys:");
        press(*s, k_f8, 25, "Change printer port");
        press(*s, "Lpt2\r", 25, "Keys:");
        press(*s, k_f9, 25, "Change editor command");
        press(*s, "vi +1 @\r", 25, "Keys:");
        send(*s, k_f10);
        leaves_on_esc(*s);
    }
    ASSERT_EQ(std::filesystem::file_size(cfg()), 148u);

    auto s = start();
    const Colours saved{{8, 0, 15, 0, 5, 1}};
    press(*s, k_f7, 25, "Follow instructions");
    EXPECT_TRUE(shows(*s, colour_screen(saved), colour_legend(saved, saved), 1, 25)) << s->dump();
    press(*s, k_esc, 25, "Keys:");
    press(*s, k_f8, 25, "Change printer port");
    EXPECT_EQ(s->row_text(8).rfind("Current \u2192 Lpt2 ", 0), 0u) << s->dump();
    press(*s, k_esc, 25, "Keys:");
    press(*s, k_f9, 25, "Change editor command");
    EXPECT_EQ(s->row_text(8).rfind("Current \u2192 vi +1 @ ", 0), 0u) << s->dump();
    press(*s, k_esc, 25, "Keys:");
    leaves_on_esc(*s);
}

// ------------------------------------------------------------ help page

// The help page below its title row (which keeps the info line's left
// part); the editor's entry and Esc go in column 41 of rows 21 and 22.
const char* const help_page_text = R"(


Scrolling/Paging Functions              Print Functions
     ↑ Scroll Up one line                    'P' Print Block
     ↓ Scroll Down one line                  'A' Print File
     ← Scroll Left 20 columns                '+' Mark beginning of Block
     → Scroll Right 20 columns               '-' Mark end of Block
     Ctrl-← Go To Left Margin                '*' Clear Block

     PgUp Scroll Up One Page            Setup Functions
     PgDn Scroll Down One Page               F7  Change Screen Colors
     Ctrl-PgUp Scroll Up Half Page           F8  Change Printer Port
     Ctrl-PgDn Scroll Down Half Page         F9  Define Editor
                                             F10 Write Setup to Disk
Search Functions
     'F' Find Text                      Misc. Functions
     'C' Case Sensitive Find                 'S' Set Bookmark
     'N' Find Next                           'G' Go To Bookmark
     'B' Find Previous                       'L' Go To Line

Write-To-Disk Functions
     'W' Write File to Disk
     'D' Write Block to Disk

Press any key to return to file viewer screen
)";
const char* const help_page_colours = R"(
i
n
hhhhhhhhhhhhhhhhhhhhhhhhhhnnnnnnnnnnnnnnhhhhhhhhhhhhhhhn
n
n
n
n
n
n
nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnhhhhhhhhhhhhhhhn
n
n
n
n
hhhhhhhhhhhhhhhhn
nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnhhhhhhhhhhhhhhhn
n
n
n
n
hhhhhhhhhhhhhhhhhhhhhhhn
n
n
n
i
)";

Screen help_page(bool with_editor) {
    Screen screen = picture(help_page_text, help_page_colours);
    if (with_editor) screen.put(21, 41, "     'E' Invoke Editor");
    screen.put(with_editor ? 22 : 21, 41, "     Esc Exit To DOS or Cancel");
    return screen;
}

TEST_F(ScreensPty, HelpPageCellByCell) {
    struct Case {
        const char* what;
        bool from_stdin;
        const Colours* colours;
    };
    for (const Case& t : {Case{"a named file, colours from the setup file", false, &custom},
                          Case{"a named file, built-in colours", false, &builtin},
                          Case{"standard input: no editor entry", true, &custom}}) {
        SCOPED_TRACE(t.what);
        if (t.colours == &custom)
            write_setup(custom);
        else
            std::filesystem::remove(cfg());
        auto s = start(25, 80, t.from_stdin);
        // The info line left of the title stays as it was.
        std::vector<Cell> info;
        for (int c = 1; c <= 64; ++c) info.push_back(s->cell(1, c));

        press(*s, k_f1, 25, "Press any key");
        EXPECT_TRUE(shows(*s, help_page(!t.from_stdin), pairs_of(*t.colours), 2, 25)) << s->dump();
        for (int c = 1; c <= 64; ++c) {
            const Cell got = s->cell(1, c);
            EXPECT_TRUE(got.ch == info[c - 1].ch && got.fg == info[c - 1].fg && got.bg == info[c - 1].bg)
                << "info line changed at column " << c << "\n"
                << s->dump();
        }
        for (int c = 65; c <= 80; ++c) {
            EXPECT_EQ(s->cell(1, c).bg, vga(t.colours->inb())) << "column " << c;
            if (c <= 73) {
                EXPECT_EQ(s->cell(1, c).fg, vga(t.colours->inf())) << "column " << c;
            }
        }
        EXPECT_EQ(s->row_text(1).substr(64), "Help Page       ");

        press(*s, "q", 25, "Keys:");
        leaves_on_esc(*s);
    }
}

TEST_F(ScreensPty, AnyKeyOnlyClosesTheHelpPage) {
    auto s = start();
    // The view at line 5, column 21.
    send(*s, k_down + k_down + k_down + k_down);
    press(*s, k_right, 1, "    5,   21");
    const std::vector<std::string> page = s->screen_lines();

    struct Case {
        const char* what;
        std::string key;
    };
    for (const Case& t : {Case{"Up", k_up}, Case{"PgDn", k_pgdn}, Case{"Left", k_left}, Case{"F7", k_f7},
                          Case{"F1", k_f1}, Case{"Esc", k_esc}, Case{"a letter command", "l"}, Case{"Enter", "\r"}}) {
        SCOPED_TRACE(t.what);
        press(*s, k_f1, 1, "Help Page");
        press(*s, t.key, 25, "Keys:");
        // The same text at the same line and column, the position field in
        // place of the title, the key summary on the key line.
        EXPECT_EQ(s->screen_lines(), page) << s->dump();
        EXPECT_TRUE(s->running());
        EXPECT_EQ(s->row_text(2).substr(0, 20), text_line(5).substr(20, 20));
    }
    leaves_on_esc(*s);
}

// ------------------------------------------------------------ other screen sizes

TEST_F(ScreensPty, TallScreenLeavesTheRowsBelowEmpty) {
    write_setup(custom);
    auto s = start(50, 80);
    struct Case {
        const char* what;
        std::string key;
        std::string anchor; // on the text area's row 2, 3 or 5
        int last;           // last screen row the screen writes in the text area
        std::string close;
    };
    for (const Case& t : {Case{"help", k_f1, "Scrolling/Paging", 23, "x"}, Case{"colours", k_f7, "Use", 23, k_esc},
                          Case{"printer", k_f8, "Change Printer Port:", 23, k_esc},
                          Case{"editor", k_f9, "Change Editor Command", 17, k_esc}}) {
        SCOPED_TRACE(t.what);
        s->send(t.key);
        ASSERT_TRUE(s->wait_until([&] {
            return s->row_text(3).find(t.anchor) != std::string::npos ||
                   s->row_text(6).find(t.anchor) != std::string::npos;
        })) << s->dump();
        ASSERT_TRUE(s->wait_quiet());
        EXPECT_NE(s->row_text(t.last).find_first_not_of(' '), std::string::npos) << s->dump();
        EXPECT_TRUE(shows(*s, blank_screen(50, 'n'), pairs_of(custom), t.last + 1, 49)) << s->dump();
        EXPECT_EQ(s->row_text(50).find("Keys:"), std::string::npos);
        press(*s, t.close, 50, "Keys:");
        EXPECT_EQ(s->row_text(49).substr(0, 8), "Line 048");
    }
    leaves_on_esc(*s);
}

TEST_F(ScreensPty, SmallScreensDoNotUpsetTheScreens) {
    struct Size {
        int rows, cols;
    };
    for (const Size z : {Size{24, 80}, Size{23, 79}, Size{20, 64}, Size{12, 40}, Size{6, 20}}) {
        SCOPED_TRACE(std::to_string(z.cols) + " x " + std::to_string(z.rows));
        PtySession s(options({"text.txt"}, {}, z.rows, z.cols));
        ASSERT_TRUE(s.wait_for_text("Line 001")) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        // Each group is followed by a pause, so that a lone Esc stays one key.
        for (const std::string& keys : {k_f1 + "x", k_f7 + k_down + k_right + k_up + k_left, k_esc, k_f8 + "abc\r",
                                        k_f9 + "vi @", k_esc, k_f8 + "\r"}) {
            s.send(keys);
            s.wait_quiet(milliseconds(200));
            ASSERT_TRUE(s.running()) << s.dump();
        }
        // Each screen closed again: the key line is back wherever it fits.
        EXPECT_NE(s.row_text(z.rows).find("Keys"), std::string::npos) << s.dump();
        leaves_on_esc(s);
    }
}

} // namespace
