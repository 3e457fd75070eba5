// The colour, printer, editor and help screens of the real kalotxt, seen
// through a real terminal (a pty shown in libvterm): every cell of each
// screen (glyph, foreground, background, blink) at 80 x 25, the effect of the
// new settings on the rest of the viewer, a restart after F10, and the
// screens on tall and small terminals.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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

// The glyphs of the few non-ASCII code page 437 bytes these screens use.
char32_t glyph(unsigned char b) {
    switch (b) {
    case 0x10: return U'\u25BA'; // ►
    case 0x11: return U'\u25C4'; // ◄
    case 0x18: return U'\u2191'; // ↑
    case 0x19: return U'\u2193'; // ↓
    case 0x1A: return U'\u2192'; // →
    case 0x1B: return U'\u2190'; // ←
    case 0xC4: return U'\u2500'; // ─
    default:
        if (b < 0x20 || b > 0x7E)
            ADD_FAILURE() << "no glyph in the test's table for byte " << int(b);
        return b;
    }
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

// What a screen should show, cell by cell. A blank cell is checked for its
// background only: that is all a user sees of it.
class Expected {
public:
    Expected(int rows, int cols) : rows_(rows), cols_(cols), cells_(rows * cols) {}

    void blank_rows(int from, int to, int bg) {
        for (int r = from; r <= to; ++r)
            for (int c = 1; c <= cols_; ++c)
                at(r, c) = {U' ', 0, bg, false};
    }
    void blank(int row, int col, int n, int bg) {
        for (int i = 0; i < n; ++i)
            at(row, col + i) = {U' ', 0, bg, false};
    }
    // text in code page 437 bytes
    void text(int row, int col, std::string_view s, int fg, int bg, bool blink = false) {
        for (size_t i = 0; i < s.size(); ++i)
            at(row, col + static_cast<int>(i)) = {glyph(static_cast<unsigned char>(s[i])), fg, bg, blink};
    }

    // Compares rows from .. to with the terminal; returns the differences.
    std::string differences(const PtySession& s, int from, int to) const {
        std::string out;
        int n = 0;
        for (int r = from; r <= to; ++r)
            for (int c = 1; c <= cols_; ++c) {
                const Want& w = cells_[(r - 1) * cols_ + (c - 1)];
                const Cell got = s.cell(r, c);
                std::string why;
                if (w.ch == U' ') {
                    if (!got.blank())
                        why = "not blank";
                } else {
                    if (got.ch != w.ch)
                        why += "glyph U+" + hex(got.ch) + " wanted U+" + hex(w.ch) + "; ";
                    if (!(got.fg == vga(w.fg)))
                        why += "fg " + got.fg.hex() + " wanted " + vga(w.fg).hex() + "; ";
                    if (got.blink != w.blink)
                        why += got.blink ? "blinks; " : "does not blink; ";
                }
                if (!(got.bg == vga(w.bg)))
                    why += "bg " + got.bg.hex() + " wanted " + vga(w.bg).hex();
                if (!why.empty() && n++ < 12)
                    out += "row " + std::to_string(r) + " col " + std::to_string(c) + ": " + why + "\n";
            }
        if (n > 12)
            out += std::to_string(n - 12) + " more\n";
        return out;
    }

private:
    struct Want {
        char32_t ch = U' ';
        int fg = 0, bg = 0;
        bool blink = false;
    };
    Want& at(int row, int col) {
        if (row < 1 || row > rows_ || col < 1 || col > cols_) {
            ADD_FAILURE() << "expected cell outside the screen: " << row << ", " << col;
            return spare_;
        }
        return cells_[(row - 1) * cols_ + (col - 1)];
    }
    static std::string hex(char32_t c) {
        char b[16];
        std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(c));
        return b;
    }
    int rows_, cols_;
    std::vector<Want> cells_;
    Want spare_;
};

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
        for (int i = 1; i <= 60; ++i)
            text += text_line(i) + "\n";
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
        Options o = options(from_stdin ? std::vector<std::string>{} : std::vector<std::string>{"text.txt"}, {}, rows,
                            cols);
        if (from_stdin)
            o.stdin_data = text_;
        auto s = std::make_unique<PtySession>(o);
        started(*s);
        return s;
    }

    // Sends a key, waits for the text to appear on the row, then for quiet.
    static void press(PtySession& s, std::string_view key, int row, std::string_view text) {
        s.send(key);
        EXPECT_TRUE(s.wait_for_text(row, text)) << "after key " << printable(key) << ", waiting for \"" << text
                                               << "\" on row " << row << "\n"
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
        for (char c : k)
            o += c == '\x1b' ? "ESC"s : std::string(1, c);
        return o;
    }

    // The info line of a viewer showing text.txt at line 1, column 1.
    static void info_line(Expected& e, const Colours& c) {
        e.blank_rows(1, 1, c.inb());
        e.text(1, 1, "TEXT.TXT", c.inf(), c.inb());
        e.text(1, 65, "    1,    1", c.inf(), c.inb());
    }

    std::string text_;
};

// ------------------------------------------------------------ colour screen

void colour_screen(Expected& e, const Colours& c, const Colours& values) {
    e.blank_rows(2, 24, c.nb());
    // The palette row: foregrounds 0-15 on black (0 on light grey), then the
    // backgrounds 0-7, light grey (7: black) on each.
    for (int n = 0; n <= 15; ++n) {
        char num[4];
        std::snprintf(num, sizeof num, "%2d", n);
        e.text(4, 3 * n + 1, num, n, n == 0 ? 7 : 0);
        e.blank(4, 3 * n + 3, 1, 0);
    }
    e.blank(4, 49, 9, 0);
    for (int n = 0; n <= 7; ++n) {
        e.text(4, 58 + 2 * n, std::string(1, static_cast<char>('0' + n)), n == 7 ? 0 : 7, n);
        e.blank(4, 59 + 2 * n, 1, 0);
    }
    e.blank(4, 74, 7, 0);
    e.text(6, 1, "Use \x18\x19 to move, \x1b\x1a to change colors (listed above). Esc exits to file.", c.nf(), c.nb());
    const char* labels[6] = {"Normal Foreground",     "Info. Line Foreground", "Highlighted Foreground",
                             "Normal Background",     "Info. Line Background", "Highlighted Background"};
    const int rows[6] = {8, 9, 10, 12, 13, 14};
    for (int i = 0; i < 6; ++i) {
        e.text(rows[i], 6, labels[i], c.nf(), c.nb());
        char num[8];
        std::snprintf(num, sizeof num, "%2d", values.c[i]);
        e.text(rows[i], 30, num, c.nf(), c.nb());
    }
    e.text(8, 3, "\xC4\x10", c.nf(), c.nb());
    e.text(21, 1, "Normal Text Sample", values.nf(), values.nb());
    e.text(22, 1, "Info. Line Text Sample", values.inf(), values.inb());
    e.text(23, 1, "Highlighted Text Sample", values.hf(), values.hb());
    e.blank_rows(25, 25, c.inb());
    e.text(25, 1, "Follow instructions in above area to change colors", c.inf(), c.inb());
}

TEST_F(ScreensPty, ColourScreenCellByCell) {
    for (const Colours* c : {&builtin, &custom}) {
        SCOPED_TRACE(c == &builtin ? "built-in colours" : "colours from the setup file");
        if (c == &custom)
            write_setup(custom);
        auto s = start();
        press(*s, k_f7, 25, "Follow instructions");

        Expected e(25, 80);
        info_line(e, *c);
        colour_screen(e, *c, *c);
        EXPECT_EQ(e.differences(*s, 1, 25), "") << s->dump();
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
    Expected e(25, 80);
    info_line(e, builtin);
    colour_screen(e, builtin, now);
    // The marker moved to "Normal Background"; its old place is blank.
    e.blank(8, 3, 2, builtin.nb());
    e.text(12, 3, "\xC4\x10", builtin.nf(), builtin.nb());
    EXPECT_EQ(e.differences(*s, 1, 25), "") << s->dump();
    EXPECT_EQ(s->cursor(), (ptyharness::Pos{12, 5}));

    // Esc: the whole viewer in the new normal colours; the info and key
    // lines keep theirs.
    press(*s, k_esc, 25, "Keys:");
    Expected page(25, 80);
    info_line(page, builtin);
    page.blank_rows(2, 24, 1);
    for (int r = 2; r <= 24; ++r)
        page.text(r, 1, text_line(r - 1), 8, 1);
    page.blank_rows(25, 25, builtin.inb());
    page.text(25, 1, kalotxt::keys, builtin.inf(), builtin.inb());
    EXPECT_EQ(page.differences(*s, 1, 25), "") << s->dump();

    // F7 again: the marker on the first setting, the numbers as changed, and
    // everything but the palette and samples in the new normal colours.
    press(*s, k_f7, 25, "Follow instructions");
    Expected again(25, 80);
    info_line(again, now);
    colour_screen(again, now, now);
    EXPECT_EQ(again.differences(*s, 1, 25), "") << s->dump();
    press(*s, k_esc, 25, "Keys:");
    leaves_on_esc(*s);
}

// ------------------------------------------------------------ editor and printer screens

struct SetupScreenCase {
    const char* what;
    std::string key;
    const char* status;
    const char* title;
    std::vector<std::pair<int, const char*>> texts; // screen row, text
};

const SetupScreenCase editor_screen{
    "editor",
    k_f9,
    "Change editor command using instructions above",
    "Change Editor Command Line:",
    {{13, "Enter the command that you would type at the DOS command line to run your"},
     {14, "editor. Replace the filename with a '@' sign. However, if the editor is a batch"},
     {15, "file you need to preface the command with 'RUN' in order for it to execute."},
     {17, "Press Esc (or Enter a blank line) to keep the same editor command."}},
};

const SetupScreenCase printer_screen{
    "printer",
    k_f8,
    "Change printer port using the instructions above",
    "Change Printer Port:",
    {{13, "The printer port is the DOS logical device used for printer output. Usually,"},
     {14, "this will be 'prn' (printer) but can be: "},
     {16, "     PRN      Printer Port = LPT1. This should work for most printers."},
     {17, "     LPTx     Parellel Port #x"},
     {18, "     COMx     Serial Port #x (must be set up using the MODE command)"},
     {20, "You can also type a filename; a print jobs will be sent to that file. However,"},
     {21, "the file gets overwritten with every job you print."},
     {23, "To leave without changing the port, hit Esc or Enter a blank line."}},
};

void setup_screen(Expected& e, const SetupScreenCase& sc, const Colours& c, std::string_view current) {
    e.blank_rows(2, 24, c.nb());
    for (const auto& [row, text] : sc.texts)
        e.text(row, 1, text, c.nf(), c.nb());
    e.text(6, 1, sc.title, c.nf(), c.nb());
    e.text(8, 1, "Current \x1a ", c.hf(), c.hb());
    e.text(8, 11, current, c.nf(), c.nb());
    e.text(10, 1, "New \x1a ", c.hf(), c.hb());
    e.blank_rows(25, 25, c.inb());
    e.text(25, 1, sc.status, c.inf(), c.inb());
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
        if (t.setup_file)
            write_setup(custom, edit, port);
        auto s = start();
        press(*s, t.screen->key, 25, t.screen->status);

        Expected e(25, 80);
        info_line(e, c);
        setup_screen(e, *t.screen, c, t.screen == &editor_screen ? edit : port);
        EXPECT_EQ(e.differences(*s, 1, 25), "") << s->dump();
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
    Expected e(25, 80);
    info_line(e, builtin);
    setup_screen(e, printer_screen, builtin, "prn");
    e.text(10, 7, typed.substr(0, 65), builtin.nf(), builtin.nb());
    EXPECT_EQ(e.differences(*s, 1, 25), "") << s->dump();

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
    ASSERT_TRUE(s->wait_until([&] { return cmdtest::read_bytes(dir / "printed.out").find(text_line(60)) !=
                                           std::string::npos; }))
        << s->dump();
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
        press(*s, k_right, 8, " 8");              // normal foreground 8
        press(*s, k_up + k_right, 14, " 1");      // highlighted background 1
        send(*s, k_up + k_left + k_left);         // info background 5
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
    Expected e(25, 80);
    info_line(e, saved);
    colour_screen(e, saved, saved);
    EXPECT_EQ(e.differences(*s, 1, 25), "") << s->dump();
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

void help_page(Expected& e, const Colours& c, bool with_editor) {
    e.blank_rows(2, 24, c.nb());
    e.text(1, 65, "Help Page", c.inf(), c.inb());
    e.blank(1, 74, 7, c.inb());
    struct Entry {
        int row; // of the text area
        bool heading;
        const char* text;
    };
    const Entry left[] = {
        {2, true, "Scrolling/Paging Functions"},
        {3, false, "     \x18 Scroll Up one line"},
        {4, false, "     \x19 Scroll Down one line"},
        {5, false, "     \x1b Scroll Left 20 columns"},
        {6, false, "     \x1a Scroll Right 20 columns"},
        {7, false, "     Ctrl-\x1b Go To Left Margin"},
        {9, false, "     PgUp Scroll Up One Page"},
        {10, false, "     PgDn Scroll Down One Page"},
        {11, false, "     Ctrl-PgUp Scroll Up Half Page"},
        {12, false, "     Ctrl-PgDn Scroll Down Half Page"},
        {14, true, "Search Functions"},
        {15, false, "     'F' Find Text"},
        {16, false, "     'C' Case Sensitive Find"},
        {17, false, "     'N' Find Next"},
        {18, false, "     'B' Find Previous"},
        {20, true, "Write-To-Disk Functions"},
        {21, false, "     'W' Write File to Disk"},
        {22, false, "     'D' Write Block to Disk"},
    };
    const Entry right[] = {
        {2, true, "Print Functions"},
        {3, false, "     'P' Print Block"},
        {4, false, "     'A' Print File"},
        {5, false, "     '+' Mark beginning of Block"},
        {6, false, "     '-' Mark end of Block"},
        {7, false, "     '*' Clear Block"},
        {9, true, "Setup Functions"},
        {10, false, "     F7  Change Screen Colors"},
        {11, false, "     F8  Change Printer Port"},
        {12, false, "     F9  Define Editor"},
        {13, false, "     F10 Write Setup to Disk"},
        {15, true, "Misc. Functions"},
        {16, false, "     'S' Set Bookmark"},
        {17, false, "     'G' Go To Bookmark"},
        {18, false, "     'L' Go To Line"},
    };
    for (const Entry& x : left)
        e.text(x.row + 1, 1, x.text, x.heading ? c.hf() : c.nf(), x.heading ? c.hb() : c.nb());
    for (const Entry& x : right)
        e.text(x.row + 1, 41, x.text, x.heading ? c.hf() : c.nf(), x.heading ? c.hb() : c.nb());
    if (with_editor)
        e.text(21, 41, "     'E' Invoke Editor", c.nf(), c.nb());
    e.text(with_editor ? 22 : 21, 41, "     Esc Exit To DOS or Cancel", c.nf(), c.nb());
    e.blank_rows(25, 25, c.inb());
    e.text(25, 1, "Press any key to return to file viewer screen", c.inf(), c.inb());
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
        for (int c = 1; c <= 64; ++c)
            info.push_back(s->cell(1, c));

        press(*s, k_f1, 25, "Press any key");
        Expected e(25, 80);
        help_page(e, *t.colours, !t.from_stdin);
        EXPECT_EQ(e.differences(*s, 2, 25), "") << s->dump();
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
                          Case{"F1", k_f1}, Case{"Esc", k_esc}, Case{"a letter command", "l"},
                          Case{"Enter", "\r"}}) {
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
    for (const Case& t : {Case{"help", k_f1, "Scrolling/Paging", 23, "x"},
                          Case{"colours", k_f7, "Use", 23, k_esc},
                          Case{"printer", k_f8, "Change Printer Port:", 23, k_esc},
                          Case{"editor", k_f9, "Change Editor Command", 17, k_esc}}) {
        SCOPED_TRACE(t.what);
        s->send(t.key);
        ASSERT_TRUE(s->wait_until([&] { return s->row_text(3).find(t.anchor) != std::string::npos ||
                                               s->row_text(6).find(t.anchor) != std::string::npos; }))
            << s->dump();
        ASSERT_TRUE(s->wait_quiet());
        EXPECT_NE(s->row_text(t.last).find_first_not_of(' '), std::string::npos) << s->dump();
        Expected e(50, 80);
        e.blank_rows(t.last + 1, 49, custom.nb());
        EXPECT_EQ(e.differences(*s, t.last + 1, 49), "") << s->dump();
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
        for (const std::string& keys : {k_f1 + "x", k_f7 + k_down + k_right + k_up + k_left, k_esc,
                                        k_f8 + "abc\r", k_f9 + "vi @", k_esc, k_f8 + "\r"}) {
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
