// The built kalotxt in a real terminal (a pty shown in libvterm): a fixture
// that gives each test a folder of its own with the program in it, the
// options that start it there, and the checks of its start and of its end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ptyharness.h"
#include "temp_dir.h"
#include "xterm_keys.h"

namespace ptytest {

using ptyharness::Options;
using ptyharness::PtySession;

// The key summary on the bottom row of an 80-column viewer.
inline const std::string keys_text = "Keys: cursor, Find Case Next Back, Print All, block: +-*, Get Set, Line F1=Help";

// Variables set for the program after the harness's own; nullopt removes one.
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Puts kalotxt into folder, as a copy or as a link to the built program:
// either way the setup file it reads and writes is the one beside it there,
// never one of the build.
inline void install_kalotxt(const std::filesystem::path& folder, bool as_link = false) {
    if (as_link)
        std::filesystem::create_symlink(KALOTXT_BIN, folder / "kalotxt");
    else
        std::filesystem::copy_file(KALOTXT_BIN, folder / "kalotxt");
}

class KalotxtPty : public ::testing::Test {
protected:
    enum class Install { copy, link };
    explicit KalotxtPty(Install how = Install::copy) { install_kalotxt(dir.path(), how == Install::link); }

    // The folder's kalotxt with args, run in the folder on a terminal of
    // rows x cols with 24-bit colour, then env.
    Options options(std::vector<std::string> args, const Env& env = {}, int rows = 25, int cols = 80) const {
        Options o;
        o.program = (dir / "kalotxt").string();
        o.args = std::move(args);
        o.cwd = dir.path().string();
        o.rows = rows;
        o.cols = cols;
        o.env = {{"COLORTERM", "truecolor"}};
        o.env.insert(o.env.end(), env.begin(), env.end());
        return o;
    }

    // Waits for the first page: the key summary on the bottom row, then no
    // more output.
    static void started(PtySession& s, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        ASSERT_TRUE(s.wait_for_text(s.rows(), "Keys: cursor", timeout)) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
    }

    // The program ends with status, and leaves the terminal as it found it:
    // the same modes, the cursor shown, the normal screen.
    static void leaves(PtySession& s, int status = 0) {
        const auto st = s.wait_exit();
        ASSERT_TRUE(st.has_value()) << "still running\n" << s.dump();
        EXPECT_EQ(st->describe(), "exit " + std::to_string(status)) << s.dump();
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_FALSE(s.alt_screen());
    }
    // Esc ends the viewer with status 0, as leaves() checks.
    static void leaves_on_esc(PtySession& s) {
        s.send(xterm::esc);
        leaves(s);
    }

    // The position field of the info line: "line, column".
    static std::string position(const PtySession& s) { return s.row_text(1).substr(64, 11); }

    kalotest::TempDir dir;
};

} // namespace ptytest
