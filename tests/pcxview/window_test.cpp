// kalopcx in a real window: under Xvfb the automatic choice opens an SDL
// window showing the picture at 4:3; a screenshot of it is compared with the
// picture; keys typed into the window with xdotool reach the program; Escape
// ends it, and so does the window going in any way. Without a real desktop the
// picture goes to the terminal; in Debian's xterm it is drawn in sixels.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ptyharness.h"
#include "test_util.h"

extern char** environ;

using pcxtest::Bytes;
using pcxtest::expected_shown;
using namespace std::chrono_literals;

namespace {

const std::string sample = std::string(SAMPLES_DIR) + "/plasma.pcx";

// An X server of its own on a free display number, stopped at the end.
class Xvfb {
public:
    Xvfb() {
        std::string xvfb = pcxtest::tool("Xvfb");
        if (xvfb.empty()) return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        std::string fd = std::to_string(fds[1]);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], fds[1]); // keep it open in the child
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {xvfb, "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, xvfb.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (pid_ > 0 && ::poll(&p, 1, 10000) > 0) {
            char buf[16];
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
            if (number.find('\n') != std::string::npos) break;
        }
        ::close(fds[0]);
        if (!number.empty() && number.back() == '\n') display_ = ":" + number.substr(0, number.size() - 1);
    }
    ~Xvfb() { stop(); }
    // Ends the server now, as when the desktop session ends.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    const std::string& display() const { return display_; } // empty: no server

private:
    pid_t pid_ = -1;
    std::string display_;
};

// What command prints on the server's display, without its trailing blanks.
std::string x(const Xvfb& server, const std::string& command) {
    std::string text;
    pcxtest::run("DISPLAY=" + server.display() + " " + command + " 2>/dev/null", &text);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

ptyharness::Options in_window(const Xvfb& server) {
    ptyharness::Options o;
    o.program = KALOPCX_PATH;
    o.args = {sample};
    o.env = {{"DISPLAY", server.display()}, {"KALO_DISPLAY", std::nullopt}, {"KALO_SNAPSHOT", std::nullopt}};
    o.timeout = 10000ms;
    return o;
}

// The window's id, once it is mapped.
std::string find_window(const Xvfb& server) {
    std::string id =
        x(server, "timeout 10 " + pcxtest::tool("xdotool") + " search --sync --onlyvisible --name '^kalopcx$'");
    auto nl = id.find('\n');
    return nl == std::string::npos ? id : id.substr(0, nl);
}

// Pixels of the screenshot, sampled in the middle of each picture pixel's
// area, that differ from the picture.
int mismatches(const pcxtest::Rgb& shot, const Bytes& want, std::string* first) {
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
        for (int xx = 0; xx < 320; ++xx) {
            int sx = (2 * xx * shot.width + shot.width) / 640; // middle of the pixel's area
            int sy = (2 * y * shot.height + shot.height) / 400;
            const std::uint8_t* got = &shot.data[3 * (sy * shot.width + sx)];
            const std::uint8_t* exp = &want[3 * (y * 320 + xx)];
            if (got[0] != exp[0] || got[1] != exp[1] || got[2] != exp[2]) {
                if (wrong++ == 0 && first) *first = "(" + std::to_string(xx) + ", " + std::to_string(y) + ")";
            }
        }
    }
    return wrong;
}

bool tools_present() {
    for (const char* t : {"Xvfb", "xdotool", "import", "pcxtoppm"})
        if (pcxtest::tool(t).empty()) return false;
    return true;
}

} // namespace

TEST(Window, ShowsThePictureAtFourToThreeAndEndsOnEscape) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool, ImageMagick or netpbm is missing (scripts/deps.sh)";
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    pcxtest::TempDir dir;
    Bytes want = expected_shown(sample, dir);

    ptyharness::PtySession s(in_window(server));
    std::string id = find_window(server);
    ASSERT_FALSE(id.empty()) << "no window appeared; terminal shows:\n" << s.dump();

    std::string geometry = x(server, pcxtest::tool("xdotool") + " getwindowgeometry --shell " + id);
    EXPECT_NE(geometry.find("WIDTH=640"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=480"), std::string::npos) << geometry;

    // The window may take a moment to draw: compare until it matches.
    std::string shot = dir.file("shot.ppm"), first;
    int wrong = -1;
    pcxtest::Rgb image;
    for (int attempt = 0; attempt < 30 && wrong != 0; ++attempt) {
        x(server, pcxtest::tool("import") + " -window " + id + " -depth 8 ppm:'" + shot + "'");
        image = pcxtest::read_ppm(shot);
        wrong = image.width == 640 && image.height == 480 ? mismatches(image, want, &first) : -1;
        if (wrong != 0) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    EXPECT_EQ(wrong, 0) << "pixels differing from the picture, the first at " << first;
    // The terminal is left alone while the window shows the picture.
    EXPECT_EQ(s.output().find("\x1b[2J"), std::string::npos);

    // Keys typed into the window: others keep the picture, Escape ends it.
    x(server, pcxtest::tool("xdotool") + " windowfocus --sync " + id);
    for (const char* key : {"a", "Up", "F1", "ctrl+c"}) {
        x(server, pcxtest::tool("xdotool") + " key " + key);
        s.pause(150ms);
        ASSERT_TRUE(s.running()) << "ended after " << key;
    }
    x(server, pcxtest::tool("xdotool") + " key Escape");
    auto st = s.wait_exit();
    ASSERT_TRUE(st) << "Escape in the window did not end it";
    EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
    // Text mode again on the terminal; the window is gone.
    EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    std::string left = x(server, "timeout 2 " + pcxtest::tool("xdotool") + " search --onlyvisible --name '^kalopcx$'");
    EXPECT_EQ(left, "");
}

// A picture at its own size fills the window with square pixels: a 640 x 480
// one as it is, pixel for pixel as pcxtoppm decodes it; a 2048 x 1536 one in
// a window grown to the 1024 x 768 screen, each shown pixel the average of
// the four it stands for.
TEST(Window, PictureAtItsOwnSizeFillsTheWindow) {
    if (!tools_present() || pcxtest::tool("ppmtopcx").empty())
        GTEST_SKIP() << "Xvfb, xdotool, ImageMagick or netpbm is missing (scripts/deps.sh)";
    struct Case {
        const char* name;
        int colours, w, h;
        const char* option;
        int shown_w, shown_h; // the window, filled
    };
    for (const Case& c : {Case{"16 colours", 16, 640, 480, "-planes=4", 640, 480},
                          Case{"24 bits, halved", 0, 2048, 1536, "-24bit", 1024, 768}}) {
        SCOPED_TRACE(c.name);
        Xvfb server;
        if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
        pcxtest::TempDir dir;
        const std::string pcx = dir.file("p.pcx");
        ASSERT_NO_FATAL_FAILURE(pcxtest::netpbm_pcx(dir, c.colours, c.w, c.h, c.option));
        const pcxtest::Rgb decoded = pcxtest::read_ppm(dir.file("want.ppm"));
        const int f = c.w / c.shown_w; // pixels of the picture a side in each shown pixel
        Bytes want;
        for (int y = 0; y < c.shown_h; ++y)
            for (int x0 = 0; x0 < c.shown_w; ++x0)
                for (int k = 0; k < 3; ++k) {
                    int sum = 0;
                    for (int dy = 0; dy < f; ++dy)
                        for (int dx = 0; dx < f; ++dx)
                            sum += decoded.data[3 * ((std::size_t(y) * f + dy) * c.w + std::size_t(x0) * f + dx) + k];
                    want.push_back(static_cast<std::uint8_t>((sum + f * f / 2) / (f * f)));
                }

        ptyharness::Options o = in_window(server);
        o.args = {pcx};
        ptyharness::PtySession s(o);
        std::string id = find_window(server);
        ASSERT_FALSE(id.empty()) << "no window appeared; terminal shows:\n" << s.dump();
        const std::string shot = dir.file("shot.ppm");
        pcxtest::Rgb image;
        for (int attempt = 0; attempt < 30 && image.data != want; ++attempt) {
            if (attempt) std::this_thread::sleep_for(100ms);
            x(server, pcxtest::tool("import") + " -window " + id + " -depth 8 ppm:'" + shot + "'");
            image = pcxtest::read_ppm(shot);
        }
        EXPECT_EQ(image.width, c.shown_w);
        EXPECT_EQ(image.height, c.shown_h);
        EXPECT_TRUE(image.data == want) << "the window does not show the picture";

        x(server, pcxtest::tool("xdotool") + " windowfocus --sync " + id);
        x(server, pcxtest::tool("xdotool") + " key a");
        s.pause(150ms);
        ASSERT_TRUE(s.running());
        x(server, pcxtest::tool("xdotool") + " key Escape");
        auto st = s.wait_exit();
        ASSERT_TRUE(st) << "Escape in the window did not end it";
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
    }
}

// However the window goes, the view ends at once with status 0 and the
// terminal given back cleared, as after Esc, with no X error on it: closed by
// the window manager, destroyed by another client, its connection killed
// (xkill), the X server gone (the desktop session ended, ssh -X dropped).
TEST(Window, EveryWayTheWindowGoesEndsTheView) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool, ImageMagick or netpbm is missing (scripts/deps.sh)";
    enum How { close_it, destroy_it, kill_client, end_server };
    struct Case {
        const char* name;
        How how;
    };
    for (const Case& c : {Case{"closed by the window manager", close_it}, Case{"destroyed from outside", destroy_it},
                          Case{"its connection killed", kill_client}, Case{"the X server ended", end_server}}) {
        SCOPED_TRACE(c.name);
        Xvfb server;
        if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
        ptyharness::PtySession s(in_window(server));
        s.inject("earlier text\r\n");
        std::string id = find_window(server);
        ASSERT_FALSE(id.empty()) << s.dump();
        s.pause(200ms);
        ASSERT_TRUE(s.running());
        switch (c.how) {
        case close_it: EXPECT_EQ(pcxtest::run("DISPLAY=" + server.display() + " " X11CLOSE_PATH " " + id), 0); break;
        case destroy_it:
            EXPECT_EQ(pcxtest::run("DISPLAY=" + server.display() + " " X11CLOSE_PATH " --destroy " + id), 0);
            break;
        case kill_client: x(server, pcxtest::tool("xdotool") + " windowkill " + id); break;
        case end_server: server.stop(); break;
        }
        auto st = s.wait_exit(3000ms);
        ASSERT_TRUE(st) << "still running";
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
        EXPECT_LT(st->cpu_seconds, 1.0) << "spun before ending";
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
        EXPECT_TRUE(s.cursor_visible());
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.screen_lines()[row - 1], "") << s.dump();
    }
}

// With a DISPLAY that leads nowhere (an old one in a tmux or ssh session), or
// a video driver that shows nothing, the picture is in the terminal at once.
TEST(Window, WithoutARealDesktopThePictureGoesToTheTerminal) {
    // A display number no X server answers on.
    int free = 90;
    while (::access(("/tmp/.X11-unix/X" + std::to_string(free)).c_str(), F_OK) == 0 ||
           ::access(("/tmp/.X" + std::to_string(free) + "-lock").c_str(), F_OK) == 0)
        ++free;
    const std::string stale = ":" + std::to_string(free);
    std::optional<Xvfb> server;
    if (!pcxtest::tool("Xvfb").empty()) server.emplace();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
    };
    std::vector<Case> cases = {
        {"stale DISPLAY", {{"DISPLAY", stale}, {"KALO_DISPLAY", std::nullopt}}},
        {"stale DISPLAY, window asked for", {{"DISPLAY", stale}, {"KALO_DISPLAY", "sdl"}}},
        {"window asked for, no DISPLAY", {{"KALO_DISPLAY", "sdl"}}},
    };
    if (server && !server->display().empty())
        cases.push_back(
            {"offscreen video driver",
             {{"DISPLAY", server->display()}, {"SDL_VIDEODRIVER", "offscreen"}, {"KALO_DISPLAY", std::nullopt}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ptyharness::Options o;
        o.program = KALOPCX_PATH;
        o.args = {sample};
        o.env = c.env;
        o.env.emplace_back("KALO_SNAPSHOT", std::nullopt);
        const auto start = std::chrono::steady_clock::now();
        ptyharness::PtySession s(o);
        ASSERT_TRUE(s.wait_until([&] { return !s.cell(13, 40).blank(); }, 3000ms)) << s.dump();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(waited, 1.0) << "the terminal display came after " << waited << " s";
        s.send("\x1b");
        auto st = s.wait_exit();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited && st->code == 0) << st->describe();
    }
}

TEST(Window, WithoutATerminalTheWindowStillWorks) {
    if (!tools_present()) GTEST_SKIP() << "Xvfb, xdotool, ImageMagick or netpbm is missing (scripts/deps.sh)";
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    // Started as from a desktop launcher: no terminal at all. The key comes
    // from the window; at the end there is no text screen to give back.
    pcxtest::TempDir dir;
    std::string cmd = "DISPLAY=" + server.display() + " timeout 20 setsid '" + std::string(KALOPCX_PATH) + "' '" +
                      sample + "' < /dev/null > '" + dir.file("out") + "' 2>&1; echo $? > '" + dir.file("rc") + "'";
    std::thread runner([&] { pcxtest::run("env -u KALO_DISPLAY -u KALO_SNAPSHOT sh -c \"" + cmd + "\""); });
    std::string id = find_window(server);
    bool found = !id.empty();
    if (found) {
        x(server, pcxtest::tool("xdotool") + " windowfocus --sync " + id);
        x(server, pcxtest::tool("xdotool") + " key space");
    }
    runner.join();
    ASSERT_TRUE(found) << "no window appeared";
    auto rc = pcxtest::read_file(dir.file("rc"));
    EXPECT_EQ(std::string(rc.begin(), rc.end()), "0\n");
    auto out = pcxtest::read_file(dir.file("out"));
    EXPECT_EQ(std::string(out.begin(), out.end()), "");
}

// Debian's xterm with sixel graphics, started as a VT340 (which lists sixel in
// its device attributes), TERM=xterm: kalopcx on the terminal display draws
// the picture in sixels, and a screenshot of the xterm shows the picture,
// centred at 4:3 on black.
TEST(Xterm, PictureInSixelsLooksLikeThePicture) {
    for (const char* t : {"Xvfb", "xterm", "xdotool", "import", "pcxtoppm", "script"})
        if (pcxtest::tool(t).empty()) GTEST_SKIP() << t << " is missing (scripts/deps.sh)";
    Xvfb server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
    pcxtest::TempDir dir;
    const Bytes want = expected_shown(sample, dir);

    // script(1) keeps a copy of every byte kalopcx writes to the xterm.
    const std::string log = dir.file("typescript"), start = dir.file("start.sh");
    pcxtest::write_file(start, [&] {
        std::string sh = "#!/bin/sh\nunset KALO_SNAPSHOT\nexport KALO_DISPLAY=terminal\nexec script -q -e -f -c \"'" +
                         std::string(KALOPCX_PATH) + "' '" + sample + "'\" '" + log + "'\n";
        return Bytes(sh.begin(), sh.end());
    }());
    ::chmod(start.c_str(), 0755);
    std::thread xterm([&] {
        x(server, "timeout 30 " + pcxtest::tool("xterm") + " -ti vt340 -bg black -fg white -geometry 80x25+0+0 " +
                      "-title kalo-sixel -e '" + start + "'");
    });
    std::string id = x(server, "timeout 10 " + pcxtest::tool("xdotool") + " search --sync --name '^kalo-sixel$'");
    id = id.substr(0, id.find('\n'));
    auto typescript = [&] {
        auto b = pcxtest::read_file(log);
        return std::string(b.begin(), b.end());
    };
    // The whole sixel image written, then a moment for xterm to show it.
    bool written = false;
    for (int i = 0; i < 100 && !written; ++i) {
        const std::string t = typescript();
        const auto begin = t.find("\x1bP0;1;0q");
        written = begin != std::string::npos && t.find("\x1b\\", begin) != std::string::npos;
        if (!written) std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(500ms);
    const std::string shot = dir.file("shot.ppm");
    if (!id.empty()) x(server, pcxtest::tool("import") + " -window " + id + " -depth 8 ppm:'" + shot + "'");
    if (!id.empty()) {
        x(server, pcxtest::tool("xdotool") + " windowfocus --sync " + id);
        x(server, pcxtest::tool("xdotool") + " key Escape");
    }
    xterm.join();
    ASSERT_FALSE(id.empty()) << "no xterm window";
    ASSERT_TRUE(written) << "no sixel image in what kalopcx wrote";
    EXPECT_NE(typescript().find("COMMAND_EXIT_CODE=\"0\""), std::string::npos) << "kalopcx did not end with 0";

    // Where the picture is: everything that is not black.
    const pcxtest::Rgb image = pcxtest::read_ppm(shot);
    ASSERT_GT(image.width, 0);
    int left = image.width, right = -1, top = image.height, bottom = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x0 = 0; x0 < image.width; ++x0) {
            const std::uint8_t* p = &image.data[3 * (y * image.width + x0)];
            if (p[0] + p[1] + p[2] > 48) {
                left = std::min(left, x0), right = std::max(right, x0);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    ASSERT_GE(right, left) << "nothing drawn";
    const int w = right - left + 1, h = bottom - top + 1;
    EXPECT_NEAR(double(w) / h, 4.0 / 3, 0.03) << w << " x " << h;
    EXPECT_NEAR(left + w / 2, image.width / 2, 8) << "not centred";
    EXPECT_GT(w, image.width * 3 / 4) << "a picture far smaller than the terminal";

    // Compared area by area (8 x 8 pixels of the picture each): the sixel
    // image is the picture scaled, its colours within a few steps.
    double total = 0, worst = 0;
    for (int by = 0; by < 25; ++by)
        for (int bx = 0; bx < 40; ++bx) {
            double got[3] = {}, exp[3] = {};
            int n = 0, m = 0;
            for (int y = 8 * by; y < 8 * by + 8; ++y)
                for (int x0 = 8 * bx; x0 < 8 * bx + 8; ++x0, ++m)
                    for (int k = 0; k < 3; ++k) exp[k] += want[3 * (y * 320 + x0) + k];
            for (int y = top + by * h / 25; y < top + (by + 1) * h / 25; ++y)
                for (int x0 = left + bx * w / 40; x0 < left + (bx + 1) * w / 40; ++x0, ++n)
                    for (int k = 0; k < 3; ++k) got[k] += image.data[3 * (y * image.width + x0) + k];
            double diff = 0;
            for (int k = 0; k < 3; ++k) diff += std::abs(got[k] / n - exp[k] / m) / 3;
            total += diff;
            worst = std::max(worst, diff);
        }
    EXPECT_LT(total / 1000, 12.0) << "mean difference per area";
    EXPECT_LT(worst, 40.0) << "largest difference of an area";
}
