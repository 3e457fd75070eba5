// The editor (F9) and printer (F8) setup screens: instructions, the current
// value, and a "New" field that replaces the setting in memory. Esc or an
// empty entry keeps the setting as it was; F10 in the command loop saves it.
#include <cstring>
#include <iterator>

#include "kalotxt.h"

namespace kalotxt {

using namespace con;

namespace {

const char* const editor_texts[] = {
    "Enter the command that you would type at the DOS command line to run your\n\r",
    "editor. Replace the filename with a '@' sign. However, if the editor is a batch\n\r",
    "file you need to preface the command with 'RUN' in order for it to execute.\n\r",
    "\n\rPress Esc (or Enter a blank line) to keep the same editor command.\n\r",
};

const char* const printer_texts[] = {
    "The printer port is the DOS logical device used for printer output. Usually,\r\n",
    "this will be 'prn' (printer) but can be: \r\n\n",
    "     PRN      Printer Port = LPT1. This should work for most printers.\n\r",
    "     LPTx     Parellel Port #x\n\r",
    "     COMx     Serial Port #x (must be set up using the MODE command)\n\r",
    "\nYou can also type a filename; a print jobs will be sent to that file. However,\n\r",
    "the file gets overwritten with every job you print.",
    "\n\n\rTo leave without changing the port, hit Esc or Enter a blank line.\n\r",
};

struct setting_screen {
    char* setting; // edit_cmd or port: setting_size bytes and a zero guard
    int max;       // most characters the field takes
    const char* status;
    const char* title;
    const char* const* texts;
    int num_texts;
};

// The text-area row of the "New" field.
constexpr int field_row = 9;

// Pre: the whole screen is the active window and the normal colours are
// selected, as the command loop leaves them. On a screen smaller than the
// page each text shows what fits of it; a text area of fewer than 9 rows has
// the "New" field on the key line instead.
void run_screen(const setting_screen& screen, int column, int line) {
    const int width = txt_info.screenwidth;
    const int height = txt_info.screenheight;
    const bool area = height >= 3;
    const bool field_in_area = height - 2 >= field_row;

    keyline_status(screen.status, Colors::info, Colors::info);

    if (area) {
        window(1, 2, width, height - 1);
        clrscr();
        clip_at(1, 12);
        for (int t = 0; t < screen.num_texts; ++t) cputs_clipped(screen.texts[t]);

        clip_at(1, 5);
        cputs_clipped(screen.title);
        highlight_colors();
        cputs_clipped("Current \x1a ");
        normal_colors();
        cputs_clipped(screen.setting);
    }
    if (field_in_area) {
        highlight_colors();
        clip_at(1, field_row);
        cputs_clipped("New \x1a ");
        normal_colors();
    } else {
        window(1, 1, width, height);
        keyline_prompt("New \x1a ", Colors::highlight);
    }

    // The whole array, not just its text: the field overwrites the header
    // bytes and the bytes behind the text, and a kept setting must come back
    // exactly as it was, down to what the setup file stores behind the text.
    static_assert(sizeof edit_cmd == setting_size + 1 && sizeof port == setting_size + 1);
    char tmp[setting_size + 1];
    std::memcpy(tmp, screen.setting, sizeof tmp);

    screen.setting[0] = static_cast<char>(screen.max);
    const char* entered = _cgets(screen.setting);
    const int count = static_cast<unsigned char>(screen.setting[1]);
    if (entered == nullptr || count == 0)
        std::memcpy(screen.setting, tmp, sizeof tmp);
    else
        std::memmove(screen.setting, screen.setting + 2, count + 1);

    window(1, 1, width, height);
    restore_keyline();
    disp_page(column, line);
}

} // namespace

void editor(int column, int line) {
    run_screen({edit_cmd, 64, "Change editor command using instructions above", "Change Editor Command Line:\n\n\r",
                editor_texts, static_cast<int>(std::size(editor_texts))},
               column, line);
}

void printer(int column, int line) {
    run_screen({port, 65, "Change printer port using the instructions above", "Change Printer Port:\n\n\r",
                printer_texts, static_cast<int>(std::size(printer_texts))},
               column, line);
}

} // namespace kalotxt
