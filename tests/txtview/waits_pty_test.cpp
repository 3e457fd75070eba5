// Every wait of the real kalotxt can be left from the keyboard, in a real
// terminal: loading from a pipe that never ends, a FIFO with no writer, the
// keyboard itself as the text, a spooler or a FIFO that stops reading, and an
// Esc typed just as a short command ends. After each the viewer carries on
// (keys typed meanwhile kept), its cursor parked in the bottom right corner,
// and leaves the terminal's modes as they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include "cmds_fixture.h"
#include "kalotxt_pty.h"
#include "numbered_lines.h"

namespace {

using namespace std::literals;
using namespace ptytest;
using cmdtest::read_bytes;
using cmdtest::write_bytes;

namespace fs = std::filesystem;

using kalotest::numbered;

// Larger than a pipe holds and than the stream's buffer, so that a reader
// that stops reading blocks the writing.
const std::string big_text = numbered(4000, " of a text that fills every buffer on its way out");

class WaitsPty : public KalotxtPty {
public: // for the table's steps
    void SetUp() override {
        fs::create_directory(dir / "bin");
        // A spooler that takes the job and never reads it.
        write_bytes(dir / "bin" / "lp", "#!/bin/sh\necho $$ > \"$LP_PID\"\nexec sleep 60\n");
        fs::permissions(dir / "bin" / "lp", fs::perms::owner_all);
        std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        for (int fd : fds) ::close(fd);
    }

    // The spooler on the PATH, telling its process id.
    Options options(std::vector<std::string> args) const {
        return KalotxtPty::options(std::move(args), {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                                                     {"LP_PID", (dir / "lp.pid").string()}});
    }
    // A FIFO in the folder, and a descriptor of the test's own on it (-1: none).
    int fifo(const std::string& name, int flags) {
        mkfifo((dir / name).c_str(), 0600);
        const int fd = flags < 0 ? -1 : ::open((dir / name).c_str(), flags | O_NONBLOCK);
        if (fd >= 0) fds.push_back(fd);
        return fd;
    }

    using KalotxtPty::dir;
    std::vector<int> fds;
};

struct Wait {
    const char* what;
    std::function<Options(WaitsPty&)> start;
    // Brings the viewer into the wait.
    std::function<void(PtySession&)> reach;
    std::string way_out;
    // What the viewer shows once the wait was left.
    std::function<void(PtySession&, WaitsPty&)> after;
    int bells = 0; // rung on the way out (a question's)
};

TEST_F(WaitsPty, EveryWaitCanBeLeft) {
    // Loading a pipe that never ends: the progress field is shown before
    // the wait, what arrived is the text, a key typed meanwhile (Down) still
    // counts.
    auto endless_pipe = [](WaitsPty& t) {
        const int w = t.fifo("pipe", O_RDWR);
        const std::string part = numbered(50);
        EXPECT_EQ(::write(w, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        Options o = t.options({});
        o.stdin_file = (t.dir / "pipe").string();
        return o;
    };
    auto loading = [](PtySession& s) {
        ASSERT_TRUE(s.wait_for_text(s.rows() - 1, "Line    40.")) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        s.send(xterm::down);
    };
    auto pipe_shown = [](PtySession& s, WaitsPty&) {
        ASSERT_TRUE(s.wait_for_text(1, "    2,    1")) << s.dump();
        EXPECT_EQ(s.screen_lines()[1], "line 1");
        s.send(xterm::end); // the last line that arrived
        ASSERT_TRUE(s.wait_for_text(1, "   50,    1")) << s.dump();
        EXPECT_EQ(s.screen_lines()[1], "line 49");
    };
    // A FIFO named on the command line that no one ever writes to.
    auto lonely_fifo = [](WaitsPty& t) {
        t.fifo("fifo", -1);
        return t.options({"fifo"});
    };
    auto reading_file = [](PtySession& s) {
        ASSERT_TRUE(s.wait_for_text(s.rows() - 1, "Reading file")) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
    };
    auto empty_text = [](PtySession& s, WaitsPty&) {
        ASSERT_TRUE(s.wait_for_text(1, "FIFO")) << s.dump();
        EXPECT_EQ(s.screen_lines()[1], "");
    };
    // The keyboard as standard input: lines typed, echoed as they come.
    auto keyboard = [](WaitsPty& t) { return t.options({}); };
    auto typing = [](PtySession& s) {
        ASSERT_TRUE(s.wait_for_text(s.rows() - 1, "Reading standard input")) << s.dump();
        s.send("first\rsecx\bond\r");
        ASSERT_TRUE(s.wait_for_text(21, "second")) << s.dump();
        EXPECT_EQ(s.row_text(20).substr(0, 6), "first ");
    };
    auto typed_lines = [](std::vector<std::string> want) {
        return [want](PtySession& s, WaitsPty&) {
            ASSERT_TRUE(s.wait_for_text(1, "Kalo-Txt")) << s.dump();
            for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(s.screen_lines()[i + 1], want[i]);
            EXPECT_EQ(s.screen_lines()[want.size() + 1], "");
        };
    };
    // 'A' to a spooler that never reads: the job is ended.
    auto big_file = [](WaitsPty& t) {
        write_bytes(t.dir / "big.txt", big_text);
        return t.options({"big.txt"});
    };
    auto printing = [](PtySession& s) {
        started(s, 10s);
        s.send("a");
        ASSERT_TRUE(s.wait_for_text(s.rows(), "Printing...")) << s.dump();
        ASSERT_TRUE(s.wait_quiet(300ms));
        ASSERT_TRUE(s.wait_for_text(s.rows(), "Printing...")) << s.dump();
    };
    auto job_ended = [](PtySession& s, WaitsPty& t) {
        ASSERT_TRUE(s.wait_for_text(s.rows(), keys_text)) << s.dump();
        const int pid = std::atoi(read_bytes(t.dir / "lp.pid").c_str());
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the spooler still runs";
    };
    // 'W' to a FIFO whose reader stops reading.
    auto stalled_reader = [big_file](WaitsPty& t) {
        t.fifo("out", O_RDONLY);
        return big_file(t);
    };
    auto writing = [](PtySession& s) {
        started(s, 10s);
        s.send("w");
        ASSERT_TRUE(s.wait_for_text(s.rows(), "Write File")) << s.dump();
        s.send("out\r");
        ASSERT_TRUE(s.wait_for_text(s.rows(), "Rewrite \"out\"? (y/n/a)")) << s.dump();
        s.send("y");
        ASSERT_TRUE(s.wait_for_text(s.rows(), "Writing file...")) << s.dump();
        ASSERT_TRUE(s.wait_quiet(300ms));
        ASSERT_TRUE(s.wait_for_text(s.rows(), "Writing file...")) << s.dump();
    };
    auto still_a_fifo = [](PtySession& s, WaitsPty& t) {
        ASSERT_TRUE(s.wait_for_text(s.rows(), keys_text)) << s.dump();
        EXPECT_TRUE(fs::is_fifo(t.dir / "out"));
    };
    // An Esc typed with the Enter that starts a short command: the command
    // takes it as its stop, the viewer stays.
    auto small_file = [](WaitsPty& t) {
        write_bytes(t.dir / "small.txt", numbered(50));
        write_bytes(t.dir / "old.txt", "old\r\n");
        return t.options({"small.txt"});
    };
    auto prompt = [](const std::string& key, const std::string& label) {
        return [key, label](PtySession& s) {
            started(s, 10s);
            s.send(key);
            ASSERT_TRUE(s.wait_for_text(s.rows(), label)) << s.dump();
        };
    };
    auto nothing_written = [](PtySession& s, WaitsPty& t) {
        ASSERT_TRUE(s.wait_for_text(s.rows(), keys_text)) << s.dump();
        EXPECT_FALSE(fs::exists(t.dir / "new.txt"));
        EXPECT_EQ(read_bytes(t.dir / "old.txt"), "old\r\n");
        EXPECT_EQ(position(s), "    1,    1");
    };

    const Wait waits[] = {
        {"a pipe that never ends, Ctrl-C", endless_pipe, loading, "\x03", pipe_shown},
        {"a pipe that never ends, Esc", endless_pipe, loading, "\x1b", pipe_shown},
        {"a FIFO with no writer, Ctrl-C", lonely_fifo, reading_file, "\x03", empty_text},
        {"a FIFO with no writer, Esc", lonely_fifo, reading_file, "\x1b", empty_text},
        {"the keyboard, Ctrl-Z", keyboard, typing, "\x1a", typed_lines({"first", "second"})},
        {"the keyboard, Ctrl-D", keyboard, typing, "\x04", typed_lines({"first", "second"})},
        {"the keyboard, Ctrl-C", keyboard, typing, "thi\x03", typed_lines({"first", "second", "thi"})},
        {"the keyboard, Esc", keyboard, typing, "thi\x1b", typed_lines({"first", "second", "thi"})},
        {"a spooler that stops reading, Esc", big_file, printing, "\x1b", job_ended},
        {"a FIFO that stops reading, Esc", stalled_reader, writing, "\x1b", still_a_fifo},
        {"a short write, Esc with the Enter", small_file, prompt("w", "Write File"), "new.txt\r\x1b", nothing_written},
        {"a short replace, Esc with the answer", small_file, prompt("w", "Write File"), "old.txt\ry\x1b",
         nothing_written, 1},
        {"a short search, Esc with the Enter", small_file, prompt("f", "Find"), "line 9\r\x1b", nothing_written},
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.what);
        PtySession s(w.start(*this));
        w.reach(s);
        if (HasFatalFailure()) return;
        const int bells = s.bells();
        s.send(w.way_out);
        w.after(s, *this);
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_EQ(s.bells(), bells + w.bells) << "a stop is no failure";
        EXPECT_EQ(s.cursor(), (ptyharness::Pos{s.rows(), s.cols()})) << s.dump();
        ASSERT_TRUE(s.running()) << "the viewer ended";
        leaves_on_esc(s);
        for (int fd : fds) ::close(fd);
        fds.clear();
        for (const char* f : {"pipe", "fifo", "out", "new.txt"}) fs::remove(dir / f);
    }
}

} // namespace
