// kalotxt beside its peers, all in one run:
//  - loading the largest text it takes (32000 lines of 2047 bytes with tabs,
//    about 65 MB, in ASCII and in UTF-8), from the start of the program to its
//    first page on a terminal, beside `expand -t 8` (tab expansion alone,
//    nothing stored) and `wc -l` over the same file: within 0.5 x expand; and
//    the viewer's peak memory against 1.25 x the file's size + 16 MB;
//  - bytes written to the terminal for one line down and one page down,
//    beside the pager less on the same text.
// Prints a table; exits non-zero when a measurement could not be made or a
// target is missed.
#include "ptyharness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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

// Runs a command with its output to /dev/null; milliseconds, or -1.
double time_command(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto t = Clock::now();
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    double ms = ms_since(t);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

long vm_hwm_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct ViewerRun {
    double ms = -1;   // start to first page
    long peak_kb = 0; // VmHWM with the first page shown
};

// Starts the viewer on file and waits for its first page (the key line).
std::optional<ViewerRun> time_viewer(const std::string& viewer, const fs::path& file) {
    ptyharness::Options o;
    o.program = viewer;
    o.args = {file.string()};
    o.timeout = 30s;
    auto t = Clock::now();
    ptyharness::PtySession s(o);
    if (!s.wait_for_text(25, "Keys: cursor", 30s)) return std::nullopt;
    ViewerRun r;
    r.ms = ms_since(t);
    r.peak_kb = vm_hwm_kb(s.pid());
    s.send("\x1b");
    s.wait_exit(5s);
    return r;
}

// Mean bytes written for one press of key, over `times` presses.
std::optional<double> bytes_per_key(ptyharness::PtySession& s, const std::string& key, int times) {
    std::size_t total = 0;
    for (int i = 0; i < times; ++i) {
        std::size_t mark = s.output().size();
        s.send(key);
        if (!s.wait_until([&] { return s.output().size() > mark; }, 3s) || !s.wait_quiet(200ms)) return std::nullopt;
        total += s.output().size() - mark;
    }
    return double(total) / times;
}

struct Bytes {
    double line = 0, page = 0;
};

std::optional<Bytes> terminal_bytes(ptyharness::Options o, const std::string& down, const std::string& page,
                                    const std::string& quit) {
    ptyharness::PtySession s(o);
    if (!s.wait_for_text("0001 ", 5s) || !s.wait_quiet(300ms)) return std::nullopt;
    auto l = bytes_per_key(s, down, 20);
    auto p = bytes_per_key(s, page, 10);
    s.send(quit);
    s.wait_exit(2s);
    if (!l || !p) return std::nullopt;
    return Bytes{*l, *p};
}

// 32000 lines of `len` bytes with tabs (the last without LF: 32000 lines that
// all end in LF are one too many).
// With utf8, half the words are UTF-8 of two to four bytes a character, and
// each line is cut at a character's end and filled with blanks, so that the
// whole text is valid UTF-8 and the viewer checks every byte.
void write_text(const fs::path& p, std::size_t len, bool utf8) {
    std::ofstream out(p, std::ios::binary);
    std::string line;
    for (int i = 0; i < 32000; ++i) {
        line.clear();
        char num[16];
        std::snprintf(num, sizeof num, "%05d\t", i);
        line = num;
        static const char* const words[] = {"text", "viewer", "\t", "line", "tab\t", "page", "column", "\t\t"};
        static const char* const utf8_words[] = {"café", "viewer", "\t", "γραμμή", "tab\t", "日本語", "column", "😀\t"};
        for (unsigned k = static_cast<unsigned>(i); line.size() < len; k = k * 1103515245u + 12345u)
            line += std::string((utf8 && (k & 0x100000) ? utf8_words : words)[(k >> 16) % 8]) + " ";
        std::size_t cut = len;
        while (utf8 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
        line.resize(len, ' ');
        out << line;
        if (i < 31999) out << '\n';
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string viewer = argc > 1 ? argv[1] : KALOTXT_BIN;
    std::string expand = find_in_path("expand"), wc = find_in_path("wc"), less = find_in_path("less");
    if (expand.empty() || wc.empty()) {
        std::fprintf(stderr, "expand or wc not found in PATH\n");
        return 1;
    }
    fs::path dir = fs::temp_directory_path() / ("txtview_bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(viewer, dir / "kalotxt"); // its own (absent) setup file
    viewer = (dir / "kalotxt").string();
    int status = 0;

    std::printf("Loading 32000 lines with tabs, start to first page (kalotxt at 80 x 25 in a pty),\n"
                "median of 5 runs, interleaved, page cache warm\n\n");
    std::printf("%-22s %9s %9s %9s %9s %11s %11s %12s\n", "text", "MB", "kalotxt", "expand", "wc -l", "kalo/expand",
                "kalo/wc", "peak MB");
    struct Load {
        const char* name;
        std::size_t len;
        bool utf8;
    };
    for (const Load& t : {Load{"2047-byte lines", 2047, false}, Load{"1200-byte lines", 1200, false},
                          Load{"2047-byte UTF-8 lines", 2047, true}}) {
        const std::size_t len = t.len;
        fs::path text = dir / ("text" + std::to_string(len) + (t.utf8 ? "u8" : "") + ".txt");
        write_text(text, len, t.utf8);
        double mb = double(fs::file_size(text)) / (1024 * 1024);
        time_command({wc, "-l", text.string()}); // warm the page cache
        std::vector<double> k, e, w;
        long peak = 0;
        for (int i = 0; i < 5; ++i) {
            auto r = time_viewer(viewer, text);
            double te = time_command({expand, "-t", "8", text.string()});
            double tw = time_command({wc, "-l", text.string()});
            if (!r || te < 0 || tw < 0) {
                std::fprintf(stderr, "a run failed\n");
                fs::remove_all(dir);
                return 1;
            }
            k.push_back(r->ms);
            e.push_back(te);
            w.push_back(tw);
            peak = std::max(peak, r->peak_kb);
        }
        double peak_mb = double(peak) / 1024;
        double bound = 1.25 * mb + 16;
        std::printf("%-22s %9.1f %8.1fms %8.1fms %8.1fms %11.2f %11.2f %6.1f (<=%.0f)\n", t.name, mb, median(k),
                    median(e), median(w), median(k) / median(e), median(k) / median(w), peak_mb, bound);
        if (len == 2047 && (median(k) > 0.5 * median(e) || peak_mb > bound)) status = 1;
    }

    // Bytes to the terminal on a 1000-line prose text.
    fs::path prose = dir / "prose.txt";
    {
        static const char* const words[] = {"the",  "viewer", "draws",    "a",      "page", "of",
                                            "text", "on",     "terminal", "screen", "and",  "scrolls",
                                            "one",  "line",   "when",     "asked",  "by"};
        std::ofstream out(prose);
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
    ptyharness::Options ko;
    ko.program = viewer;
    ko.args = {prose.string()};
    ko.env = {{"COLORTERM", "truecolor"}};
    auto ours = terminal_bytes(ko, "\x1b[B", "\x1b[6~", "\x1b");
    std::optional<Bytes> theirs;
    if (!less.empty()) {
        ptyharness::Options lo;
        lo.program = less;
        lo.args = {prose.string()};
        lo.env = {
            {"LESS", std::nullopt}, {"LESSOPEN", std::nullopt}, {"LESSCLOSE", std::nullopt}, {"LESSHISTFILE", "-"}};
        theirs = terminal_bytes(lo, "j", " ", "q");
    }
    fs::remove_all(dir);
    if (!ours) {
        std::fprintf(stderr, "kalotxt: no byte figures\n");
        return 1;
    }
    std::printf("\nBytes written to an 80 x 25 terminal, 1000-line text (kalotxt with 24-bit colours)\n\n");
    std::printf("%-24s %10s %10s %8s\n", "action", "kalotxt", "less", "ratio");
    auto row = [&](const char* what, double a, double l) {
        std::printf("%-24s %10.1f %10.1f %8.2f\n", what, a, l, l > 0 ? a / l : 0.0);
    };
    row("one line down", ours->line, theirs ? theirs->line : 0);
    row("one page down", ours->page, theirs ? theirs->page : 0);
    std::printf("\nkalotxt also redraws the position field of its info line on every move.\n");
    if (status != 0) std::printf("\nTARGET MISSED: loading slower than 0.5 x expand, or peak memory above the bound\n");
    return status;
}
