// The editor and printer setup screens in-process: what the entry does to the
// setting, and the viewer as the screens leave it. Their layout is checked
// through a real terminal in screens_pty_test.cpp.
#include <cstring>
#include <string>

#include "cmds_fixture.h"

namespace {

using namespace std::literals;

// Which of the two setup screens a case drives; setting() and run() both choose by it.
enum class Screen { editor, printer };

class SetupScreens : public cmdtest::CmdsTest {
protected:
    // The tests read and compare through this pointer, so one case table covers both edit_cmd and
    // port.
    static char* setting(Screen s) { return s == Screen::editor ? kalotxt::edit_cmd : kalotxt::port; }
    // The keys are queued before the screen is called, so it reads only these; a key underflow
    // means it asked for more than were queued, which means it did not finish on its own Enter or
    // Esc.
    static void run(Screen s, const std::string& k, int column = 0, int line = 0) {
        keys(k);
        if (s == Screen::editor)
            kalotxt::editor(column, line);
        else
            kalotxt::printer(column, line);
        EXPECT_EQ(con::key_underflows(), 0) << "the screen did not end on its own keys";
    }
};

// Lowercase letters cycling from 'a'; for example, letters(28) gives the alphabet and then "ab".
// This gives long entries of a known length.
std::string letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

TEST_F(SetupScreens, EntryReplacesOrKeepsTheSetting) {
    struct Case {
        const char* what;
        Screen screen;
        std::string typed;
        const char* expected; // nullptr: the setting stays exactly as it was
    };
    // Named strings so that the expected c_str() pointers stored in the cases stay valid for the
    // whole loop.
    const std::string l64 = letters(64), l65 = letters(65);
    // The editor keeps 64 typed characters and the printer 65. The s suffix keeps the embedded
    // zero bytes, each of which starts an extended key that the screen must ignore.
    const Case cases[] = {
        {"editor: a command", Screen::editor, "vi +1 @\r", "vi +1 @"},
        {"editor: Esc as the first key", Screen::editor, "\x1b", nullptr},
        {"editor: text, then Esc", Screen::editor, "emacs @\x1b", nullptr},
        {"editor: Enter on the empty field", Screen::editor, "\r", nullptr},
        {"editor: typed and erased, then Enter", Screen::editor, "ab\b\b\r", nullptr},
        {"editor: 64 characters", Screen::editor, l64 + "\r", l64.c_str()},
        {"editor: 65 characters, the last dropped", Screen::editor, l65 + "\r", l64.c_str()},
        {"editor: 70 characters", Screen::editor, letters(70) + "\r", l64.c_str()},
        {"editor: arrows and F-keys ignored", Screen::editor, "v\0\x48i\0\x3b @\r"s, "vi @"},
        {"printer: a file name, case kept", Screen::printer, "Out Put.PRN\r", "Out Put.PRN"},
        {"printer: a device", Screen::printer, "LPT2\r", "LPT2"},
        {"printer: Esc", Screen::printer, "lpt1\x1b", nullptr},
        {"printer: Enter on the empty field", Screen::printer, "\r", nullptr},
        {"printer: 65 characters", Screen::printer, l65 + "\r", l65.c_str()},
        {"printer: 70 characters", Screen::printer, letters(70) + "\r", l65.c_str()},
        {"printer: bytes above 127", Screen::printer, "\x82t\xe9\r", "\x82t\xe9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        // A setting as a setup file may hold it: text, zero, then leftovers
        // that the file stores as they are.
        char* s = setting(c.screen);
        // 'Z' fills the bytes after the terminator, so a screen that rewrote them would show in
        // the byte-wise comparison below; s[setting_size] is not filled.
        std::memset(s, 'Z', kalotxt::setting_size);
        std::strcpy(s, c.screen == Screen::editor ? "edit @" : "prn");
        // One byte longer than the setting, so the snapshot also holds the guard byte.
        char before[kalotxt::setting_size + 1];
        std::memcpy(before, s, sizeof before);

        run(c.screen, c.typed);

        if (c.expected == nullptr) {
            // Compared over every byte rather than with strcmp: an unchanged setting keeps its
            // leftovers too.
            EXPECT_EQ(std::string(s, sizeof before), std::string(before, sizeof before));
        } else {
            EXPECT_STREQ(s, c.expected);
        }
        // This byte must stay zero so that even the longest entry ends inside the array.
        EXPECT_EQ(s[kalotxt::setting_size], 0) << "guard byte";
        // The other setting is never touched.
        char* other = setting(c.screen == Screen::editor ? Screen::printer : Screen::editor);
        EXPECT_STREQ(other, c.screen == Screen::editor ? "prn" : "edit @");
    }
}

TEST_F(SetupScreens, LeaveThePageTheKeyLineAndTheInfoLineAsTheViewerShowsThem) {
    for (Screen sc : {Screen::editor, Screen::printer}) {
        SCOPED_TRACE(sc == Screen::editor ? "editor" : "printer");
        screen(80, 25);
        kalotxt::draw_info_line();
        kalotxt::draw_position(3, 0);
        const std::string info = con::row_text(1);

        run(sc, "x\r", 0, 3);

        EXPECT_EQ(con::row_text(1), info);
        EXPECT_EQ(con::row_text(2).substr(0, 6), "delta ");
        EXPECT_EQ(con::row_text(4).substr(0, 6), "zeta  ");
        EXPECT_EQ(con::row_text(24), std::string(80, ' '));
        EXPECT_EQ(keyline(), expected_keyline());
        // Every cell of the key line, in row 25, must be back in the 0x70 attribute after the
        // screen closes.
        for (int x = 1; x <= 80; ++x) EXPECT_EQ(con::cell_at(x, 25).attr, 0x70) << "key line, column " << x;
        // The current attribute and window must be back to normal colours over rows 1 to 25, or
        // the viewer's next writes would use the screen's settings.
        con::text_info t{};
        con::gettextinfo(&t);
        EXPECT_EQ(t.attribute, 0x07) << "normal colours selected";
        EXPECT_EQ(t.wintop, 1);
        EXPECT_EQ(t.winbottom, 25);
    }
}

} // namespace
