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
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console_control.h"
#include "kalotxt.h"
#include "numbered_lines.h"
#include "temp_dir.h"
#include "viewer_fixture.h"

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

// What a shell command writes to its standard output.
inline std::string output_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
}

using kalotest::numbered;

using kalotest::TempDir;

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

// A blank headless screen, the viewer as after start-up, the test colours.
inline void fresh_viewer(int width, int height, const int16_t* colors = test_colors) {
    kalotest::fresh_viewer(width, height, colors);
}

using kalotest::forget_text;

// Loads bytes as the viewer loads its named file.
inline void load_text(const TempDir& dir, std::string_view bytes) {
    fs::path p = dir / "text.txt";
    write_bytes(p, bytes);
    kalotest::load_file(p);
}

// The text of lines 0 .. tot_lines.
inline std::vector<std::string> loaded_lines() {
    std::vector<std::string> out;
    for (int i = 0; i <= kalotxt::tot_lines; ++i) out.emplace_back(kalotxt::ptr(i));
    return out;
}

// The attributes of a screen row, one per column.
inline std::vector<uint8_t> row_attrs(int y) {
    std::vector<uint8_t> out;
    for (int x = 1; x <= kalotxt::txt_info.screenwidth; ++x) out.push_back(con::cell_at(x, y).attr);
    return out;
}

// Runs f in a child process (a viewer with none of this process's state
// changes after the fork) and returns what it returned.
inline std::string in_child(const std::function<std::string()>& f) {
    int p[2];
    if (pipe(p) != 0) return "pipe failed";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string r = f();
        size_t done = 0;
        while (done < r.size()) {
            ssize_t n = write(p[1], r.data() + done, r.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

} // namespace coretest
