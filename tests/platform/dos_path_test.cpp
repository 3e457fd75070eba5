// Paths: fnsplit and fnmerge on POSIX paths, ASCII-only case changes, and the
// program's own full path.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <string>
#include <unistd.h>

#include "dos.h"
#include "dos_test_support.h"

using namespace dostest;

namespace {

TEST(DosPath, FnsplitTable) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
        int flags;
    };
    using namespace dos;
    const Case cases[] = {
        {"/usr/local/bin/kalotxt", "/usr/local/bin/", "kalotxt", "", DIRECTORY | FILENAME},
        {"/opt/kalo/KALOTXT.EXE", "/opt/kalo/", "KALOTXT", ".EXE", DIRECTORY | FILENAME | EXTENSION},
        {"archive.tar.gz", "", "archive.tar", ".gz", FILENAME | EXTENSION},
        {"dir.d/file", "dir.d/", "file", "", DIRECTORY | FILENAME}, // a dot in the folder is no extension
        {"/home/u/.profile", "/home/u/", ".profile", "", DIRECTORY | FILENAME},
        {".kalotxt.cfg", "", ".kalotxt", ".cfg", FILENAME | EXTENSION},
        {"trailing.", "", "trailing", ".", FILENAME | EXTENSION},
        {"../up", "../", "up", "", DIRECTORY | FILENAME},
        {"..", "", "..", "", FILENAME},
        {".", "", ".", "", FILENAME},
        {"/", "/", "", "", DIRECTORY},
        {"some/dir/", "some/dir/", "", "", DIRECTORY},
        {"", "", "", "", 0},
        {"*.txt", "", "*", ".txt", WILDCARDS | FILENAME | EXTENSION},
        {"/a/b?c", "/a/", "b?c", "", WILDCARDS | DIRECTORY | FILENAME},
        {"//double//slash.c", "//double//", "slash", ".c", DIRECTORY | FILENAME | EXTENSION},
        {"C:\\DOS\\X.EXE", "", "C:\\DOS\\X", ".EXE", FILENAME | EXTENSION}, // a backslash is a byte of a name
    };
    for (const auto& c : cases) {
        char drive[MAXDRIVE] = "?", dir[MAXDIR] = "?", name[MAXFILE] = "?", ext[MAXEXT] = "?";
        int flags = fnsplit(c.path, drive, dir, name, ext);
        EXPECT_EQ(flags, c.flags) << c.path;
        EXPECT_STREQ(drive, "") << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;

        // Joining the parts again gives the path back.
        char back[MAXPATH];
        fnmerge(back, drive, dir, name, ext);
        EXPECT_STREQ(back, c.path) << c.path;
    }
    // Any part may be skipped.
    char name[MAXFILE];
    EXPECT_EQ(fnsplit("/x/y.z", nullptr, nullptr, name, nullptr), DIRECTORY | FILENAME | EXTENSION);
    EXPECT_STREQ(name, "y");
}

TEST(DosPath, FnsplitCutsOverlongPartsToTheirBuffers) {
    std::string longname(dos::MAXFILE + 50, 'n');
    std::string path = "/d/" + longname + ".e";
    char name[dos::MAXFILE], ext[dos::MAXEXT];
    dos::fnsplit(path.c_str(), nullptr, nullptr, name, ext);
    EXPECT_EQ(std::string(name), longname.substr(0, dos::MAXFILE - 1));
    EXPECT_STREQ(ext, ".e");
}

TEST(DosPath, FnmergeTable) {
    struct Case {
        const char* dir;
        const char* name;
        const char* ext;
        const char* expected;
    };
    const Case cases[] = {
        {"/opt/kalo/", "kalotxt", ".CFG", "/opt/kalo/kalotxt.CFG"},
        {"/opt/kalo", "kalotxt", "CFG", "/opt/kalo/kalotxt.CFG"}, // slash and dot added
        {"", "kalotxt", ".CFG", "kalotxt.CFG"},
        {nullptr, "n", nullptr, "n"},
        {"rel/", "", "", "rel/"},
        {"/", ".profile", "", "/.profile"},
    };
    for (const auto& c : cases) {
        char out[dos::MAXPATH];
        dos::fnmerge(out, "C:", c.dir, c.name, c.ext); // a drive means nothing here
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(DosPath, CaseChangesTouchAsciiLettersOnly) {
    // Whatever the locale says about bytes >= 0x80, they stay as they are.
    const char* saved = std::setlocale(LC_ALL, nullptr);
    std::string keep = saved ? saved : "C";
    std::setlocale(LC_ALL, "C.UTF-8");
    struct Case {
        std::string in, upper, lower;
    };
    const Case cases[] = {
        {"kalotxt.exe", "KALOTXT.EXE", "kalotxt.exe"},
        {"MiXeD 123 @[`{", "MIXED 123 @[`{", "mixed 123 @[`{"},
        {"\x84\x94\xe4\xc4\xff\x11\xc4\xc4z", "\x84\x94\xe4\xc4\xff\x11\xc4\xc4Z", "\x84\x94\xe4\xc4\xff\x11\xc4\xc4z"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string u = c.in, l = c.in;
        EXPECT_EQ(dos::strupr(u.data()), u.data());
        EXPECT_EQ(u, c.upper);
        dos::strlwr(l.data());
        EXPECT_EQ(l, c.lower);
    }
    std::setlocale(LC_ALL, keep.c_str());
}

TEST(DosPath, ProgramPath) {
    TempDir dir;
    fs::create_directories(dir.path() / "first");
    fs::create_directories(dir.path() / "second/sub");
    fs::create_directories(dir.path() / "third");
    fs::create_directories(dir.path() / "first/prog"); // a folder is no program
    write_all(dir.file("second/prog"), "not executable");
    write_script(dir.file("third/prog"), "exit 0\n");
    write_script(dir.file("second/sub/tool"), "exit 0\n");
    fs::create_symlink(dir.file("third/prog"), dir.file("third/alias"));
    std::string real = fs::canonical(dir.path()).string(); // /tmp may be a link itself

    int st = in_child([&] {
        if (::chdir(real.c_str()) != 0) return 2;
        ::setenv("PATH", (dir.file("first:") + dir.file("second:") + dir.file("third")).c_str(), 1);
        EXPECT_EQ(dos::program_path("prog"), dir.file("third/prog"));
        // A link keeps its own name: it has a setup file of its own.
        EXPECT_EQ(dos::program_path("alias"), dir.file("third/alias"));
        EXPECT_EQ(dos::program_path("second/sub/tool"), real + "/second/sub/tool");
        EXPECT_EQ(dos::program_path("./second/./sub/tool"), real + "/second/sub/tool");
        EXPECT_EQ(dos::program_path("../x/y"), real + "/../x/y"); // ".." is not resolved
        EXPECT_EQ(dos::program_path("/abs/olute/path"), "/abs/olute/path");

        // An empty PATH entry is the current folder, as for the shell.
        ::setenv("PATH", ("/nonexistent::" + dir.file("third")).c_str(), 1);
        if (::chdir((real + "/second/sub").c_str()) != 0) return 3;
        EXPECT_EQ(dos::program_path("tool"), real + "/second/sub/tool");

        // Nothing to go on: the running executable itself.
        char self[PATH_MAX] = {};
        EXPECT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        EXPECT_EQ(dos::program_path(nullptr), self);
        EXPECT_EQ(dos::program_path(""), self);
        EXPECT_EQ(dos::program_path("not-on-path-anywhere"), self);
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
}

} // namespace
