// The line input field on any key stream, at any cursor position and any
// limit a prompt passes: it returns exactly what survives of the typing (a
// plain model of append and Backspace, and of the bottom right corner, which
// the echo never reaches), never stores a control character, never writes
// past max + 3 bytes of its buffer, keeps the cursor on the screen, never
// scrolls it, and echoes the text it returns.
#include <memory>
#include <string>

#include "console_control.h"
#include "fuzz_support.h"
#include "kalotxt.h"

using namespace kalotxt;

namespace {

// Keys as getscan gives them, from the fuzz bytes: most bytes are themselves;
// 0 makes the next byte an extended key.
std::string keys_of(const uint8_t* data, size_t size) {
    std::string out;
    for (size_t k = 0; k < size; ++k) {
        out += static_cast<char>(data[k]);
        if (data[k] == 0) {
            out += static_cast<char>(k + 1 < size ? data[k + 1] : 72);
            ++k;
        }
    }
    return out;
}

} // namespace

KALO_FUZZ_TARGET(input) {
    if (size < 3) return 0;
    static const int limits[] = {65, 64, 5, 1};
    const int max = limits[data[0] & 3];
    const int width = (data[0] & 4) ? 80 : 20;
    kalofuzz::fresh_viewer(width, 25);
    const int x = 1 + data[1] % width;
    const int y = 1 + data[2] % 25;
    std::string typed = keys_of(data + 3, size - 3);
    typed += '\r'; // every stream ends the field

    // The model: what the field holds after each key. The echo of the next
    // character goes to cell `start` + its length of the screen, counted row
    // by row; the last cell is the corner.
    const int start = (y - 1) * width + (x - 1);
    const int corner = 25 * width - 1;
    std::string model;
    bool enter = false;
    for (size_t k = 0; k < typed.size(); ++k) {
        auto c = static_cast<unsigned char>(typed[k]);
        if (c == 0) {
            ++k; // extended key: ignored
            continue;
        }
        if (c == 13 || c == 27) {
            enter = c == 13;
            break;
        }
        if (c == 8) {
            if (!model.empty()) model.pop_back();
        } else if (c >= 32 && static_cast<int>(model.size()) < max && start + static_cast<int>(model.size()) < corner) {
            model += static_cast<char>(c);
        }
    }

    // Exactly max + 3 bytes, so that any byte written beyond is caught.
    auto s = std::make_unique<char[]>(static_cast<size_t>(max) + 3);
    s[0] = static_cast<char>(max);
    con::gotoxy(1, 1);
    con::cputs("top");
    con::gotoxy(x, y);
    con::push_keys(typed);
    char* r = _cgets(s.get());
    KALO_CHECK((r != nullptr) == enter);
    if (r) KALO_CHECK(r == s.get() + 2);
    KALO_CHECK(static_cast<unsigned char>(s[1]) == model.size());
    KALO_CHECK(std::string(s.get() + 2) == model);
    for (char c : model) KALO_CHECK(static_cast<unsigned char>(c) >= 32);
    KALO_CHECK(con::cursor_x() >= 1 && con::cursor_x() <= width);
    KALO_CHECK(con::cursor_y() >= 1 && con::cursor_y() <= 25);
    if (y > 1 || x > 3) KALO_CHECK(con::row_text(1).substr(0, 3) == "top"); // nothing scrolled
    // When the longest text fits on its row, the row shows what was kept.
    if (x - 1 + max < width && !model.empty())
        KALO_CHECK(con::row_text(y).substr(static_cast<size_t>(x - 1), model.size()) == model);
    return 0;
}
