// Bytes written to the terminal for one line down and one page down: our
// console (contest's viewer-like scroll scene, and kalotxt itself) beside the
// pager less, each in the pty harness at 80 x 25 on the same 1000-line text.
// Prints a table; exits non-zero when a measurement could not be made.
#include "ptyharness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Figures {
    double line = 0, page = 0;  // mean bytes per action
    bool scroll_region = false; // a line down set a scroll region
};

std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= p.size();) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        fs::path candidate = fs::path(p.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Sends `key` `times` times, each once the screen has settled, and returns the
// mean number of bytes the program wrote for one press.
std::optional<double> measure(ptyharness::PtySession& s, const std::string& key, int times, std::string* all) {
    std::size_t total = 0;
    for (int i = 0; i < times; ++i) {
        std::size_t mark = s.output().size();
        s.send(key);
        if (!s.wait_until([&] { return s.output().size() > mark; }, 3s) || !s.wait_quiet(200ms)) return std::nullopt;
        total += s.output().size() - mark;
        if (all) *all += s.output().substr(mark);
    }
    return double(total) / times;
}

// The keys of a program: one line down, one page down, and leaving.
struct Keys {
    std::string line = "j", page = " ", quit = "q";
};

std::optional<Figures> run(ptyharness::Options o, const std::string& first_line, const Keys& keys = {}) {
    ptyharness::PtySession s(o);
    if (!s.wait_for_text(first_line, 5s) || !s.wait_quiet(300ms)) {
        std::fprintf(stderr, "%s did not show the text:\n%s", o.program.c_str(), s.dump().c_str());
        return std::nullopt;
    }
    Figures f;
    std::string lines;
    auto line = measure(s, keys.line, 20, &lines);
    auto page = measure(s, keys.page, 10, nullptr);
    if (!line || !page) {
        std::fprintf(stderr, "%s stopped answering:\n%s", o.program.c_str(), s.dump().c_str());
        return std::nullopt;
    }
    f.line = *line;
    f.page = *page;
    f.scroll_region = lines.find("\x1b[2;24r") != std::string::npos;
    s.send(keys.quit);
    s.wait_exit(2s);
    return f;
}

} // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("terminal_bytes." + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path text = dir / "text.txt";
    {
        // Prose-like lines of 10 to 78 characters, different from page to
        // page (a console that writes only changed cells gains nothing from
        // repeated lines).
        static const char* const words[] = {
            "the", "viewer", "draws", "a",     "page", "of",  "text", "on",   "terminal", "screen", "and",    "scrolls",
            "one", "line",   "when",  "asked", "by",   "key", "file", "with", "colours",  "blink",  "cursor", "row"};
        std::ofstream out(text);
        unsigned seed = 12345;
        auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (int i = 1; i <= 1000; ++i) {
            char num[8];
            std::snprintf(num, sizeof num, "%04d", i);
            std::string line = num;
            std::size_t len = 10 + next() % 69;
            while (line.size() < len) line += std::string(" ") + words[next() % std::size(words)];
            out << line.substr(0, len) << "\n";
        }
    }

    ptyharness::Options con;
    con.program = CONTEST_PATH;
    con.args = {"scroll", text.string()};
    con.env = {{"COLORTERM", "truecolor"}};
    auto ours = run(con, "0001 ");
    con.env = {{"COLORTERM", std::nullopt}}; // the same on a 256-colour terminal
    auto ours256 = run(con, "0001 ");

    // kalotxt on the same text, a copy in the scratch folder so that no setup
    // file of the build's changes its colours: Down, PgDn, Esc.
    fs::copy_file(KALOTXT_PATH, dir / "kalotxt");
    ptyharness::Options viewer;
    viewer.program = (dir / "kalotxt").string();
    viewer.args = {text.string()};
    viewer.env = {{"COLORTERM", "truecolor"}};
    auto kalotxt = run(viewer, "0001 ", {"\x1b[B", "\x1b[6~", "\x1b"});

    ptyharness::Options less;
    less.program = find_in_path("less");
    less.args = {text.string()};
    less.env = {{"LESS", std::nullopt}, {"LESSOPEN", std::nullopt}, {"LESSCLOSE", std::nullopt}, {"LESSHISTFILE", "-"}};
    std::optional<Figures> theirs;
    if (less.program.empty())
        std::fprintf(stderr, "less not found in PATH\n");
    else
        theirs = run(less, "0001 ");
    fs::remove_all(dir);
    if (!ours || !ours256 || !kalotxt || !theirs) return 1;

    std::printf("Bytes written to an 80 x 25 terminal (TERM=xterm-256color), same 1000-line text\n\n");
    std::printf("%-22s %14s %12s %14s %8s %8s %8s\n", "action", "console 24-bit", "console 256", "kalotxt 24-bit",
                "less", "ratio", "kalotxt");
    auto row = [&](const char* what, double a, double b, double k, double l) {
        std::printf("%-22s %14.1f %12.1f %14.1f %8.1f %8.2f %8.2f\n", what, a, b, k, l, a / l, k / l);
    };
    row("one line down", ours->line, ours256->line, kalotxt->line, theirs->line);
    row("one page down", ours->page, ours256->page, kalotxt->page, theirs->page);
    std::printf("\nratio: console (24-bit colours) / less, and kalotxt / less. Keys: j and\n"
                "Space (contest, less), Down and PgDn (kalotxt). Both consoles also redraw\n"
                "the info line's position field on every move; less writes no colours at all.\n"
                "One line down %s a scroll region (ESC[2;24r, kept set from one scroll to\n"
                "the next) and the new row.\n",
                ours->scroll_region && ours256->scroll_region && kalotxt->scroll_region ? "uses" : "does NOT use");
    return 0;
}
