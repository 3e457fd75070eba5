// Faults from outside, met by the built kalotxt in a real terminal: each ends
// in the documented outcome (a bell and the viewer carrying on, or the end of
// the program), loses nothing already written, and leaves the terminal's
// modes as they were before the program started.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kalotxt_pty.h"
#include "numbered_lines.h"
#include "ptyharness.h"
#include "xterm_keys.h"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using ptyharness::Options;
using ptyharness::PtySession;

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

using kalotest::numbered;

// text with every LF as CR LF: what 'W' writes.
std::string dos_lines(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool has_chattr(const fs::path& p) { return std::system(("chattr +i '" + p.string() + "' 2>/dev/null").c_str()) == 0; }

// A folder holding a copy of kalotxt (so that its setup file is the test's)
// and the files of one test.
class FaultsTest : public ptytest::KalotxtPty {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN); // a reader that went away is the test's matter
    }
    void TearDown() override {
        std::system(("umount '" + (dir / "small").string() + "' 2>/dev/null").c_str());
        std::system(("chattr -i '" + dir.path().string() + "' 2>/dev/null").c_str());
    }

    // The viewer under a file size limit of `blocks` 512-byte blocks, with
    // SIGXFSZ as the shell leaves it (its default: ending the process).
    Options limited(int blocks, std::vector<std::string> args) {
        Options o = options({});
        o.program = "/bin/sh";
        std::string cmd = "ulimit -f " + std::to_string(blocks) + "; exec \"$0\"";
        for (size_t i = 0; i < args.size(); ++i) cmd += " \"$" + std::to_string(i + 1) + "\"";
        o.args = {"-c", cmd, (dir / "kalotxt").string()};
        o.args.insert(o.args.end(), args.begin(), args.end());
        return o;
    }
    // A large text, or a build with sanitizers, can be slow to show its
    // first page.
    static void started(PtySession& s) { KalotxtPty::started(s, 20s); }
    // Esc ends the viewer with code 0 and the terminal as it was.
    static void leave(PtySession& s) {
        ASSERT_TRUE(s.running()) << "the viewer ended before Esc";
        leaves_on_esc(s);
    }
    static void terminal_restored(PtySession& s) {
        EXPECT_EQ(ptyharness::modes_difference(s.initial_modes(), s.modes()), "");
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_FALSE(s.alt_screen());
    }
    static bool key_line_restored(PtySession& s) { return s.wait_for_text(s.rows(), "Keys: cursor", 10s); }
    // W (or D), the name, Enter; 'answer' to the question about an existing
    // name when one comes.
    static void write_to(PtySession& s, const std::string& name, char answer = 0, const std::string& key = "w") {
        s.send(key);
        ASSERT_TRUE(s.wait_for_text(s.rows(), "File")) << s.dump();
        s.send(name + "\r");
        if (answer) {
            ASSERT_TRUE(s.wait_for_text(s.rows(), "Rewrite")) << s.dump();
            s.send(std::string(1, answer));
        }
    }
};

// ------------------------------------------------------------ a full disk

TEST_F(FaultsTest, WritingToDevFullRingsAndLeavesTheDevice) {
    write_bytes(dir / "text.txt", numbered(50));
    PtySession s(options({"text.txt"}));
    started(s);
    write_to(s, "/dev/full", 'y');
    ASSERT_TRUE(s.wait_until([&] { return s.bells() >= 2; })) << s.dump(); // the question, the failure
    ASSERT_TRUE(key_line_restored(s)) << s.dump();
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    leave(s);
    EXPECT_EQ(s.bells(), 2);
}

// A file size limit stops the writing part way. A file this command created
// is removed; a file it was appending to keeps every byte it had.
TEST_F(FaultsTest, AFileSizeLimitPartWay) {
    const std::string text = numbered(2000, " of a text larger than the limit");
    write_bytes(dir / "text.txt", text);
    write_bytes(dir / "kept.txt", "written before\r\n");
    PtySession s(limited(8, {"text.txt"}));
    started(s);

    write_to(s, "new.txt");
    ASSERT_TRUE(s.wait_until([&] { return s.bells() == 1; }, 10s)) << s.dump();
    ASSERT_TRUE(key_line_restored(s)) << s.dump();
    EXPECT_FALSE(fs::exists(dir / "new.txt"));

    write_to(s, "kept.txt", 'a');
    ASSERT_TRUE(s.wait_until([&] { return s.bells() == 3; }, 10s)) << s.dump(); // question, failure
    ASSERT_TRUE(key_line_restored(s)) << s.dump();
    ASSERT_TRUE(fs::exists(dir / "kept.txt"));
    const std::string kept = read_bytes(dir / "kept.txt");
    EXPECT_EQ(kept.substr(0, 16), "written before\r\n");
    EXPECT_LE(kept.size(), 8u * 512u);
    // What did reach the file is the text's own beginning, unbroken.
    EXPECT_EQ(kept.substr(16), dos_lines(text).substr(0, kept.size() - 16));

    // Well under the limit, writing works as ever.
    s.send("+");
    s.send("-");
    s.send("d");
    ASSERT_TRUE(s.wait_for_text(s.rows(), "File")) << s.dump();
    s.send("small.txt\r");
    ASSERT_TRUE(key_line_restored(s)) << s.dump();
    ASSERT_TRUE(s.wait_until([&] { return fs::exists(dir / "small.txt") && !read_bytes(dir / "small.txt").empty(); }));
    EXPECT_EQ(read_bytes(dir / "small.txt"), "line 0 of a text larger than the limit\r\n");
    leave(s);
    EXPECT_EQ(s.bells(), 3);
}

// A small file system that fills up: the file is removed, the viewer goes on.
// (The fixture unmounts it.)
TEST_F(FaultsTest, ASmallFileSystemFillsUp) {
    const fs::path small = dir / "small";
    fs::create_directory(small);
    if (std::system(("mount -t tmpfs -o size=16k kalofaults '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    write_bytes(dir / "text.txt", numbered(3000, " fills a small file system"));
    PtySession s(options({"text.txt"}));
    started(s);
    write_to(s, "small/out.txt");
    ASSERT_TRUE(s.wait_until([&] { return s.bells() == 1; }, 10s)) << s.dump();
    ASSERT_TRUE(key_line_restored(s)) << s.dump();
    EXPECT_FALSE(fs::exists(small / "out.txt"));
    leave(s);
}

// ------------------------------------------------------------ the spooler

// An lp first on PATH that takes the job and then refuses it (a failure
// status, or its own death): P rings the bell, the key line comes back.
TEST_F(FaultsTest, TheSpoolerRefusesTheJob) {
    struct Case {
        const char* what;
        const char* end;
    };
    for (const Case& c : {Case{"status 1", "exit 1"}, Case{"killed", "kill -9 $$"}}) {
        SCOPED_TRACE(c.what);
        fs::create_directories(dir / "bin");
        write_bytes(dir / "bin" / "lp", std::string("#!/bin/sh\ncat > \"$JOB\"\n") + c.end + "\n");
        fs::permissions(dir / "bin" / "lp", fs::perms::owner_all);
        write_bytes(dir / "text.txt", numbered(10));
        fs::remove(dir / "job");
        Options o = options({"text.txt"});
        o.env.push_back({"PATH", (dir / "bin").string() + ":/usr/bin:/bin"});
        o.env.push_back({"JOB", (dir / "job").string()});
        PtySession s(o);
        started(s);
        s.send("+");
        s.send(xterm::down);
        s.send("-");
        ASSERT_TRUE(s.wait_quiet());
        s.send("p");
        ASSERT_TRUE(s.wait_until([&] { return s.bells() == 1; }, 10s)) << s.dump();
        ASSERT_TRUE(key_line_restored(s)) << s.dump();
        EXPECT_EQ(read_bytes(dir / "job"), "line 0\r\r\nline 1\r\r\n");
        leave(s);
        EXPECT_EQ(s.bells(), 1);
    }
}

// ------------------------------------------------------------ key commands

// A key command whose program does not exist, or that dies by a signal: the
// viewer redraws and carries on.
TEST_F(FaultsTest, AKeyCommandThatFails) {
    for (const char* cmd : {"no-such-program-kalofaults", "kill -9 $$", "kill -TERM $$", "kill -SEGV $$"}) {
        SCOPED_TRACE(cmd);
        write_bytes(dir / "text.txt", std::string("first\n\xb0x") + cmd + "#\xb3Press x\nlast\n");
        Options o = options({"text.txt"});
        o.env.push_back({"KALO_KEYCOMMANDS", "run"});
        PtySession s(o);
        started(s);
        ASSERT_TRUE(s.wait_for_text(3, "Press x")) << s.dump();
        const size_t mark = s.output().size();
        s.send("x");
        // The whole screen is drawn again.
        ASSERT_TRUE(s.wait_until([&] { return s.output().size() > mark + 200; })) << s.dump();
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_TRUE(s.wait_for_text(2, "first")) << s.dump();
        EXPECT_TRUE(s.wait_for_text(3, "Press x")) << s.dump();
        EXPECT_TRUE(key_line_restored(s)) << s.dump();
        leave(s);
    }
}

// ------------------------------------------------------------ signals, hang-up

// SIGHUP arrives once a search over a large text has begun (it takes only
// milliseconds, so the signal may also land just after it): the viewer ends
// as the signal says, with the terminal restored. When the terminal itself
// hangs up, it ends promptly and without a crash.
TEST_F(FaultsTest, HangUpDuringASearch) {
    std::string text;
    const std::string row(1500, 'a');
    for (int i = 0; i < 20000; ++i) text += row + "\n";
    write_bytes(dir / "text.txt", text);
    for (bool real_hangup : {false, true}) {
        SCOPED_TRACE(real_hangup ? "the terminal hangs up" : "SIGHUP");
        PtySession s(options({"text.txt"}));
        started(s);
        s.send("f");
        ASSERT_TRUE(s.wait_for_text(s.rows(), "Find")) << s.dump();
        // A pattern that almost matches everywhere keeps the search busy.
        const size_t mark = s.output().size();
        s.send(std::string(60, 'a') + "b\r");
        ASSERT_TRUE(s.wait_until([&] { return s.output().find("Searching", mark) != std::string::npos; })) << s.dump();
        if (real_hangup) {
            s.hang_up();
            auto st = s.wait_exit(5s);
            ASSERT_TRUE(st) << "still running after its terminal hung up";
            for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGKILL})
                EXPECT_FALSE(st->killed_by(sig)) << st->describe();
        } else {
            s.signal(SIGHUP);
            auto st = s.wait_exit(5s);
            ASSERT_TRUE(st) << s.dump();
            EXPECT_TRUE(st->killed_by(SIGHUP)) << st->describe();
            terminal_restored(s);
        }
    }
}

// A producer that writes slowly, until the reader goes away or the test ends,
// into a FIFO the viewer reads as its standard input.
class SlowProducer {
public:
    explicit SlowProducer(const fs::path& fifo) : fifo_(fifo) {
        if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        thread_ = std::thread([this, fifo] {
            std::FILE* f = std::fopen(fifo.c_str(), "w");
            if (!f) return;
            for (int i = 0; !stop_; ++i) {
                if (std::fprintf(f, "more %d\n", i) < 0 || std::fflush(f) != 0) break;
                // About 2000 lines a second: the 32000-line limit stays far
                // off while the test runs.
                if (i % 10 == 0) std::this_thread::sleep_for(5ms);
            }
            std::fclose(f);
        });
    }
    ~SlowProducer() {
        stop_ = true;
        // A reader of our own, should the viewer never have opened the FIFO.
        int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        thread_.join();
        if (fd >= 0) ::close(fd);
    }

private:
    fs::path fifo_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(FaultsTest, SigtermWhileLoadingStandardInput) {
    SlowProducer producer(dir / "fifo");
    Options o = options({});
    o.stdin_file = (dir / "fifo").string();
    PtySession s(o);
    ASSERT_TRUE(s.wait_for_text(s.rows() - 1, "Free.", 10s)) << s.dump(); // the progress field
    ASSERT_TRUE(s.running());
    s.signal(SIGTERM);
    auto st = s.wait_exit(5s);
    ASSERT_TRUE(st) << s.dump();
    EXPECT_TRUE(st->killed_by(SIGTERM)) << st->describe();
    terminal_restored(s);
}

// The producer dies part way through a line: everything it wrote is there,
// its last line without a line end included.
TEST_F(FaultsTest, AProducerDiesEarly) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t producer = fork();
    if (producer == 0) {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        const char part[] = "one\ntwo\nthr";
        if (fd >= 0 && ::write(fd, part, sizeof part - 1) > 0) ::raise(SIGKILL);
        _exit(1);
    }
    Options o = options({});
    o.stdin_file = fifo.string();
    PtySession s(o);
    started(s);
    int status = 0;
    ASSERT_EQ(waitpid(producer, &status, 0), producer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(s.row_text(2).substr(0, 4), "one ");
    EXPECT_EQ(s.row_text(3).substr(0, 4), "two ");
    EXPECT_EQ(s.row_text(4).substr(0, 4), "thr ");
    EXPECT_EQ(s.row_text(5).substr(0, 4), "    ");
    leave(s);
}

// ------------------------------------------------------------ the viewed file

// The viewer holds the whole text: the file truncated, deleted or replaced by
// a folder while it is shown changes nothing, and 'W' writes every line.
TEST_F(FaultsTest, TheViewedFileChangesUnderTheViewer) {
    const std::string text = numbered(300);
    for (const char* change : {"truncate", "delete", "folder"}) {
        SCOPED_TRACE(change);
        write_bytes(dir / "text.txt", text);
        fs::remove(dir / "copy.txt");
        PtySession s(options({"text.txt"}));
        started(s);
        if (change == "truncate"s)
            fs::resize_file(dir / "text.txt", 0);
        else
            fs::remove(dir / "text.txt");
        if (change == "folder"s) fs::create_directory(dir / "text.txt");
        s.send(xterm::end);
        ASSERT_TRUE(s.wait_for_text(2, "line 299")) << s.dump();
        write_to(s, "copy.txt");
        ASSERT_TRUE(key_line_restored(s)) << s.dump();
        ASSERT_TRUE(s.wait_until([&] { return read_bytes(dir / "copy.txt").size() == dos_lines(text).size(); }));
        EXPECT_EQ(read_bytes(dir / "copy.txt"), dos_lines(text));
        EXPECT_EQ(s.bells(), 0);
        leave(s);
        fs::remove_all(dir / "text.txt");
    }
}

// ------------------------------------------------------------ the setup file

// A folder where the setup file belongs: the built-in settings stay (the info
// line black on light grey), F10 rings the bell and the folder stays.
TEST_F(FaultsTest, TheSetupFileIsAFolder) {
    write_bytes(dir / "text.txt", numbered(5));
    fs::create_directory(dir / "kalotxt.CFG");
    write_bytes(dir / "kalotxt.CFG" / "inside", "x");
    PtySession s(options({"text.txt"}));
    started(s);
    EXPECT_EQ(s.cell(1, 1).bg, (ptyharness::Rgb{0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(s.cell(1, 1).fg, (ptyharness::Rgb{0, 0, 0}));
    EXPECT_EQ(s.cell(2, 1).fg, (ptyharness::Rgb{0xAA, 0xAA, 0xAA}));
    s.send(xterm::f10);
    ASSERT_TRUE(s.wait_until([&] { return s.bells() == 1; })) << s.dump();
    leave(s);
    EXPECT_TRUE(fs::is_directory(dir / "kalotxt.CFG"));
    EXPECT_EQ(read_bytes(dir / "kalotxt.CFG" / "inside"), "x");
    EXPECT_EQ(s.bells(), 1);
}

// The program's own folder cannot take a new file (immutable, which stops
// root too), as for a program installed in a system folder: F10 writes the
// file into the user's configuration folder, and the next start reads it
// from there. When that folder cannot take it either, the bell rings and
// nothing is created.
TEST_F(FaultsTest, TheProgramsFolderIsReadOnlyAtF10) {
    write_bytes(dir / "text.txt", numbered(5));
    write_bytes(dir / "not-a-folder", "x");
    const fs::path config = dir / "config"; // a folder of its own stays writable
    fs::create_directory(config);
    if (!has_chattr(dir.path())) GTEST_SKIP() << "chattr +i is not available here";
    struct Case {
        fs::path xdg;
        bool saved;
    } const cases[] = {{dir / "not-a-folder", false}, {config, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg);
        Options o = options({"text.txt"});
        o.env.emplace_back("XDG_CONFIG_HOME", c.xdg.string());
        {
            PtySession s(o);
            started(s);
            s.send(xterm::f10);
            const fs::path saved = config / "kalo" / "kalotxt.CFG";
            ASSERT_TRUE(s.wait_until([&] { return c.saved ? fs::exists(saved) : s.bells() == 1; })) << s.dump();
            ASSERT_TRUE(s.wait_quiet());
            leave(s);
            EXPECT_EQ(s.bells(), c.saved ? 0 : 1);
        }
        EXPECT_FALSE(fs::exists(dir / "kalotxt.CFG"));
        const fs::path saved = config / "kalo" / "kalotxt.CFG";
        EXPECT_EQ(fs::exists(saved), c.saved);
        if (!c.saved) continue;
        // Blue text from the user's file at the next start.
        std::string bytes = read_bytes(saved);
        ASSERT_EQ(bytes.size(), 148u);
        bytes[142] = 1;
        write_bytes(saved, bytes);
        PtySession s(o);
        started(s);
        EXPECT_EQ(s.cell(2, 1).bg, (ptyharness::Rgb{0, 0, 0xAA}));
        leave(s);
    }
}

} // namespace
