// The terminal writer: its bytes are played into libvterm, a real terminal
// emulator, and what that shows is compared with the cell model.
#include "cp437.h"
#include "screen_model.h"
#include "term_writer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace con;

struct VTermDeleter {
    void operator()(VTerm* vt) const { vterm_free(vt); }
};

class Emulator {
public:
    // vterm_new takes rows before columns, so height is passed first. UTF-8 input is switched on
    // so the writer's multi-byte glyphs decode, and the hard reset starts the screen blank in
    // default colours.
    Emulator(int width, int height) : vt_(vterm_new(height, width)), width_(width), height_(height) {
        vterm_set_utf8(vt_.get(), 1);
        screen_ = vterm_obtain_screen(vt_.get());
        vterm_screen_reset(screen_, 1);
    }
    // Bytes go straight into the emulator's parser; nothing is read back from it.
    void feed(const std::string& bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

    VTermScreenCell cell(int x, int y) const {
        VTermScreenCell c{};
        // Converts the model's 1-based x,y to libvterm's 0-based {row, col}; for example, cell(1,
        // 1) reads VTermPos{0, 0}.
        vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
        return c;
    }
    // Asks the screen's palette for the RGB of an indexed or default colour and packs it as
    // 0xRRGGBB; for example, 255,255,85 becomes 0xFFFF55. The colour is taken by value because the
    // conversion rewrites it.
    uint32_t rgb(VTermColor c) const {
        vterm_screen_convert_color_to_rgb(screen_, &c);
        return (uint32_t{c.rgb.red} << 16) | (uint32_t{c.rgb.green} << 8) | c.rgb.blue;
    }
    VTermPos cursor() const {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &p);
        return p;
    }

    // Checks every cell against the model: glyph, width, marks, colours,
    // blink. The right half of a wide glyph reads as -1 in libvterm.
    void expect_shows(const ScreenModel& m, ColorMode mode) const {
        int mismatches = 0;
        for (int y = 1; y <= height_; ++y)
            for (int x = 1; x <= width_; ++x) {
                const Cell want = m.cell(x, y);
                const VTermScreenCell got = cell(x, y);
                // An untouched cell reads chars[0] == 0, so it is compared as a space.
                const char32_t glyph = got.chars[0] ? got.chars[0] : U' ';
                bool ok;
                // A model width of 0 marks the right half of a wide glyph, and only libvterm's
                // 0xFFFFFFFF marker is checked there.
                if (want.width == 0) {
                    ok = got.chars[0] == 0xFFFFFFFFu;
                } else {
                    // NUL, no-break space and space without marks are all expected to show as a
                    // plain space.
                    const bool blank = (want.ch == 0 || want.ch == U'\u00A0' || want.ch == U' ') && want.marks[0] == 0;
                    ok = blank ? glyph == U' ' : glyph == want.ch;
                    ok = ok && got.width == want.width;
                    // Marks end at the first zero; mark k must sit at chars[k + 1], after the base
                    // glyph.
                    for (std::size_t k = 0; k < want.marks.size() && want.marks[k]; ++k)
                        ok = ok && got.chars[k + 1] == want.marks[k];
                    // The attribute byte holds the foreground in bits 0-3, the background in bits
                    // 4-6 and blink in bit 7; for example, 0xEC is foreground 12, background 6,
                    // blinking.
                    ok = ok && expect_color(got.fg, want.attr & 15, mode);
                    ok = ok && expect_color(got.bg, (want.attr >> 4) & 7, mode);
                    ok = ok && (got.attrs.blink != 0) == ((want.attr & 0x80) != 0);
                }
                // Every mismatch is counted, but only the first five are reported, so one bad
                // frame does not flood the log.
                if (!ok && ++mismatches <= 5)
                    ADD_FAILURE() << "cell " << x << "," << y << ": want U+" << std::hex << uint32_t(want.ch)
                                  << " width " << int(want.width) << " attr " << int(want.attr) << ", shows U+"
                                  << uint32_t(glyph) << " width " << got.width;
            }
        // The cursor is checked too, converted from 0-based to 1-based.
        const VTermPos p = cursor();
        EXPECT_EQ(p.col + 1, m.cursor_x());
        EXPECT_EQ(p.row + 1, m.cursor_y());
    }

private:
    // Checks both the kind of colour and its value. Truecolor must be the exact VGA RGB, cube256
    // the index nearest_256 picks, and ansi16 the PC colour with its red and blue bits swapped.
    bool expect_color(VTermColor c, int pc, ColorMode mode) const {
        switch (mode) {
        case ColorMode::truecolor: return VTERM_COLOR_IS_RGB(&c) && rgb(c) == vga_rgb(pc);
        case ColorMode::cube256: return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == nearest_256(vga_rgb(pc));
        case ColorMode::ansi16: {
            // ANSI numbers red as bit 0, the PC as bit 2.
            int ansi = (pc & 8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
            // For example, PC 14 (0b1110) gives 8|2|1 = 11, and PC 1 gives 4.
            return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx == ansi;
        }
        }
        // Reached only for a mode value outside the three cases.
        return false;
    }

    // screen_ is obtained from vt_ in the constructor body and belongs to it, so it is valid only
    // while vt_ lives.
    std::unique_ptr<VTerm, VTermDeleter> vt_;
    VTermScreen* screen_;
    int width_, height_;
};

// Puts all 256 CP437 bytes on rows 1-8, with foregrounds 1-7 on black. Row 9 stays empty for the
// cursor. The writer's bytes must carry no raw controls and must make the emulator show the model.
TEST(TermWriter, EveryByteShowsItsGlyphAndNoControlReachesTheTerminal) {
    ScreenModel m(32, 9);
    // Byte b goes to column b % 32 + 1, row b / 32 + 1; for example, 200 lands at column 9, row 7.
    // Byte 0 is stored as NUL, which is expected to show blank.
    for (int b = 0; b < 256; ++b)
        m.set_cell(b % 32 + 1, b / 32 + 1,
                   {b == 0 ? U'\0' : cp437::to_unicode(static_cast<uint8_t>(b)), static_cast<uint8_t>(b % 7 + 1)});
    m.set_cursor(1, 9);
    TermWriter w(ColorMode::truecolor, true);
    std::string out;
    w.render(m, out);
    // Only ESC starts sequences; no other C0 control, no C1, no DEL.
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        // This is a bytewise check, so 0x80-0xFF pass: UTF-8 lead and continuation bytes live
        // there.
        EXPECT_TRUE(c >= 0x20 || c == 0x1B) << "control byte " << int(c) << " at " << i;
        EXPECT_NE(c, 0x7F);
    }
    Emulator e(32, 9);
    e.feed(out);
    e.expect_shows(m, ColorMode::truecolor);
}

// Row 1 holds U+0001..U+001F and row 2 holds U+007F..U+009F, each row 2 cell with ESC as a mark.
// These raw control code points must reach the terminal only as glyphs.
TEST(TermWriter, ControlCharactersInCellsNeverReachTheTerminal) {
    ScreenModel m(34, 3);
    for (char32_t c = 1; c < 0x20; ++c) m.set_cell(static_cast<int>(c), 1, {c, 7});
    for (char32_t c = 0x7F; c < 0xA0; ++c) m.set_cell(static_cast<int>(c - 0x7E), 2, {c, 7, 1, {U'\x1b'}});
    TermWriter w(ColorMode::truecolor, true);
    std::string out;
    w.render(m, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        // Stricter than the previous test: ESC passes only when followed by '[', so an ESC copied
        // from a cell or mark would fail.
        EXPECT_TRUE((c >= 0x20 && c != 0x7F) || (c == 0x1B && i + 1 < out.size() && out[i + 1] == '['))
            << "control byte " << int(c) << " at " << i;
    }
    Emulator e(34, 3);
    e.feed(out);
    // U+0001 is expected to show as ☺, and U+001B at column 27 as ←.
    EXPECT_EQ(e.cell(1, 1).chars[0], uint32_t(U'☺'));
    EXPECT_EQ(e.cell(27, 1).chars[0], uint32_t(U'←'));
    EXPECT_EQ(e.cell(1, 2).chars[0], uint32_t(U'⌂'));
    EXPECT_EQ(e.cell(1, 2).chars[1], 0u); // a control as a mark is left out
    // U+0080 at column 2 is expected to show as the replacement character.
    EXPECT_EQ(e.cell(2, 2).chars[0], uint32_t(U'\uFFFD'));
}

TEST(TermWriter, SgrInEachColourMode) {
    struct Case {
        ColorMode mode;
        uint8_t attr;
        const char* sgr;
    };
    // Each sequence starts with 0 to reset, then sets the foreground and background, and adds 5
    // for blink. For 0x1E, the foreground is 14 (255,255,85) and the background is 1 (0,0,170). In
    // ansi16, 14 maps to 93 and 1 to 44. For 0x41, the swapped bits give 34 on 41.
    const Case cases[] = {
        // yellow on blue; light grey on black; blinking light red on brown
        {ColorMode::truecolor, 0x1E, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},
        {ColorMode::truecolor, 0x07, "\x1b[0;38;2;170;170;170;48;2;0;0;0m"},
        {ColorMode::truecolor, 0xEC, "\x1b[0;38;2;255;85;85;48;2;170;85;0;5m"},
        {ColorMode::cube256, 0x1E, "\x1b[0;38;5;227;48;5;19m"},
        {ColorMode::cube256, 0x07, "\x1b[0;38;5;248;48;5;16m"},
        {ColorMode::cube256, 0xEC, "\x1b[0;38;5;203;48;5;130;5m"},
        {ColorMode::ansi16, 0x1E, "\x1b[0;93;44m"},
        {ColorMode::ansi16, 0x07, "\x1b[0;37;40m"},
        {ColorMode::ansi16, 0xEC, "\x1b[0;91;43;5m"},
        {ColorMode::ansi16, 0x41, "\x1b[0;34;41m"},
    };
    for (const auto& c : cases) {
        TermWriter w(c.mode, true);
        EXPECT_EQ(w.sgr(c.attr), c.sgr) << int(c.attr);
    }
}

// Rows 1 and 25 are reverse bars (0x70) and rows 2-24 are grey text, as in a viewer. Scrolling the
// band between them by one row must use a scroll region and one index or reverse index, not a
// redraw.
TEST(TermWriter, OneRowScrollOfABandIsAScrollRegionAndOneNewRow) {
    ScreenModel m(80, 25);
    for (int y = 1; y <= 25; ++y) {
        m.set_cursor(1, y);
        m.set_attr(y == 1 || y == 25 ? 0x70 : 0x07);
        // The letter depends on x + y, so each row is a shifted copy of its neighbour and a wrong
        // scroll shows up as a mismatch.
        for (int x = 1; x <= 60; ++x) m.put(static_cast<uint8_t>('A' + (x + y) % 26));
    }
    m.set_cursor(80, 25);
    TermWriter w(ColorMode::cube256, true);
    std::string first;
    w.render(m, first);
    Emulator e(80, 25);
    e.feed(first);

    // The viewer's scroll down by one line: rows 3-24 up to 2, then row 24 drawn.
    ASSERT_TRUE(m.move_text(1, 3, 80, 24, 1, 2));
    m.set_cursor(1, 24);
    m.set_attr(0x07);
    for (const char* p = "new bottom row"; *p; ++p) m.put(static_cast<uint8_t>(*p));
    m.clear_to_eol();
    m.set_cursor(80, 25);
    std::string out;
    w.render(m, out);
    e.feed(out);
    e.expect_shows(m, ColorMode::cube256);

    EXPECT_NE(out.find("\x1b[2;24r"), std::string::npos) << out;
    // ESC D, the index, scrolls the region up one row with the cursor at its bottom.
    EXPECT_NE(out.find("\033D"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[r"), std::string::npos) << "the region stays for the next scroll: " << out;
    EXPECT_NE(out.find("new bottom row"), std::string::npos) << out;
    // Nothing but the new row is drawn: far less than one full row of text.
    EXPECT_LT(out.size(), 60u) << out;

    // And back up: rows 2-23 down to 3, row 2 drawn.
    ASSERT_TRUE(m.move_text(1, 2, 80, 23, 1, 3));
    m.set_cursor(1, 2);
    for (const char* p = "new top row"; *p; ++p) m.put(static_cast<uint8_t>(*p));
    m.clear_to_eol();
    m.set_cursor(80, 25);
    out.clear();
    w.render(m, out);
    e.feed(out);
    e.expect_shows(m, ColorMode::cube256);
    // ESC M, the reverse index, scrolls the region down one row.
    EXPECT_NE(out.find("\033M"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[2;24r"), std::string::npos) << "the same band: the region is set already: " << out;
    EXPECT_LT(out.size(), 60u) << out;

    // A scroll of the whole screen first gives the region back to it.
    m.set_cursor(1, 25);
    // A newline on the last row scrolls the whole screen, which lies outside the 2;24 region still
    // set on the terminal.
    m.put('\n');
    m.set_cursor(80, 25);
    out.clear();
    w.render(m, out);
    e.feed(out);
    e.expect_shows(m, ColorMode::cube256);
    EXPECT_NE(out.find("\x1b[r"), std::string::npos) << out;
}

// A second render with no change writes nothing. One changed cell costs only a cursor move and the
// glyph, with no SGR, because its attribute matches what the writer already sent.
TEST(TermWriter, UnchangedScreenWritesNothingAndSmallChangesStaySmall) {
    ScreenModel m(40, 5);
    for (int i = 0; i < 40 * 4; ++i) m.put('x');
    TermWriter w(ColorMode::ansi16, true);
    std::string out;
    w.render(m, out);
    out.clear();
    w.render(m, out);
    EXPECT_EQ(out, "");

    m.set_cursor(10, 3);
    m.put('y');
    w.render(m, out);
    EXPECT_EQ(out, "\x1b[3;10Hy") << out;
}

// The emulator never got the first render and holds only garbage and a red colour, so it matches
// the model only if the render after invalidate repaints every cell and resets the colour.
TEST(TermWriter, InvalidateRepaintsEveryCell) {
    ScreenModel m(10, 3);
    for (const char* p = "hello"; *p; ++p) m.put(static_cast<uint8_t>(*p));
    TermWriter w(ColorMode::truecolor, true);
    std::string out;
    w.render(m, out);
    // Another program wrote over the screen.
    Emulator e(10, 3);
    e.feed("garbage everywhere\x1b[31m!!");
    w.invalidate();
    out.clear();
    w.render(m, out);
    e.feed(out);
    e.expect_shows(m, ColorMode::truecolor);
}

// Random drawing, block moves and window scrolls in each colour mode: after
// every flush the emulator must show exactly the model.
TEST(TermWriter, RandomDrawingStaysInStepWithTheEmulator) {
    // Three modes times two bce settings give six runs. The seed depends only on the mode, so both
    // bce runs replay the same operations. The trace number tells the runs apart.
    for (ColorMode mode : {ColorMode::truecolor, ColorMode::cube256, ColorMode::ansi16})
        for (bool bce : {true, false}) {
            SCOPED_TRACE(static_cast<int>(mode) * 2 + bce);
            std::mt19937 rng(1234 + static_cast<unsigned>(mode));
            auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
            const int W = 23, H = 9;
            ScreenModel m(W, H);
            TermWriter w(mode, bce);
            Emulator e(W, H);
            // Each of the 150 rounds applies 1-6 random operations, then renders, feeds the
            // emulator and compares every cell.
            for (int round = 0; round < 150; ++round) {
                for (int op = pick(1, 6); op > 0; --op) {
                    switch (pick(0, 7)) {
                    case 0: // a run of text
                        m.set_attr(static_cast<uint8_t>(pick(0, 255)));
                        for (int n = pick(1, 30); n > 0; --n) m.put(static_cast<uint8_t>(pick(0, 255)));
                        break;
                    case 1: m.set_cursor(pick(1, W), pick(1, H)); break;
                    case 2:
                        m.set_attr(static_cast<uint8_t>(pick(0, 255)));
                        m.clear_to_eol();
                        break;
                    case 3: { // the viewer's one-row scrolls, and other block moves
                        // t runs from 1 to H-1 and b from t+1 to H, so the band is at least two
                        // rows. The two branches are the one-row scroll up and the one-row scroll
                        // down.
                        int t = pick(1, H - 1), b = pick(t + 1, H);
                        if (pick(0, 1))
                            m.move_text(1, t + 1, W, b, 1, t);
                        else
                            m.move_text(1, t, W, b - 1, 1, t + 1);
                        break;
                    }
                    // Any corners at all, including ones the model may refuse; the result is not
                    // checked.
                    case 4: m.move_text(pick(1, W), pick(1, H), pick(1, W), pick(1, H), pick(1, W), pick(1, H)); break;
                    case 5: // window scrolls by teletype
                        // Half the time the window starts at column 1 (full width), otherwise at a
                        // random column. A newline at its bottom right scrolls it. If set_window
                        // refuses, nothing is drawn.
                        if (m.set_window(pick(1, 2) == 1 ? 1 : pick(1, W), pick(1, H - 1), W, H)) {
                            m.set_cursor(W, m.window().bottom);
                            for (int n = pick(1, 2); n > 0; --n) m.put('\n');
                        }
                        // The full screen is given back, so later operations are not clipped.
                        m.set_window(1, 1, W, H);
                        break;
                    case 6:
                        m.set_attr(static_cast<uint8_t>(pick(0, 255)));
                        // The window's top-left lies in 1-3 and its bottom-right within three
                        // cells of the edge, so it is always large.
                        if (m.set_window(pick(1, 3), pick(1, 3), pick(W - 3, W), pick(H - 3, H))) m.clear_window();
                        m.set_window(1, 1, W, H);
                        break;
                    case 7: { // wide glyphs, marks, and narrow ones over their halves
                        static constexpr char32_t glyphs[] = {U'日', U'本', U'😀', U'é', U'a', U'Ω'};
                        m.set_attr(static_cast<uint8_t>(pick(0, 255)));
                        for (int n = pick(1, 12); n > 0; --n) {
                            const char32_t g = glyphs[pick(0, 5)];
                            std::array<char32_t, Cell::max_marks> marks{};
                            if (pick(0, 3) == 0) marks[0] = U'\u0301';
                            // Code points of 0x1000 and up (日, 本, 😀) take two cells and the rest
                            // one. One glyph in four gets a combining acute. Narrow glyphs can
                            // land on halves of wide ones.
                            m.put_glyph(g, g >= 0x1000 ? 2 : 1, marks);
                        }
                        break;
                    }
                    }
                }
                std::string out;
                w.render(m, out);
                e.feed(out);
                e.expect_shows(m, mode);
                // The run stops after the first failing round, because later frames would only
                // repeat the divergence.
                if (testing::Test::HasFailure()) return;
            }
        }
}

} // namespace
