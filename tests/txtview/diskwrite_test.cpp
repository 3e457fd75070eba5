// Writing to disk on the headless console: the bytes written, the Rewrite
// question, the adopted file, and what a failed write leaves behind.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <pwd.h>

#include <csignal>
#include <map>
#include <set>

#include "cmds_fixture.h"

namespace {

using namespace std::string_view_literals;
using cmdtest::CmdsTest;
using cmdtest::load_lines;
using cmdtest::read_bytes;
using cmdtest::TempDir;
using cmdtest::write_bytes;

namespace fs = std::filesystem;

class DiskWrite : public CmdsTest {
protected:
    void SetUp() override {
        CmdsTest::SetUp();
        old_cwd = fs::current_path();
        fs::current_path(dir.path());
        load_lines({"one", "", "  three\xb0", "four"});
    }
    void TearDown() override { fs::current_path(old_cwd); }
    TempDir dir;
    fs::path old_cwd;
};

const std::string whole = "one\r\n\r\n  three\xb0\r\nfour\r\n";

// Everything in the folder, links not followed: each path with its type,
// permissions and content or link target, so that comparing two snapshots
// shows any change, a file left behind included.
std::map<std::string, std::string> snapshot(const fs::path& dir = ".") {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st;
        lstat(e.path().c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " ";
        if (S_ISLNK(st.st_mode))
            what += "-> " + fs::read_symlink(e.path()).string();
        else if (S_ISREG(st.st_mode))
            what += read_bytes(e.path());
        out[e.path().string()] = what;
    }
    return out;
}

TEST_F(DiskWrite, WritesEveryLineWithCrLf) {
    keys("out.txt\r");
    kalotxt::write_file(0);
    EXPECT_EQ(read_bytes("out.txt"), whole);
    EXPECT_EQ(bells(), 0);
    EXPECT_EQ(keyline(), expected_keyline());
    EXPECT_EQ(con::key_underflows(), 0);
}

TEST_F(DiskWrite, WritesTheBlock) {
    kalotxt::block_begin = 1;
    kalotxt::block_end = 2;
    keys("blk\r");
    kalotxt::write_file(1);
    EXPECT_EQ(read_bytes("blk"), "\r\n  three\xb0\r\n");
    EXPECT_EQ(bells(), 0);
}

TEST_F(DiskWrite, NoBlockRingsWithoutAPrompt) {
    kalotxt::block_begin = 1;
    keys("x");
    kalotxt::write_file(1);
    EXPECT_EQ(bells(), 1);
    EXPECT_TRUE(con::kbhit()); // the key was not read
    EXPECT_EQ(keyline(), std::string(80, ' '));
}

struct RewriteCase {
    const char* what;
    int func;
    int16_t begin, end;
    std::string_view answer;
    std::string expect;
};

// An existing name: a bell and the question; y replaces, a appends, n and Esc
// leave the file alone; other keys are ignored.
TEST_F(DiskWrite, RewriteQuestion) {
    const RewriteCase cases[] = {
        {"y replaces", 0, 0, 0, "y", whole},
        {"Y replaces", 0, 0, 0, "Y", whole},
        {"a appends", 0, 0, 0, "a", "old\r\n" + whole},
        {"A appends", 0, 0, 0, "A", "old\r\n" + whole},
        {"n cancels", 0, 0, 0, "n", "old\r\n"},
        {"N cancels", 0, 0, 0, "N", "old\r\n"},
        {"Esc cancels", 0, 0, 0, "\x1b", "old\r\n"},
        {"other keys wait", 0, 0, 0, "qz\r\0H y"sv, whole},
        {"empty block, y", 1, 2, 1, "y", ""},
        {"empty block, a", 1, 2, 1, "a", "old\r\n"},
        {"block, a", 1, 3, 3, "a", "old\r\nfour\r\n"},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        load_lines({"one", "", "  three\xb0", "four"});
        write_bytes("old.txt", "old\r\n");
        kalotxt::block_begin = c.begin;
        kalotxt::block_end = c.end;
        keys("old.txt\r");
        keys(c.answer);
        kalotxt::write_file(c.func);
        EXPECT_EQ(read_bytes("old.txt"), c.expect);
        EXPECT_EQ(bells(), 1);
        EXPECT_EQ(keyline(), expected_keyline());
        EXPECT_EQ(con::key_underflows(), 0);
        EXPECT_FALSE(con::kbhit());
    }
}

// A name too long for the key line is cut at its front with an arrow; the
// end of the question always stays in view.
TEST_F(DiskWrite, TheQuestionKeepsItsEnd) {
    const std::string name = "folder/" + std::string(50, 'n') + "-the-end.txt";
    struct Case {
        int width;
        std::string shown;
    };
    for (const Case& c : {Case{132, name}, Case{80, "\x11\xc4\xc4" + name.substr(name.size() - 57)},
                          Case{40, "\x11\xc4\xc4" + name.substr(name.size() - 17)}}) {
        SCOPED_TRACE(c.width);
        screen(c.width, 25);
        keys("y");
        EXPECT_EQ(kalotxt::ask_yna("Rewrite", name.c_str()), 'y');
        std::string want = "Rewrite \"" + c.shown + "\"? (y/n/a)";
        want.resize(static_cast<size_t>(c.width), ' ');
        EXPECT_EQ(con::row_text(25), want);
        EXPECT_EQ(bells(), 1);
    }
}

TEST_F(DiskWrite, EmptyBlockToANewFile) {
    kalotxt::block_begin = 3;
    kalotxt::block_end = 0;
    keys("empty\r");
    kalotxt::write_file(1);
    EXPECT_TRUE(fs::exists("empty"));
    EXPECT_EQ(fs::file_size("empty"), 0u);
    EXPECT_EQ(bells(), 0);
}

TEST_F(DiskWrite, EscAtThePromptWritesNothing) {
    keys("never\x1b");
    kalotxt::write_file(0);
    EXPECT_FALSE(fs::exists("never"));
    EXPECT_EQ(bells(), 0);
    EXPECT_EQ(keyline(), expected_keyline());
}

// Esc waiting when writing starts stops it after the first line, and no
// file is left changed: a new one is removed, a replaced one keeps its old
// content, an appended one is cut back to its old length.
TEST_F(DiskWrite, EscDuringWriting) {
    keys("gone\r\x1b");
    kalotxt::write_file(0);
    EXPECT_FALSE(fs::exists("gone"));
    EXPECT_EQ(bells(), 0);
    EXPECT_FALSE(con::kbhit());

    write_bytes("kept", "old\r\n");
    keys("kept\ra\x1b");
    kalotxt::write_file(0);
    EXPECT_EQ(read_bytes("kept"), "old\r\n");
    EXPECT_EQ(bells(), 1); // the question's bell only

    write_bytes("old", "old\r\n");
    const auto before = snapshot();
    keys("old\ry\x1b");
    kalotxt::write_file(0);
    EXPECT_EQ(snapshot(), before); // no temporary file left either
    EXPECT_EQ(keyline(), expected_keyline());
}

struct BadName {
    const char* what;
    std::string name;
    int bells;
};

// Names that cannot be written: a bell, nothing written, nothing removed, and
// the viewer's own file unchanged.
TEST_F(DiskWrite, NamesThatCannotBeWritten) {
    fs::create_directory("folder");
    const BadName cases[] = {
        {"an empty name", "", 1},
        {"a folder (which cannot be opened to read, so no question)", "folder", 1},
        {"a path in a missing folder", "missing/out.txt", 1},
        {"a name ending in a slash", "out.txt/", 1},
    };
    for (const BadName& c : cases) {
        SCOPED_TRACE(c.what);
        screen(80, 25);
        load_lines({"one", "", "  three\xb0", "four"});
        kalotxt::file_r = 0;
        keys(c.name + "\r");
        kalotxt::write_file(0);
        EXPECT_EQ(bells(), c.bells);
        EXPECT_EQ(keyline(), expected_keyline());
        EXPECT_FALSE(con::kbhit());
        EXPECT_EQ(kalotxt::file_r, 0);
        EXPECT_TRUE(fs::is_directory("folder"));
        EXPECT_FALSE(fs::exists("missing"));
        EXPECT_FALSE(fs::exists("out.txt"));
    }
}

// A file that cannot be changed (immutable, which stops root too) stays as it
// was.
TEST_F(DiskWrite, AnImmutableFile) {
    write_bytes("locked", "keep\n");
    if (std::system("chattr +i locked 2>/dev/null") != 0) GTEST_SKIP() << "chattr +i is not available here";
    keys("locked\ry");
    kalotxt::write_file(0);
    std::system("chattr -i locked");
    EXPECT_EQ(bells(), 2);
    EXPECT_EQ(read_bytes("locked"), "keep\n");
}

// A device that takes nothing (a node of the same device as /dev/full, so
// that a fault here cannot take the system's own away): the bell, and the
// node is not removed.
TEST_F(DiskWrite, AFullDeviceIsNeverRemoved) {
    ASSERT_EQ(mknod("full", S_IFCHR | 0666, makedev(1, 7)), 0);
    for (std::string_view answer : {"y"sv, "a"sv}) {
        keys("full\r");
        keys(answer);
        const int before = bells();
        kalotxt::write_file(0);
        EXPECT_EQ(bells() - before, 2);
        EXPECT_TRUE(fs::is_character_file("full"));
    }
}

// A FIFO that nobody reads: the question is asked, then writing fails at
// once with the bell instead of waiting for a reader, and the FIFO stays.
TEST_F(DiskWrite, AFifoWithoutAReaderDoesNotHold) {
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    keys("pipe\ry");
    kalotxt::write_file(0);
    EXPECT_EQ(bells(), 2);
    EXPECT_EQ(keyline(), expected_keyline());
    EXPECT_EQ(fs::status("pipe").type(), fs::file_type::fifo);
}

// Runs write_file in a child whose files may grow to at most `limit` bytes,
// so that writing a large text fails on a regular file. Returns the number of
// bells the child heard.
int write_with_file_limit(const std::string& keys_typed, rlim_t limit) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        con::push_keys(keys_typed);
        kalotxt::write_file(0);
        _exit(con::bell_count());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of things to write to: a file with its own permissions, a link to
// a file in a subfolder, a link to nothing.
void make_targets() {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    write_bytes("old.txt", "old\r\n");
    fs::permissions("old.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_directory("sub");
    write_bytes("sub/target.txt", "theirs\r\n");
    fs::create_symlink("sub/target.txt", "link.txt");
    fs::create_symlink("sub/none.txt", "dangling.txt");
}

struct Target {
    const char* what;
    std::string name;
    std::string answer; // to the Rewrite question, empty when none is asked
};

const Target targets[] = {
    {"a new file", "new.txt", ""},
    {"a replaced file", "old.txt", "y"},
    {"an appended file", "old.txt", "a"},
    {"a link to a file, replaced", "link.txt", "y"},
    {"a link to a file, appended", "link.txt", "a"},
    {"a link to nothing", "dangling.txt", "y"},
};

// A write that fails part way (a file size limit) or that Esc stops leaves
// every file as it was: a new file is removed, a replaced one keeps its old
// content, an appended one is cut back, a link stays a link to what it
// showed, and no temporary file is left over.
TEST_F(DiskWrite, AFailedOrStoppedWriteKeepsWhatWasThere) {
    for (const Target& t : targets) {
        for (bool esc : {false, true}) {
            SCOPED_TRACE(std::string(t.what) + (esc ? ", Esc" : ", a file size limit"));
            screen(80, 25);
            make_targets();
            const auto before = snapshot();
            const int question = t.answer.empty() ? 0 : 1;
            if (esc) {
                keys(t.name + "\r" + t.answer + "\x1b");
                kalotxt::write_file(0);
                EXPECT_EQ(bells(), question);
                EXPECT_FALSE(con::kbhit());
            } else {
                load_lines(std::vector<std::string>(2000, std::string(100, 'x')));
                EXPECT_EQ(write_with_file_limit(t.name + "\r" + t.answer, 4096), question + 1);
            }
            EXPECT_EQ(snapshot(), before);
        }
    }
}

// Writing that succeeds: a replaced file keeps its permissions, a link stays
// a link and shows the new content, a link to nothing gets its file.
TEST_F(DiskWrite, ReplacingKeepsPermissionsAndLinks) {
    for (const Target& t : targets) {
        SCOPED_TRACE(t.what);
        screen(80, 25);
        load_lines({"one", "", "  three\xb0", "four"});
        make_targets();
        struct stat old_st;
        lstat("old.txt", &old_st);
        keys(t.name + "\r" + t.answer);
        kalotxt::write_file(0);
        EXPECT_EQ(bells(), t.answer.empty() ? 0 : 1);
        if (t.name == "new.txt") {
            EXPECT_EQ(read_bytes("new.txt"), whole);
        }
        if (t.name == "old.txt") {
            EXPECT_EQ(read_bytes("old.txt"), (t.answer == "a" ? "old\r\n" : "") + whole);
            struct stat st;
            lstat("old.txt", &st);
            EXPECT_EQ(st.st_mode, old_st.st_mode);
        }
        if (t.name == "link.txt") {
            EXPECT_EQ(fs::read_symlink("link.txt"), "sub/target.txt");
            EXPECT_EQ(read_bytes("sub/target.txt"), (t.answer == "a" ? "theirs\r\n" : "") + whole);
        }
        if (t.name == "dangling.txt") {
            EXPECT_EQ(fs::read_symlink("dangling.txt"), "sub/none.txt");
            EXPECT_EQ(read_bytes("sub/none.txt"), whole);
        }
        // Nothing else appeared: no temporary file beside the target.
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(".")) names.insert(e.path().string());
        std::set<std::string> want = {"./old.txt", "./sub", "./sub/target.txt", "./link.txt", "./dangling.txt"};
        if (t.name == "new.txt") want.insert("./new.txt");
        if (t.name == "dangling.txt") want.insert("./sub/none.txt");
        EXPECT_EQ(names, want);
    }
}

// A file that can be written but not read (as a user other than root) still
// gets the question, and 'y' replaces it with its permissions kept.
TEST_F(DiskWrite, AWriteOnlyFileGetsTheQuestion) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::permissions(".", fs::perms::all);
    write_bytes("wo.txt", "old\r\n");
    ASSERT_EQ(chown("wo.txt", nobody->pw_uid, nobody->pw_gid), 0);
    fs::permissions("wo.txt", fs::perms::owner_write);
    const std::string result = coretest::in_child([&] {
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return std::string("setuid failed");
        if (::open("wo.txt", O_RDONLY) >= 0) return std::string("readable");
        keys("wo.txt\ry");
        kalotxt::write_file(0);
        return std::to_string(bells());
    });
    EXPECT_EQ(result, "1");
    EXPECT_EQ(read_bytes("wo.txt"), whole);
    struct stat st;
    ASSERT_EQ(lstat("wo.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0200u);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
}

// Reading standard input, the whole text written to a new or replaced file
// makes it the viewer's file; nothing else does.
TEST_F(DiskWrite, AdoptsTheWrittenFile) {
    struct Step {
        const char* what;
        int func;
        std::string_view keys;
        bool adopted;
    };
    const Step steps[] = {
        {"Esc at the prompt", 0, "a.txt\x1b", false}, {"the block", 1, "b.txt\r", false},
        {"appending", 0, "pre.txt\ra", false},        {"cancelled question", 0, "pre.txt\rn", false},
        {"a new file", 0, "new.txt\r", true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        screen(80, 25);
        load_lines({"one", "", "  three\xb0", "four"});
        kalotxt::file_r = 0;
        kalotxt::filename[0] = 0;
        kalotxt::message = "credit line";
        kalotxt::draw_info_line();
        kalotxt::block_begin = kalotxt::block_end = 0;
        write_bytes("pre.txt", "x\r\n");
        keys(s.keys);
        kalotxt::write_file(s.func);
        EXPECT_EQ(kalotxt::file_r, s.adopted ? 1 : 0);
        if (s.adopted) {
            EXPECT_STREQ(kalotxt::filename, "new.txt"); // the name of the file written
            EXPECT_STREQ(kalotxt::message, "NEW.TXT");
            EXPECT_EQ(con::row_text(1).substr(0, 8), "NEW.TXT ");
            EXPECT_EQ(con::cell_at(1, 1).attr, 0x70);
        } else {
            EXPECT_STREQ(kalotxt::message, "credit line");
            EXPECT_EQ(con::row_text(1).substr(0, 12), "credit line ");
        }
    }
    // A second 'W' changes nothing of this.
    keys("other.txt\r");
    kalotxt::write_file(0);
    EXPECT_STREQ(kalotxt::filename, "new.txt");
    EXPECT_STREQ(kalotxt::message, "NEW.TXT");
    EXPECT_TRUE(fs::exists("other.txt"));
}

TEST_F(DiskWrite, ANamedFileStaysTheViewersFile) {
    keys("copy.txt\r");
    kalotxt::write_file(0);
    EXPECT_STREQ(kalotxt::filename, "text.txt");
    EXPECT_STREQ(kalotxt::message, "TEXT.TXT");
    EXPECT_EQ(read_bytes("copy.txt"), whole);
}

TEST_F(DiskWrite, ALongAdoptedNameIsCutOnTheInfoLine) {
    kalotxt::file_r = 0;
    const std::string name(65, 'n');
    keys(name + "\r");
    kalotxt::write_file(0);
    EXPECT_EQ(kalotxt::filename, name);
    EXPECT_EQ(std::string(kalotxt::message), "\x11\xc4\xc4" + std::string(56, 'N'));
}

} // namespace
