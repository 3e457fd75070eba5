// Printing on the headless console: the bytes that reach a printer file or
// the spooler, what each print command truncates, Esc, and failures.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "cmds_fixture.h"

namespace {

using namespace std::string_view_literals;
using cmdtest::CmdsTest;
using cmdtest::load_lines;
using cmdtest::read_bytes;
using cmdtest::TempDir;
using cmdtest::write_bytes;

class Print : public CmdsTest {
protected:
    void SetUp() override {
        CmdsTest::SetUp();
        load_lines({"first", "", "  third  ", "\xb1marked \xdb", "fifth"});
        set_port(out.string());
        write_bytes(out, "old content\n");
    }
    static void set_port(const std::string& p) { std::snprintf(kalotxt::port, sizeof kalotxt::port, "%s", p.c_str()); }
    TempDir dir;
    std::filesystem::path out = dir / "printer.out";
};

struct BlockCase {
    const char* what;
    int16_t begin, end;
    bool opened; // the printer file was opened (and so truncated)
    std::string_view bytes;
};

TEST_F(Print, PrintsTheBlock) {
    const BlockCase cases[] = {
        {"one line", 0, 0, true, "first\r\r\n"},
        {"an empty line alone", 1, 1, true, "\r\r\n"},
        {"three lines, blanks and markup bytes kept", 2, 4, true, "  third  \r\r\n\xb1marked \xdb\r\r\nfifth\r\r\n"},
        {"begin after end: truncated, nothing sent", 3, 2, true, ""},
        {"no block", kalotxt::block_unset, kalotxt::block_unset, false, "old content\n"},
        {"only the begin", 1, kalotxt::block_unset, false, "old content\n"},
        {"only the end", kalotxt::block_unset, 1, false, "old content\n"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(out, "old content\n");
        con::clrscr();
        kalotxt::block_begin = c.begin;
        kalotxt::block_end = c.end;
        kalotxt::print(0, 0);
        EXPECT_EQ(read_bytes(out), c.bytes);
        EXPECT_EQ(bells(), 0);
        if (c.opened) {
            EXPECT_EQ(keyline(), expected_keyline());
            EXPECT_EQ(con::row_text(2).substr(0, 6), "first "); // the page is drawn again
        } else {
            // Nothing at all happens: not even the key line is drawn.
            EXPECT_EQ(keyline(), std::string(80, ' '));
            EXPECT_EQ(con::row_text(2), std::string(80, ' '));
        }
    }
}

TEST_F(Print, PrintAllSendsEveryLine) {
    kalotxt::print_all();
    EXPECT_EQ(read_bytes(out), "first\r\r\n\r\r\n  third  \r\r\n\xb1marked \xdb\r\r\nfifth\r\r\n");
    EXPECT_EQ(keyline(), expected_keyline());
    EXPECT_EQ(bells(), 0);
}

TEST_F(Print, PrintAllOfAnEmptyTextTruncates) {
    load_lines({});
    kalotxt::print_all();
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(read_bytes(out), "");
}

// Esc waiting when printing starts: the first line goes out, then it stops.
TEST_F(Print, EscStopsAfterTheLineBeingSent) {
    kalotxt::block_begin = 0;
    kalotxt::block_end = 4;
    keys("\x1b");
    kalotxt::print(0, 0);
    EXPECT_EQ(read_bytes(out), "first\r\r\n");
    EXPECT_FALSE(con::kbhit());

    keys("\x1b");
    kalotxt::print_all();
    EXPECT_EQ(read_bytes(out), "first\r\r\n");
    EXPECT_EQ(bells(), 0);
    EXPECT_EQ(keyline(), expected_keyline());
}

// A key other than Esc is swallowed and printing goes on; a later Esc stops
// it after whole lines.
TEST_F(Print, OtherKeysAreSwallowed) {
    std::vector<std::string> t;
    for (int i = 0; i < 20000; ++i) t.push_back("line " + std::to_string(i));
    load_lines(t);
    keys("x");
    kalotxt::print_all();
    EXPECT_FALSE(con::kbhit());
    const std::string all = read_bytes(out);
    EXPECT_EQ(all.substr(0, 17), "line 0\r\r\nline 1\r\r");
    EXPECT_EQ(all.substr(all.size() - 13), "line 19999\r\r\n");
}

TEST_F(Print, APrinterThatCannotBeOpened) {
    set_port((dir / "missing" / "printer.out").string());
    kalotxt::block_begin = kalotxt::block_end = 0;
    con::clrscr();
    kalotxt::print(0, 0);
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(keyline(), expected_keyline());
    EXPECT_EQ(con::row_text(2).substr(0, 6), "first ");

    kalotxt::print_all(); // 'A' gives no sign
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(keyline(), expected_keyline());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    set_port(dir.path().string()); // a folder
    kalotxt::print(0, 0);
    EXPECT_EQ(bells(), 2);

    // A printer device the machine does not have.
    if (!std::filesystem::exists("/dev/lp2")) {
        set_port("LPT3");
        kalotxt::print(0, 0);
        EXPECT_EQ(bells(), 3);
        kalotxt::print_all();
        EXPECT_EQ(bells(), 3);
    }
}

// A device that takes nothing: 'P' rings as for a printer that cannot be
// opened; nothing is removed.
TEST_F(Print, ADeviceThatIsFull) {
    const auto node = dir / "full";
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    set_port(node.string());
    kalotxt::block_begin = 0;
    kalotxt::block_end = 4;
    kalotxt::print(0, 0);
    EXPECT_EQ(bells(), 1);
    EXPECT_TRUE(std::filesystem::is_character_file(node));
}

// PRN is the spooler: a stand-in lp first on PATH records each job it gets.
class PrintSpooler : public Print {
protected:
    void SetUp() override {
        Print::SetUp();
        const auto bin = dir / "bin";
        std::filesystem::create_directory(bin);
        write_bytes(bin / "lp", "#!/bin/sh\n"
                                "n=$(ls \"$JOBS\" | wc -l)\n"
                                "cat > \"$JOBS/job$n\"\n"
                                "exit ${LP_STATUS:-0}\n");
        std::filesystem::permissions(bin / "lp", std::filesystem::perms::owner_all);
        std::filesystem::create_directory(jobs);
        old_path = std::getenv("PATH");
        setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
        setenv("JOBS", jobs.c_str(), 1);
        set_port("prn");
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("LP_STATUS");
    }
    std::vector<std::string> received() const {
        std::vector<std::string> r;
        for (int i = 0; std::filesystem::exists(jobs / ("job" + std::to_string(i))); ++i)
            r.push_back(read_bytes(jobs / ("job" + std::to_string(i))));
        return r;
    }
    std::filesystem::path jobs = dir / "jobs";
    std::string old_path;
};

TEST_F(PrintSpooler, EachPrintIsOneJob) {
    kalotxt::block_begin = 1;
    kalotxt::block_end = 2;
    kalotxt::print(0, 0);
    set_port("PRN:");
    kalotxt::print_all();
    EXPECT_EQ(received(),
              (std::vector<std::string>{"\r\r\n  third  \r\r\n",
                                        "first\r\r\n\r\r\n  third  \r\r\n\xb1marked \xdb\r\r\nfifth\r\r\n"}));
    EXPECT_EQ(bells(), 0);
}

TEST_F(PrintSpooler, ARefusedJobRingsForP) {
    setenv("LP_STATUS", "1", 1);
    kalotxt::block_begin = kalotxt::block_end = 0;
    kalotxt::print(0, 0);
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(received().size(), 1u);
}

// Nothing to print, nothing for the spooler: no empty job.
TEST_F(PrintSpooler, NoJobForNothing) {
    kalotxt::block_begin = 3;
    kalotxt::block_end = 2;
    kalotxt::print(0, 0);
    load_lines({});
    kalotxt::print_all();
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(bells(), 0);
    EXPECT_EQ(keyline(), expected_keyline());
}

TEST_F(PrintSpooler, NoSpooler) {
    setenv("PATH", (dir / "nowhere").c_str(), 1);
    kalotxt::block_begin = kalotxt::block_end = 0;
    kalotxt::print(0, 0);
    EXPECT_EQ(bells(), 1);
    kalotxt::print_all();
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(keyline(), expected_keyline());
}

} // namespace
