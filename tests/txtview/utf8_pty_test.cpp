// The built kalotxt on the UTF-8 sample in a real terminal (a pty shown in
// libvterm), 80 x 25: the cells it shows, wide characters at the right edge
// and after a 20-column step, U switching to code page 437 and back, and a
// search typed in UTF-8.
#include "kalotxt_pty.h"

namespace {

using namespace ptytest;

const std::string sample = std::string(KALO_SOURCE_DIR) + "/samples/utf8.txt";

// Screen rows of the sample's lines at the top of the page.
constexpr int french = 10, japanese = 17, emoji = 22, combining = 23;

void press(PtySession& s, const std::string& keys) {
    s.send(keys);
    ASSERT_TRUE(s.wait_quiet()) << s.dump();
}

class Utf8Pty : public KalotxtPty {};

TEST_F(Utf8Pty, SampleShowsItsCharacters) {
    PtySession s(options({sample}, {{"KALO_CHARSET", std::nullopt}}));
    started(s);

    EXPECT_TRUE(s.row_text(french).starts_with("French:      Café, crème brûlée")) << s.dump();
    // The Japanese line: a wide character in columns 14-15, and the one that
    // would take columns 80-81 is a blank in column 80.
    EXPECT_EQ(s.cell(japanese, 14).ch, U'日');
    EXPECT_EQ(s.cell(japanese, 14).width, 2);
    EXPECT_EQ(s.cell(japanese, 78).ch, U'端');
    EXPECT_TRUE(s.cell(japanese, 80).blank()) << s.dump();
    EXPECT_EQ(s.cell(emoji, 14).ch, U'😀');
    EXPECT_EQ(s.cell(emoji, 14).width, 2);
    EXPECT_EQ(s.cell(combining, 17).ch, U'e');
    EXPECT_EQ(s.cell(combining, 17).marks, U"\u0301");
    EXPECT_EQ(s.cell(combining, 18).ch, U' ');
    EXPECT_EQ(position(s), "    1,    1");

    // 20 display columns to the right: the wide character in columns 20-21
    // is cut by the left edge, its right half a blank.
    press(s, xterm::right);
    EXPECT_EQ(position(s), "    1,   21");
    EXPECT_TRUE(s.cell(japanese, 1).blank()) << s.dump();
    EXPECT_EQ(s.cell(japanese, 2).ch, U'文');
    EXPECT_TRUE(s.row_text(french).starts_with("rème brûlée")) << s.dump();

    // U: the same bytes as code page 437, from the same top line and
    // column; U again: back.
    press(s, xterm::ctrl_left);
    press(s, "u");
    EXPECT_TRUE(s.row_text(french).starts_with("French:      Caf├⌐, cr├¿me")) << s.dump();
    EXPECT_EQ(s.cell(japanese, 14).ch, U'µ');
    EXPECT_EQ(position(s), "    1,    1");
    press(s, "U");
    EXPECT_TRUE(s.row_text(french).starts_with("French:      Café, crème")) << s.dump();

    // F with É typed as UTF-8 finds é; N goes on to the next line with one.
    press(s, "f\xc3\x89\r");
    EXPECT_EQ(position(s), "    9,    1") << s.dump();
    press(s, "n");
    EXPECT_EQ(position(s), "   27,    1") << s.dump();
    EXPECT_EQ(s.bells(), 0);

    leaves_on_esc(s);
}

} // namespace
