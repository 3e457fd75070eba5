// Editor launch: 'E' replaces the viewer with the editor named by edit_cmd,
// every '@' standing for the viewer's file.
#include <string>
#include <vector>

#include "dos.h"
#include "kalotxt.h"

namespace kalotxt {

using namespace con;

namespace {

// Splits the template at blanks (runs of blanks separate words, blanks at
// either end are ignored, tabs are part of a word) and then replaces every
// '@' inside each word with file. Splitting first keeps a file name with
// blanks in it one argument.
std::vector<std::string> expand_template(const char* tmpl, const char* file) {
    std::vector<std::string> words;
    const std::string_view t(tmpl);
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        for (; i < t.size() && t[i] != ' '; ++i) {
            if (t[i] == '@')
                word += file;
            else
                word += t[i];
        }
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace

void edit() {
    if (file_r == 0)
        return;

    gotoxy(1, txt_info.screenheight);
    clreol();
    highlight_colors();
    cputs("Loading Editor...");
    normal_colors();
    flush();

    // A name that begins with '-' or '+' would be read as an option or a
    // command by the editor: it goes in as ./name.
    const std::string file = filename[0] == '-' || filename[0] == '+' ? std::string("./") + filename : filename;
    std::vector<std::string> words = expand_template(edit_cmd, file.c_str());
    if (!words.empty()) {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        dos::execvp(argv[0], argv.data());
    }
    // Still here: no program word, or the program could not be started.
    bell();
    restore_keyline();
}

} // namespace kalotxt
