// DOS device names: which names are devices, where they lead, the print
// spooler as PRN, and CON with and without a terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console_control.h"
#include "dos.h"
#include "dos_devices.h"
#include "dos_test_support.h"

using namespace dostest;

namespace {

// `path` is what device_path must return for the device, or nullptr where there is none.
TEST(DosDevices, NamesInAnyCaseWithOptionalColon) {
    struct Case {
        const char* name;
        dos::Device device;
        const char* path; // the Linux device behind it, if any
    };
    // At most one trailing colon is allowed, and case does not matter. Names with an extension,
    // numbers outside LPT1-3 and COM1-4, path prefixes, and trailing spaces are plain files. AUX
    // is COM1.
    const Case cases[] = {
        {"con", dos::Device::con, nullptr},
        {"CON:", dos::Device::con, nullptr},
        {"Con", dos::Device::con, nullptr},
        {"nul", dos::Device::nul, "/dev/null"},
        {"NUL:", dos::Device::nul, "/dev/null"},
        {"prn", dos::Device::prn, nullptr},
        {"pRn:", dos::Device::prn, nullptr},
        {"LPT1", dos::Device::lpt1, "/dev/lp0"},
        {"lpt2:", dos::Device::lpt2, "/dev/lp1"},
        {"Lpt3", dos::Device::lpt3, "/dev/lp2"},
        {"COM1", dos::Device::com1, "/dev/ttyS0"},
        {"com2:", dos::Device::com2, "/dev/ttyS1"},
        {"cOm3", dos::Device::com3, "/dev/ttyS2"},
        {"COM4:", dos::Device::com4, "/dev/ttyS3"},
        {"aux", dos::Device::com1, "/dev/ttyS0"},
        {"AUX:", dos::Device::com1, "/dev/ttyS0"},
        // Files, not devices.
        {"prn.txt", dos::Device::none, nullptr},
        {"con.c", dos::Device::none, nullptr},
        {"nul.x", dos::Device::none, nullptr},
        {"lpt4", dos::Device::none, nullptr},
        {"lpt0", dos::Device::none, nullptr},
        {"com5", dos::Device::none, nullptr},
        {"lpt", dos::Device::none, nullptr},
        {"prn::", dos::Device::none, nullptr},
        {":prn", dos::Device::none, nullptr},
        {"./prn", dos::Device::none, nullptr},
        {"/dev/prn", dos::Device::none, nullptr},
        {"prn ", dos::Device::none, nullptr},
        {"", dos::Device::none, nullptr},
        {":", dos::Device::none, nullptr},
    };
    for (const auto& c : cases) {
        dos::Device d = dos::device_of(c.name);
        EXPECT_EQ(d, c.device) << '"' << c.name << '"';
        // Checks device_path for the device name table returned, including none. con, prn and none
        // must all give nullptr.
        const char* p = dos::device_path(d);
        if (c.path)
            EXPECT_STREQ(p, c.path) << c.name;
        else
            EXPECT_EQ(p, nullptr) << c.name;
    }
}

TEST(DosDevices, NulSwallowsWritesAndLookalikesAreFiles) {
    TempDir dir;
    // in_child runs the lambda in a separate process and returns its status. This lets the chdir
    // and any stream changes stay out of the test runner.
    int st = in_child([&] {
        if (::chdir(dir.path().c_str()) != 0) return 2;
        // Three spellings of the same device must all be accepted.
        for (const char* nul : {"nul", "NUL:", "Nul"}) {
            dos::Stream* s = dos::fopen(nul, "wt");
            EXPECT_NE(s, nullptr) << nul;
            if (!s) continue;
            // All 200000 bytes must be reported as written even though they go nowhere.
            std::string lots(200000, 'z');
            EXPECT_EQ(dos::fwrite(lots.data(), 1, lots.size(), s), lots.size());
            EXPECT_EQ(dos::fclose(s), 0);
            s = dos::fopen(nul, "rb"); // reading NUL gives nothing at once
            EXPECT_NE(s, nullptr);
            if (s) {
                EXPECT_EQ(dos::getc(s), EOF);
                dos::fclose(s);
            }
        }
        // The directory must still be empty afterwards, proving no spelling of NUL created a real
        // file.
        EXPECT_TRUE(fs::is_empty(dir.path())) << "a device name created a file";

        // Look-alike names, including "aux." and "COM0", must create real files. Mode "w" still
        // translates LF to CR LF, so "data\n" is stored as "data\r\n".
        for (const char* file : {"prn.txt", "con.c", "nul.x", "lpt4", "aux.", "COM0"}) {
            dos::Stream* s = dos::fopen(file, "w");
            EXPECT_NE(s, nullptr) << file;
            if (!s) continue;
            dos::fputs("data\n", s);
            EXPECT_EQ(dos::fclose(s), 0);
            EXPECT_EQ(read_all(file), "data\r\n") << file;
        }
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

TEST(DosDevices, UnlinkNeverRemovesAFileShadowedByADeviceName) {
    TempDir dir;
    int st = in_child([&] {
        if (::chdir(dir.path().c_str()) != 0) return 2;
        write_all("nul", "precious");
        write_all("prn", "precious");
        // A real file named like a device cannot be removed through that name. unlink returns -1
        // and the contents survive.
        EXPECT_EQ(dos::unlink("nul"), -1);
        EXPECT_EQ(dos::unlink("PRN:"), -1);
        EXPECT_EQ(read_all("nul"), "precious");
        EXPECT_EQ(read_all("prn"), "precious");
        write_all("nul.txt", "x");
        EXPECT_EQ(dos::unlink("nul.txt"), 0);
        EXPECT_FALSE(fs::exists("nul.txt"));
        // A second unlink of the now-missing file fails with -1.
        EXPECT_EQ(dos::unlink("nul.txt"), -1);
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

TEST(DosPrinter, EachOpenAndCloseIsOneJobOfExactlyTheBytes) {
    // The fake spooler's folder comes first in PATH, so the lp it provides is the one started.
    FakeSpooler lp;
    int st = in_child([&] {
        ::setenv("PATH", (lp.bin() + ":/usr/bin:/bin").c_str(), 1);
        // Text mode: the viewer writes CR LF after each line, giving CR CR LF.
        EXPECT_EQ(dos::freopen("prn", "wt", dos::std_prn), dos::std_prn);
        // In text mode each "\n" becomes "\r\n", so "first line\r\n" reaches the job as "first
        // line\r\r\n".
        dos::fputs("first line\r\n", dos::std_prn);
        dos::fputs("second\r\n", dos::std_prn);
        // Closing the stream ends the job, which makes this the first of three.
        EXPECT_EQ(dos::fclose(dos::std_prn), 0);

        // A job larger than any buffer is still one job.
        std::string big;
        // The loop appends numbers until the text passes 300000 bytes. Job 1 must still hold
        // exactly these bytes, with no translation in binary mode.
        for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + "\n";
        EXPECT_EQ(dos::freopen("PRN:", "wb", dos::std_prn), dos::std_prn);
        EXPECT_EQ(dos::fwrite(big.data(), 1, big.size(), dos::std_prn), big.size());
        EXPECT_EQ(dos::fclose(dos::std_prn), 0);

        // fopen on the device name must spool a job just as freopen does.
        dos::Stream* s = dos::fopen("Prn", "w");
        EXPECT_NE(s, nullptr);
        if (s) {
            dos::fputs("third job\n", s);
            EXPECT_EQ(dos::fclose(s), 0);
        }
        EXPECT_EQ(lp.jobs(), 3);
        if (lp.jobs() == 3) {
            EXPECT_EQ(lp.job(0), "first line\r\r\nsecond\r\r\n");
            EXPECT_EQ(lp.job(1), big);
            EXPECT_EQ(lp.job(2), "third job\r\n");
        }
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

TEST(DosPrinter, RefusedJobFailsTheCloseAndMissingSpoolerTheOpen) {
    // The spooler built here refuses its job, so the close returns EOF even though one job was
    // started.
    FakeSpooler refusing(1);
    TempDir empty_bin;
    int st = in_child([&] {
        ::setenv("PATH", (refusing.bin() + ":/usr/bin:/bin").c_str(), 1);
        EXPECT_EQ(dos::freopen("prn", "wt", dos::std_prn), dos::std_prn);
        dos::fputs("refused\n", dos::std_prn);
        EXPECT_EQ(dos::fclose(dos::std_prn), EOF);
        EXPECT_EQ(refusing.jobs(), 1);

        // A printer cannot be opened for reading.
        EXPECT_EQ(dos::fopen("prn", "r"), nullptr); // a printer is not read

        ::setenv("PATH", empty_bin.path().c_str(), 1);
        // With no lp on PATH, freopen fails and leaves std_prn closed, which is why the next fputs
        // returns EOF.
        EXPECT_EQ(dos::freopen("prn", "wt", dos::std_prn), nullptr);
        EXPECT_EQ(dos::fputs("lost\n", dos::std_prn), EOF); // the stream is closed
        EXPECT_EQ(dos::fopen("PRN:", "w"), nullptr);
        // std_prn at start writes to PRN: with no spooler the first write fails.
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
    // A fresh child, where std_prn is still its initial PRN stream and has never been reopened.
    st = in_child([&] {
        ::setenv("PATH", empty_bin.path().c_str(), 1);
        // Unbuffered, so fputs attempts the write at once and its failure shows both in the return
        // value and in ferror.
        dos::setbuf(dos::std_prn, nullptr);
        EXPECT_EQ(dos::fputs("nowhere\n", dos::std_prn), EOF);
        EXPECT_EQ(dos::ferror(dos::std_prn), 1);
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

// The spooler is looked up as the editor is: an empty entry of PATH never
// means the current folder, so an lp there is not started.
TEST(DosPrinter, NotFromTheCurrentFolder) {
    FakeSpooler here;
    TempDir empty_bin;
    int st = in_child([&] {
        // The fake spooler's folder is now the current folder.
        if (::chdir(here.bin().c_str()) != 0) return 2;
        // Tests a leading empty entry, trailing empty entries, and an empty PATH. None of them may
        // reach the lp in the current folder.
        for (std::string path : {":" + empty_bin.path().string(), empty_bin.path().string() + "::", std::string("")}) {
            ::setenv("PATH", path.c_str(), 1);
            EXPECT_EQ(dos::freopen("prn", "wt", dos::std_prn), nullptr) << "PATH=" << path;
        }
        EXPECT_EQ(here.jobs(), 0);
        ::setenv("PATH", ".:/usr/bin:/bin", 1); // named, the folder counts
        // An explicit "." in PATH does find it, and one job is recorded.
        EXPECT_EQ(dos::freopen("prn", "wt", dos::std_prn), dos::std_prn);
        dos::fputs("job\n", dos::std_prn);
        EXPECT_EQ(dos::fclose(dos::std_prn), 0);
        EXPECT_EQ(here.jobs(), 1);
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

TEST(DosConsole, WithoutTerminalOutputReachesTheConsoleAndInputIsEmpty) {
    // setsid drops the controlling terminal, so opening /dev/tty fails.
    int st = in_child([&] {
        ::setsid(); // no controlling terminal from here on
        EXPECT_LT(::open("/dev/tty", O_RDWR), 0);
        int pipe_fds[2];
        // Descriptor 1 becomes the pipe's write end, so anything written there can be read from
        // pipe_fds[0].
        if (::pipe(pipe_fds) != 0 || ::dup2(pipe_fds[1], 1) != 1) return 2;
        ::close(pipe_fds[1]);
        con::use_headless(40, 10);
        // Reopening CON with no terminal leaves descriptor 1 on the pipe, so the shell's echo
        // arrives in the pipe.
        EXPECT_EQ(dos::freopen("con", "wt", dos::std_out), dos::std_out);
        // With no terminal to move there, descriptor 1 stays what the program
        // was given, for the commands it starts.
        dos::system("echo still-inherited");
        char got[64] = {};
        EXPECT_GT(::read(pipe_fds[0], got, sizeof got - 1), 0);
        EXPECT_STREQ(got, "still-inherited\n");

        // Unbuffered output reaches the headless console at once. The LF in the first message
        // starts row 2 at column 1.
        dos::setbuf(dos::std_out, nullptr);
        dos::printf("%s: message\n", "kalotxt");
        dos::printf("second");
        EXPECT_EQ(con::row_text(1).substr(0, 16), "kalotxt: message");
        EXPECT_EQ(con::row_text(2).substr(0, 6), "second");

        EXPECT_EQ(dos::freopen("CON:", "rt", dos::std_in), dos::std_in);
        // Without a terminal, CON gives end of file at once instead of waiting.
        EXPECT_EQ(dos::getc(dos::std_in), EOF);
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

TEST(DosConsole, WithTerminalStandardDescriptorsMoveOntoIt) {
    int st = in_child([&] {
        ::setsid();
        // O_NOCTTY keeps the master from becoming the controlling terminal. Opening the slave in
        // this new session makes it the controlling terminal.
        int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 2;
        const char* slave_name = ::ptsname(master);
        int slave = ::open(slave_name, O_RDWR); // becomes the controlling terminal
        if (slave < 0) return 3;
        con::use_headless(40, 10);

        // Both reopens move descriptors 0 and 1 onto the terminal, as the isatty checks confirm.
        EXPECT_EQ(dos::freopen("con", "wt", dos::std_out), dos::std_out);
        EXPECT_EQ(dos::freopen("con", "rt", dos::std_in), dos::std_in);
        EXPECT_EQ(::isatty(0), 1);
        EXPECT_EQ(::isatty(1), 1);

        // A command started now reads the keyboard and writes to the screen.
        // (Failed expectations from here on land on the terminal too.)
        const char typed[] = "typed\n";
        // The line is written to the master before the command starts, so the shell's read finds
        // it waiting.
        if (::write(master, typed, sizeof typed - 1) != ssize_t(sizeof typed - 1)) return 4;
        int r = dos::system("read line && echo \"got-$line\"");
        std::string seen;
        char buf[256];
        // Reads from the master for up to 2 seconds per poll until "got-typed" appears. The
        // terminal's echo of "typed" also comes back, so the check looks for a substring.
        pollfd pfd{master, POLLIN, 0};
        while (seen.find("got-typed") == std::string::npos && ::poll(&pfd, 1, 2000) > 0) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        // Each early return uses a distinct code from 2 to 5, so the exit code shows which step
        // failed.
        if (r != 0 || seen.find("got-typed") == std::string::npos) return 5;
        // The console's own output goes to the console, not around it.
        dos::printf("via console");
        // The console's own printf goes to the headless screen rather than to the terminal the
        // descriptors now point at.
        EXPECT_EQ(con::row_text(1).substr(0, 11), "via console");
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

} // namespace
