// Shared set-up of the viewer core's tests: a headless console with the
// viewer's state as after start-up, texts loaded through the real loader,
// readback of cells, a child process for what must run in a fresh viewer, and
// the pty sessions that run the built program.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console_device.h"
#include "dos.h"
#include "kalotxt.h"

namespace coretest {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A setup file image: the two 68-byte fields (text, then zeros unless the
// caller gives more) and six little-endian colours.
inline std::string setup_image(std::string cmd, std::string prt, const std::vector<int>& colors) {
    cmd.resize(68, '\0');
    prt.resize(68, '\0');
    std::string s = cmd + prt;
    for (int c : colors) {
        s += static_cast<char>(c & 0xFF);
        s += static_cast<char>((c >> 8) & 0xFF);
    }
    return s;
}

// "line 0" to "line n-1", one a line.
inline std::string numbered(int n) {
    std::string t;
    for (int i = 0; i < n; ++i)
        t += "line " + std::to_string(i) + "\n";
    return t;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "kalocore.XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A PC attribute byte.
constexpr uint8_t attr(int fg, int bg, bool blink = false) {
    return static_cast<uint8_t>((fg & 15) | (bg & 7) << 4 | (blink ? 0x80 : 0));
}

// Colours where every pair differs from the others: normal 2 on 1, info 0 on
// 3, highlighted 14 on 4, so that a wrong pair shows in a cell's attribute.
inline constexpr int16_t test_colors[6] = {2, 0, 14, 1, 3, 4};
inline constexpr uint8_t normal_attr = attr(2, 1);
inline constexpr uint8_t info_attr = attr(0, 3);
inline constexpr uint8_t high_attr = attr(14, 4);
inline constexpr uint8_t blink_attr = attr(14, 4, true);

// The info line's text at start-up (the credit line), kept before any test
// changes `message`.
inline const char* const credit_line = kalotxt::message;

// A blank headless screen and the viewer's state as after start-up.
inline void fresh_viewer(int width, int height, const int16_t* colors = test_colors) {
    using namespace kalotxt;
    con::use_headless(width, height);
    con::gettextinfo(&txt_info);
    // Binding standard output to the console moves descriptor 1; the test
    // program's own report keeps going where it went.
    static const int test_stdout = dup(1);
    dos::freopen("con", "wt", dos::std_out);
    dos::setbuf(dos::std_out, nullptr);
    dup2(test_stdout, 1);
    std::memcpy(col, colors, sizeof col);
    block_begin = block_end = block_unset;
    for (int& b : bookmarks)
        b = -1;
    numcommand = 0;
    key_commands = KeyCommands::ask;
    file_r = 0;
    message = credit_line;
    set_utf8_view(false);
    normal_colors();
}

// Gives back the text lines of an earlier load in this test process (the
// viewer itself keeps them to the end), so that loading anew loses nothing.
// Pre: lines 0 .. tot_lines were allocated with malloc.
inline void forget_text() {
    for (int i = 0; i <= kalotxt::tot_lines; ++i)
        std::free(kalotxt::ptr(i));
    kalotxt::tot_lines = -1;
}

// Loads bytes as the viewer loads its named file.
inline void load_text(const TempDir& dir, std::string_view bytes) {
    forget_text();
    fs::path p = dir / "text.txt";
    write_bytes(p, bytes);
    std::snprintf(kalotxt::filename, sizeof kalotxt::filename, "%s", p.c_str());
    kalotxt::open_file();
    kalotxt::read_file();
}

// The text of lines 0 .. tot_lines.
inline std::vector<std::string> loaded_lines() {
    std::vector<std::string> out;
    for (int i = 0; i <= kalotxt::tot_lines; ++i)
        out.emplace_back(kalotxt::ptr(i));
    return out;
}

// The attributes of a screen row, one per column.
inline std::vector<uint8_t> row_attrs(int y) {
    std::vector<uint8_t> out;
    for (int x = 1; x <= kalotxt::txt_info.screenwidth; ++x)
        out.push_back(con::cell_at(x, y).attr);
    return out;
}

// Runs f in a child process (a viewer with none of this process's state
// changes after the fork) and returns what it returned.
inline std::string in_child(const std::function<std::string()>& f) {
    int p[2];
    if (pipe(p) != 0)
        return "pipe failed";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string r = f();
        size_t done = 0;
        while (done < r.size()) {
            ssize_t n = write(p[1], r.data() + done, r.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

} // namespace coretest
