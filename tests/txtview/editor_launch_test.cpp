// The editor launch on the headless console. A stand-in editor first on PATH
// records the process it runs in and its arguments; the launch runs in a
// child process, which the editor replaces.
#include <sys/wait.h>

#include <sstream>

#include "cmds_fixture.h"

namespace {

using namespace std::string_view_literals;
using cmdtest::CmdsTest;
using cmdtest::read_bytes;
using cmdtest::TempDir;
using cmdtest::write_bytes;

namespace fs = std::filesystem;

class EditorLaunch : public CmdsTest {
protected:
    void SetUp() override {
        CmdsTest::SetUp();
        fs::create_directory(bin);
        for (const char* prog : {"edit", "vi"}) add_editor(bin, prog);
        old_path = std::getenv("PATH");
        setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
        setenv("EDIT_LOG", log.c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path.c_str(), 1); }

    // A stand-in editor that records the process it runs in, its name and
    // its arguments.
    static void add_editor(const fs::path& folder, const std::string& name) {
        static const std::string recorder =
            "#!/bin/sh\n"
            "{ echo \"$$\"; echo \"${0##*/}\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; }"
            " > \"$EDIT_LOG\"\n";
        write_bytes(folder / name, recorder);
        fs::permissions(folder / name, fs::perms::owner_all);
    }

    struct Launch {
        bool replaced = false; // the editor ran in the launching process itself
        std::string program;   // its name
        std::vector<std::string> args;
        int bells = -1; // when edit returned
    };
    // Runs edit() in a child process.
    Launch launch() {
        fs::remove(log);
        const pid_t pid = fork();
        if (pid == 0) {
            kalotxt::edit();
            _exit(100 + con::bell_count());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Launch r;
        if (WIFEXITED(status) && WEXITSTATUS(status) >= 100) r.bells = WEXITSTATUS(status) - 100;
        if (fs::exists(log)) {
            std::istringstream in(read_bytes(log));
            std::string l;
            std::getline(in, l);
            r.replaced = l == std::to_string(pid);
            std::getline(in, r.program);
            while (std::getline(in, l)) r.args.push_back(l);
        }
        return r;
    }
    static void set_template(const std::string& t) {
        std::snprintf(kalotxt::edit_cmd, sizeof kalotxt::edit_cmd, "%s", t.c_str());
    }

    TempDir dir;
    fs::path bin = dir / "bin";
    fs::path log = dir / "log";
    std::string old_path;
};

struct TemplateCase {
    const char* tmpl;
    const char* file;
    std::vector<std::string> args;
};

TEST_F(EditorLaunch, ExpandsTheTemplate) {
    // clang-format off
    const TemplateCase cases[] = {
        {"edit @", "text.txt", {"[text.txt]"}},
        {"edit @", "../dir/Mixed.Case", {"[../dir/Mixed.Case]"}},
        {"edit -x @ @", "a.txt", {"[-x]", "[a.txt]", "[a.txt]"}},
        {"edit", "a.txt", {}},
        {"edit -r", "a.txt", {"[-r]"}},
        {"edit   -a    @  ", "a.txt", {"[-a]", "[a.txt]"}},
        {"   edit @", "a.txt", {"[a.txt]"}},
        {"edit +@+ @", "a.txt", {"[+a.txt+]", "[a.txt]"}},
        {"edit -a\tb @", "a.txt", {"[-a\tb]", "[a.txt]"}}, // a tab is no separator
        {"edit @", "my file.txt", {"[my file.txt]"}},      // a name with blanks stays one word
        {"edit @ @x", "two  blanks", {"[two  blanks]", "[two  blanksx]"}},
        {"vi @", "we@rd", {"[we@rd]"}},                     // the name's own '@' is kept
        // A name the editor would take for an option or a command.
        {"vi @", "+!touch PWNED", {"[./+!touch PWNED]"}},
        {"edit @", "-rf", {"[./-rf]"}},
        {"edit --file=@", "-x", {"[--file=./-x]"}},
        {"edit @", "/abs/-x", {"[/abs/-x]"}},
        {"edit 1 2 3 4 5 6 7 8 9 10 11 12 13 @", "f",
         {"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]", "[9]", "[10]", "[11]", "[12]",
          "[13]", "[f]"}},
    };
    // clang-format on
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.tmpl);
        set_template(c.tmpl);
        std::snprintf(kalotxt::filename, sizeof kalotxt::filename, "%s", c.file);
        const Launch r = launch();
        EXPECT_TRUE(r.replaced);
        EXPECT_EQ(r.args, c.args);
    }
}

TEST_F(EditorLaunch, AProgramThatCannotBeStarted) {
    // A program in the current folder is not found there: PATH only.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    write_bytes("localed", "#!/bin/sh\necho ran > \"$EDIT_LOG\"\n");
    fs::permissions("localed", fs::perms::owner_all);
    const char* const templates[] = {"nosuchprogram @", "localed @", "", "   ", "@"};
    for (const char* t : templates) {
        SCOPED_TRACE(std::string("\"") + t + "\"");
        screen(80, 25);
        std::strcpy(kalotxt::filename, "nosuchfile"); // so that "@" alone names no program
        set_template(t);
        const Launch r = launch();
        EXPECT_FALSE(fs::exists(log));
        EXPECT_EQ(r.bells, 1);
        // In this process: the bell and the key line back.
        kalotxt::edit();
        EXPECT_EQ(bells(), 1);
        EXPECT_EQ(keyline(), expected_keyline());
    }
    fs::current_path(old_cwd);
}

TEST_F(EditorLaunch, NothingWithoutAFile) {
    kalotxt::file_r = 0;
    const Launch r = launch();
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(r.bells, 0);
    kalotxt::edit();
    EXPECT_EQ(bells(), 0);
    EXPECT_EQ(keyline(), std::string(80, ' ')); // nothing drawn
}

// The built-in command whose program is not on PATH: the user's editor
// instead, the file as its last argument. A command set with F9 is used
// exactly as set. Only the stand-ins of each case are on PATH.
TEST_F(EditorLaunch, TheUsersEditorWhenTheBuiltInOneIsMissing) {
    struct Case {
        const char* what;
        const char* tmpl;
        const char* visual; // nullptr: unset
        const char* editor;
        std::vector<std::string> on_path;
        std::string program; // empty: the bell, nothing started
        std::vector<std::string> args;
    } const cases[] = {
        {"$VISUAL first, its words kept",
         "edit @",
         "ved -f",
         "eed",
         {"ved", "eed", "sensible-editor", "vi"},
         "ved",
         {"[-f]", "[my file.txt]"}},
        {"$EDITOR with arguments",
         "edit @",
         nullptr,
         "code  --wait",
         {"code", "sensible-editor", "vi"},
         "code",
         {"[--wait]", "[my file.txt]"}},
        {"$VISUAL not found: $EDITOR", "edit @", "gone", "eed", {"eed", "vi"}, "eed", {"[my file.txt]"}},
        {"empty variables are skipped",
         "edit @",
         "",
         " ",
         {"sensible-editor", "vi"},
         "sensible-editor",
         {"[my file.txt]"}},
        {"no variables: vi", "edit @", nullptr, nullptr, {"vi"}, "vi", {"[my file.txt]"}},
        {"no editor at all: the bell", "edit @", nullptr, "gone", {}, "", {}},
        {"the built-in editor found: no fallback",
         "edit @",
         "ved",
         nullptr,
         {"edit", "ved"},
         "edit",
         {"[my file.txt]"}},
        {"a command set with F9 is used as set", "nano @", "ved", "eed", {"ved", "eed", "vi"}, "", {}},
        {"the built-in command with other blanks is another command", "edit  @", "ved", nullptr, {"ved"}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir only;
        for (const std::string& p : c.on_path) add_editor(only.path(), p);
        setenv("PATH", only.path().c_str(), 1);
        for (auto [var, value] : {std::pair{"VISUAL", c.visual}, {"EDITOR", c.editor}}) {
            if (value)
                setenv(var, value, 1);
            else
                unsetenv(var);
        }
        set_template(c.tmpl);
        std::strcpy(kalotxt::filename, "my file.txt");
        const Launch r = launch();
        EXPECT_EQ(r.program, c.program);
        if (c.program.empty()) {
            EXPECT_EQ(r.bells, 1);
        } else {
            EXPECT_TRUE(r.replaced);
            EXPECT_EQ(r.args, c.args);
        }
    }
    unsetenv("VISUAL");
    unsetenv("EDITOR");
}

} // namespace
