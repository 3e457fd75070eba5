// The setup file beside the program: 148 bytes, read as far as the file
// reaches, written whole, and a write that cannot happen rings the bell. The
// user's configuration folder takes the file when the program's cannot.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>

#include "core_fixture.h"

using namespace coretest;
using namespace kalotxt;

namespace {

constexpr int16_t builtin_colors[6] = {7, 0, 15, 0, 7, 0};

class SetupFile : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_viewer(80, 25);
        builtin();
        std::snprintf(prg_name, sizeof prg_name, "%s", (dir / "kalotxt").c_str());
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        if (const char* h = std::getenv("HOME")) home = h;
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        if (home) setenv("HOME", home->c_str(), 1);
    }
    // The settings as built in, with junk behind both texts' terminators.
    static void builtin() {
        std::memset(edit_cmd, '?', setting_size);
        std::memset(port, '!', setting_size);
        std::strcpy(edit_cmd, "edit @");
        std::strcpy(port, "prn");
        std::memcpy(col, builtin_colors, sizeof col);
    }
    fs::path cfg() const { return dir / "kalotxt.CFG"; }

    static std::string memory_image() {
        std::string s(edit_cmd, setting_size);
        s.append(port, setting_size);
        for (int16_t c : col) {
            s += static_cast<char>(static_cast<uint16_t>(c) & 0xFF);
            s += static_cast<char>(static_cast<uint16_t>(c) >> 8);
        }
        return s;
    }

    TempDir dir;
    std::optional<std::string> home;
};

TEST_F(SetupFile, NoFileKeepsTheBuiltInSettings) {
    read_setup();
    EXPECT_STREQ(edit_cmd, "edit @");
    EXPECT_STREQ(port, "prn");
    EXPECT_EQ(std::vector<int16_t>(col, col + 6), std::vector<int16_t>(builtin_colors, builtin_colors + 6));
}

// Every length of file replaces exactly the bytes it holds, in file order;
// bytes after the 148th are not read.
TEST_F(SetupFile, FilesOfEveryLength) {
    const std::string full = setup_image("vi @", "lpt1", {13, 14, 1, 2, 3, 4}) + "trailing bytes";
    for (size_t n : {size_t{0}, size_t{1}, size_t{67}, size_t{68}, size_t{100}, size_t{136}, size_t{137}, size_t{147},
                     size_t{148}, full.size()}) {
        SCOPED_TRACE("file of " + std::to_string(n) + " bytes");
        builtin();
        std::string before = memory_image();
        write_bytes(cfg(), full.substr(0, n));
        read_setup();
        std::string want = full.substr(0, std::min<size_t>(n, 148)) + before.substr(std::min<size_t>(n, 148));
        EXPECT_EQ(memory_image(), want);
    }
    // The 100-byte file of the description: all of the editor command and
    // the port's first 32 bytes; the port is "lpt1" then the built-in bytes.
    write_bytes(cfg(), full.substr(0, 100));
    builtin();
    read_setup();
    EXPECT_STREQ(edit_cmd, "vi @");
    EXPECT_EQ(std::string(port, 32), std::string("lpt1") + std::string(28, '\0'));
    EXPECT_EQ(col[0], 7);
}

TEST_F(SetupFile, WriteLayoutAndRoundTrip) {
    std::strcpy(edit_cmd, "joe @");
    std::strcpy(port, "/tmp/printer out");
    const int16_t mine[6] = {13, 10, 26, -1, 0x100, 5}; // LF, Ctrl-Z, negative: no translation
    std::memcpy(col, mine, sizeof col);
    std::string memory = memory_image();
    write_setup();
    std::string file = read_bytes(cfg());
    ASSERT_EQ(file.size(), 148u);
    EXPECT_EQ(file, memory); // the whole arrays, junk after the texts included
    EXPECT_EQ(file.substr(136, 4), std::string("\x0d\x00\x0a\x00", 4));
    builtin();
    read_setup();
    EXPECT_EQ(memory_image(), memory);
}

// A field with no zero byte in the file still ends within the array.
TEST_F(SetupFile, TextWithoutZeroByteStaysInItsArray) {
    write_bytes(cfg(), setup_image(std::string(68, 'E'), std::string(68, 'P'), {300, -5, 99, 8, 200, -1}));
    read_setup();
    EXPECT_EQ(std::strlen(edit_cmd), 68u);
    EXPECT_EQ(std::strlen(port), 68u);
    EXPECT_EQ(col[0], 300); // out of range values stay as loaded
    EXPECT_EQ(col[1], -5);
    // They are drawn without harm; the text fields write back unchanged.
    load_text(dir, "\xB1high\n\xB2"
                   "blink\nplain\n");
    disp_page(0, 0);
    restore_keyline();
    draw_info_line();
    std::string before = memory_image();
    write_setup();
    EXPECT_EQ(read_bytes(cfg()), before);
}

// The name: the program's directory and base name with ".CFG"; a copy under
// another name has its own file.
TEST_F(SetupFile, NamedAfterTheProgram) {
    std::snprintf(prg_name, sizeof prg_name, "%s", (dir / "viewer.bin").c_str());
    std::strcpy(edit_cmd, "mine");
    write_setup();
    EXPECT_TRUE(fs::exists(dir / "viewer.CFG"));
    EXPECT_FALSE(fs::exists(cfg()));
    std::snprintf(prg_name, sizeof prg_name, "%s", (dir / "kalotxt").c_str());
    read_setup();
    EXPECT_STREQ(edit_cmd, "mine"); // no file of that name: unchanged
}

// A file that cannot be created or written in either place: one bell, the
// settings in memory unchanged, an existing file untouched.
TEST_F(SetupFile, WriteFailureRingsOnce) {
    setenv("XDG_CONFIG_HOME", "/dev/null", 1); // a file: no folder can be made there
    fs::create_directory(cfg());               // a directory where the file should be
    std::strcpy(edit_cmd, "kept");
    int before = con::bell_count();
    write_setup();
    EXPECT_EQ(con::bell_count() - before, 1);
    EXPECT_TRUE(fs::is_directory(cfg()));
    EXPECT_STREQ(edit_cmd, "kept");
    fs::remove(cfg());

    fs::create_symlink("/dev/full", cfg()); // created, but no byte fits
    before = con::bell_count();
    write_setup();
    EXPECT_EQ(con::bell_count() - before, 1);
}

// F10 that cannot write every byte (a file size limit) leaves the setup file
// that was there as it was, and no new file where there was none; one that
// can keeps the file's permissions, and a link to the file stays a link.
TEST_F(SetupFile, F10KeepsTheOldFileUnlessTheNewOneIsComplete) {
    auto limited_write = [] {
        return in_child([] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{100, 100};
            setrlimit(RLIMIT_FSIZE, &r);
            const int before = con::bell_count();
            write_setup();
            return std::to_string(con::bell_count() - before);
        });
    };
    setenv("XDG_CONFIG_HOME", "/dev/null", 1); // no second place for the file
    const std::string old = setup_image("vi @", "lpt1", {1, 2, 3, 4, 5, 6});
    write_bytes(cfg(), old);
    fs::permissions(cfg(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(limited_write(), "1");
    EXPECT_EQ(read_bytes(cfg()), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "a temporary file was left";

    write_setup();
    EXPECT_EQ(read_bytes(cfg()), memory_image());
    EXPECT_EQ(fs::status(cfg()).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    fs::remove(cfg());
    EXPECT_EQ(limited_write(), "1");
    EXPECT_FALSE(fs::exists(cfg()));

    fs::create_directory(dir / "real");
    write_bytes(dir / "real" / "setup", old);
    fs::create_symlink("real/setup", cfg());
    write_setup();
    EXPECT_EQ(fs::read_symlink(cfg()), "real/setup");
    EXPECT_EQ(read_bytes(dir / "real" / "setup"), memory_image());
}

// Where F10 writes and where the next start reads, for each state of the two
// places. The program's own place is made unusable by a directory of the
// file's name (which stops root too).
TEST_F(SetupFile, TheUsersConfigFolderWhenTheProgramsCannotHoldTheFile) {
    struct Case {
        const char* what;
        bool beside_usable;
        std::optional<std::string> xdg, home; // the variables; nullopt: unset
        std::optional<fs::path> written;      // where F10 leaves the file; nullopt: bell
    } const cases[] = {
        {"beside the program when it can be written", true, "/xdg", "/home", "kalotxt.CFG"},
        {"XDG_CONFIG_HOME/kalo, the folders made", false, "/xdg", "/home", "xdg/kalo/kalotxt.CFG"},
        {"~/.config/kalo when XDG_CONFIG_HOME is unset", false, std::nullopt, "/home", "home/.config/kalo/kalotxt.CFG"},
        {"a relative XDG_CONFIG_HOME is ignored", false, "rel", "/home", "home/.config/kalo/kalotxt.CFG"},
        {"XDG_CONFIG_HOME names a file", false, "/file", "/home", std::nullopt},
        {"no configuration folder at all", false, std::nullopt, std::nullopt, std::nullopt},
        {"the kalo folder cannot be made", false, "/ro", "/home", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        std::snprintf(prg_name, sizeof prg_name, "%s", (d / "kalotxt").c_str());
        if (!c.beside_usable) fs::create_directory(d / "kalotxt.CFG");
        write_bytes(d / "file", "x");
        fs::create_directory(d / "home"); // without .config
        fs::create_directory(d / "ro");
        write_bytes(d / "ro" / "kalo", "a file where the folder belongs");
        const auto set = [&](const char* var, const std::optional<std::string>& v) {
            if (!v)
                unsetenv(var);
            else
                setenv(var, (v->front() == '/' ? (d.path().string() + *v) : *v).c_str(), 1);
        };
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);

        builtin();
        std::strcpy(edit_cmd, "mine @");
        col[0] = 13;
        const std::string memory = memory_image();
        const int bells_before = con::bell_count();
        write_setup();
        EXPECT_EQ(con::bell_count() - bells_before, c.written ? 0 : 1);
        if (!c.written) {
            EXPECT_FALSE(fs::exists(d / "xdg" / "kalo")) << "nothing made";
            continue;
        }
        const fs::path file = d / *c.written;
        EXPECT_EQ(read_bytes(file), memory);
        if (file != d / "kalotxt.CFG") {
            EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        }
        // The next start reads it back.
        builtin();
        read_setup();
        EXPECT_EQ(memory_image(), memory);
    }
}

// Both places hold a file: the one beside the program wins; without it, the
// one in the configuration folder is read.
TEST_F(SetupFile, TheFileBesideTheProgramWins) {
    fs::create_directories(dir / "config" / "kalo");
    write_bytes(dir / "config" / "kalo" / "kalotxt.CFG", setup_image("from config @", "lpt2", {1, 2, 3, 4, 5, 6}));
    write_bytes(cfg(), setup_image("from beside @", "lpt1", {6, 5, 4, 3, 2, 1}));
    read_setup();
    EXPECT_STREQ(edit_cmd, "from beside @");
    fs::remove(cfg());
    builtin();
    read_setup();
    EXPECT_STREQ(edit_cmd, "from config @");
    EXPECT_EQ(col[5], 6);
    // A copy under another name looks for its own name there too.
    std::snprintf(prg_name, sizeof prg_name, "%s", (dir / "other").c_str());
    builtin();
    read_setup();
    EXPECT_STREQ(edit_cmd, "edit @");
}

} // namespace
