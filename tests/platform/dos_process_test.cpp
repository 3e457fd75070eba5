// Other programs and the process: commands through the shell, process
// replacement along PATH only, and free memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos.h"
#include "dos_test_support.h"

using namespace dostest;

namespace {

// Each check runs inside a forked child through in_child, so a failed expectation there makes the
// child end with 99, and the parent's exit-code check then fails.
TEST(DosSystem, RunsThroughTheShellAndReturnsTheStatus) {
    TempDir dir;
    int st = in_child([&] {
        EXPECT_NE(dos::system(nullptr), 0); // a shell is there
        // dos::system returns a wait status rather than the exit code, so it is decoded with
        // WIFEXITED and WEXITSTATUS; "exit 3" gives WEXITSTATUS 3.
        int r = dos::system("exit 3");
        EXPECT_TRUE(WIFEXITED(r));
        EXPECT_EQ(WEXITSTATUS(r), 3);
        // A shell command line: redirection, quoting and ';' are the shell's.
        std::string cmd = "cd '" + dir.path().string() + "' && printf '%s' 'a;b' > out; exit 0";
        // The folder is single-quoted for the shell, and the file holding exactly "a;b" shows that
        // the quoted semicolon was not taken as a command separator.
        EXPECT_EQ(dos::system(cmd.c_str()), 0);
        EXPECT_EQ(read_all(dir.file("out")), "a;b");
        // Exec of a missing program makes the shell itself fail, so the status is nonzero; stderr
        // goes to /dev/null to keep the test output quiet.
        EXPECT_NE(dos::system("exec /nonexistent/program 2>/dev/null"), 0);
        return 0;
    });
    // exit_code maps a normal exit to its code and a death by signal to 1000 plus the signal
    // number, so only a clean exit 0 passes.
    EXPECT_EQ(exit_code(st), 0);
}

// "buffered\n" has not reached the file when cat runs, so the copy holds it only if dos::system
// flushes open streams first; the "wt" stream turns its LF into CR LF.
TEST(DosSystem, FlushesStreamsFirst) {
    TempDir dir;
    int st = in_child([&] {
        dos::Stream* f = dos::fopen((dir.file("file")).c_str(), "wt");
        // Returning early ends the child with code 2, which fails the parent's check without
        // running the rest.
        if (!f) return 2;
        dos::fputs("buffered\n", f); // still in the stream's buffer
        std::string cmd = "cat '" + dir.file("file") + "' > '" + dir.file("copy") + "'";
        dos::system(cmd.c_str());
        EXPECT_EQ(read_all(dir.file("copy")), "buffered\r\n");
        dos::fclose(f);
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

// The counter is volatile sig_atomic_t because the signal handler writes it while the test body
// reads it.
volatile sig_atomic_t interrupts = 0;
void count_interrupt(int) { interrupts = interrupts + 1; }

TEST(DosSystem, InterruptsReachTheCommandNotTheCaller) {
    int st = in_child([&] {
        // Zero-initialising the sigaction leaves its mask empty and its flags at 0 before
        // count_interrupt is installed for SIGINT.
        struct sigaction sa {};
        sa.sa_handler = count_interrupt;
        ::sigaction(SIGINT, &sa, nullptr);
        // The command interrupts its parent (this process) and carries on.
        int r = dos::system("kill -INT $PPID; exit 4");
        EXPECT_EQ(WEXITSTATUS(r), 4);
        EXPECT_EQ(interrupts, 0);
        // Afterwards the program's own handler is back.
        ::raise(SIGINT);
        EXPECT_EQ(interrupts, 1);
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

// dir_ holds the marker, bin_ plays a folder named in PATH, and cwd_ plays the current folder;
// each is its own scratch folder.
class DosExecvp : public ::testing::Test {
protected:
    // A program that records its arguments in <cwd-independent>/marker.
    void make_probe(const std::string& path, int status, bool shebang = true) {
        // The probe writes its $0 and arguments into the marker and exits with status, so a test
        // learns which file ran from the marker and that it replaced the process from the exit
        // code.
        std::string body = "echo \"$0 $*\" > '" + marker() + "'\nexit " + std::to_string(status) + "\n";
        // Without a shebang the file is executable text with no interpreter line, used to check
        // the fallback to the shell.
        if (shebang) {
            write_script(path, body);
        } else {
            write_all(path, body);
            ::chmod(path.c_str(), 0755);
        }
    }
    // The marker path lies in dir_, so the probe finds it whatever folder it runs in.
    std::string marker() const { return dir_.file("marker"); }
    bool ran() const { return fs::exists(marker()); }

    TempDir dir_;
    TempDir bin_;
    TempDir cwd_;
};

TEST_F(DosExecvp, FindsTheProgramAlongPathAndReplacesTheProcess) {
    make_probe(bin_.file("kaloeditor"), 5);
    int st = in_child([&]() -> int {
        ::setenv("PATH", ("/nonexistent:" + bin_.path().string()).c_str(), 1);
        char prog[] = "kaloeditor", a1[] = "-x", a2[] = "file name";
        char* argv[] = {prog, a1, a2, nullptr};
        dos::execvp(prog, argv);
        return 42; // not reached when the program started
    });
    EXPECT_EQ(exit_code(st), 5);
    // $0 is the full path found along PATH, and "file name" arrives as a single argument; $* joins
    // the arguments with spaces.
    EXPECT_EQ(read_all(marker()), bin_.file("kaloeditor") + " -x file name\n");
}

TEST_F(DosExecvp, NeverLooksInTheCurrentFolder) {
    // The probe exists only in cwd_, which becomes the current folder; bin_ holds nothing.
    make_probe(cwd_.file("kaloeditor"), 0);
    int st = in_child([&] {
        if (::chdir(cwd_.path().c_str()) != 0) return 2;
        char prog[] = "kaloeditor";
        char* argv[] = {prog, nullptr};
        // Neither an empty PATH entry nor a trailing colon means "here".
        for (std::string path : {bin_.path().string(), ":" + bin_.path().string(), bin_.path().string() + ":",
                                 "/nonexistent::" + bin_.path().string()}) {
            ::setenv("PATH", path.c_str(), 1);
            // errno is cleared first so that ENOENT afterwards was set by this call.
            errno = 0;
            EXPECT_EQ(dos::execvp(prog, argv), -1) << path;
            EXPECT_EQ(errno, ENOENT) << path;
        }
        char missing[] = "no-such-program-anywhere";
        // This call uses the last PATH the loop set.
        EXPECT_EQ(dos::execvp(missing, argv), -1);
        char empty[] = "";
        EXPECT_EQ(dos::execvp(empty, argv), -1);
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
    // If any call had started the probe in cwd_, the marker would exist once the child has ended.
    EXPECT_FALSE(ran()) << "the program in the current folder was started";
}

// A name containing a slash skips the PATH search, so "./kaloeditor" runs from cwd_ though PATH
// names only bin_.
TEST_F(DosExecvp, NameWithSlashIsUsedAsGiven) {
    make_probe(cwd_.file("kaloeditor"), 6);
    int st = in_child([&]() -> int {
        if (::chdir(cwd_.path().c_str()) != 0) return 2;
        ::setenv("PATH", bin_.path().c_str(), 1);
        char prog[] = "./kaloeditor";
        char* argv[] = {prog, nullptr};
        dos::execvp(prog, argv);
        return 42;
    });
    EXPECT_EQ(exit_code(st), 6);
    EXPECT_TRUE(ran());
}

TEST_F(DosExecvp, ScriptWithoutInterpreterLineRunsThroughTheShell) {
    make_probe(bin_.file("plainscript"), 7, false);
    int st = in_child([&]() -> int {
        ::setenv("PATH", bin_.path().c_str(), 1);
        char prog[] = "plainscript", arg[] = "arg";
        char* argv[] = {prog, arg, nullptr};
        dos::execvp(prog, argv);
        return 42;
    });
    // Exit status 7 and $0 being the full path show that execvp found the file along PATH and the
    // shell ran it.
    EXPECT_EQ(exit_code(st), 7);
    EXPECT_EQ(read_all(marker()), bin_.file("plainscript") + " arg\n");
}

TEST_F(DosExecvp, StreamsAreFlushedBeforeTheProgramStarts) {
    write_script(bin_.file("copier"), "cat \"$1\" > '" + marker() + "'\n");
    int st = in_child([&]() -> int {
        ::setenv("PATH", (bin_.path().string() + ":/usr/bin:/bin").c_str(), 1);
        std::string file = dir_.file("pending");
        dos::Stream* f = dos::fopen(file.c_str(), "wt");
        // The line is still in the buffer here; the file gets it only if execvp flushes first,
        // with LF written as CR LF.
        dos::fputs("not yet written\n", f);
        char prog[] = "copier";
        char* argv[] = {prog, file.data(), nullptr};
        dos::execvp(prog, argv);
        return 42;
    });
    EXPECT_EQ(exit_code(st), 0);
    EXPECT_EQ(read_all(marker()), "not yet written\r\n");
}

// Reads each line of /proc/meminfo as key, number and unit, and returns MemAvailable converted
// from kB to bytes, or 0 when that line is missing or the file cannot be read.
unsigned long long meminfo_available() {
    std::ifstream in("/proc/meminfo");
    std::string key, unit;
    unsigned long long kb = 0;
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb * 1024;
    return 0;
}

TEST(DosMemory, CoreleftIsWhatTheProcessCanStillTake) {
    unsigned long free_now = dos::coreleft();
    EXPECT_GT(free_now, 0ul);
    // The 64 MiB slack covers MemAvailable changing between the two readings.
    EXPECT_LE(free_now, meminfo_available() + (64ull << 20)); // meminfo moves a little

    int st = in_child([&] {
        // An address-space limit 48 MiB above what the process uses now.
        std::ifstream status("/proc/self/status");
        std::string key;
        unsigned long long vm_kb = 0;
        // Scans /proc/self/status word by word up to the number after "VmSize:", which is in kB;
        // vm_kb stays 0 if that key is not found.
        while (status >> key)
            if (key == "VmSize:" && (status >> vm_kb)) break;
        // kB shifted left by 10 gives bytes; for example VmSize 10000 kB gives 10240000 + 50331648
        // bytes.
        rlim_t limit = (vm_kb << 10) + (48ull << 20);
        rlimit lim{limit, limit};
        // Soft and hard limit are the same, and the child fails with 2 if the limit cannot be set.
        if (::setrlimit(RLIMIT_AS, &lim) != 0) return 2;
        unsigned long room = dos::coreleft();
        // coreleft must count the room left under the limit, which must lie between 40 and 48 MiB.
        EXPECT_LE(room, 48ul << 20);
        EXPECT_GE(room, 40ul << 20);
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

} // namespace
