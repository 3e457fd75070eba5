// Search and writing over the largest text the viewer loads (32000 lines of
// 2047 bytes), measured beside the peer tools on the same file in one run:
// `LC_ALL=C grep -c -F` (and -i) for the search, `cp` for the writing; and
// the case-insensitive search of a UTF-8 text in a UTF-8 view beside
// `LC_ALL=C.UTF-8 grep -c -F -i`.
//
// The pattern stands on the last line and begins with common bytes ("the"),
// so a scan that looks for the pattern's first byte would stop at nearly
// every position. The UTF-8 text's words begin like its patterns ("σοφία"
// for "σοφίας του", "été" for "été brûlant"), so that near misses abound.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console_control.h"
#include "dos.h"
#include "kalotxt.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int lines = 32000;
constexpr int width = 2047;
// Two patterns on the last line: one that begins with the text's commonest
// bytes and nearly matches all over ("the nee..."), and one of rare bytes.
const char* const patterns[2] = {"the needle", "QZJ#42"};
const char* const patterns_caps[2] = {"THE NEEDLE", "qzj#42"};
const char* const pattern = patterns[0];

struct Text {
    fs::path dir;
    fs::path file; // the text, LF line ends
    fs::path copy; // where cp and the viewer write
    std::vector<std::string> store;
};

Text& text() {
    static Text t = [] {
        Text r;
        std::string tmpl = (fs::temp_directory_path() / "kalobench.XXXXXX").string();
        r.dir = mkdtemp(tmpl.data());
        r.file = r.dir / "big.txt";
        r.copy = r.dir / "copy.txt";

        static const char* const words[] = {"the",  "of",    "and",   "to",    "in",    "is",   "that", "for",  "it",
                                            "as",   "with",  "was",   "on",    "be",    "at",   "by",   "this", "had",
                                            "not",  "are",   "but",   "from",  "or",    "have", "an",   "they", "which",
                                            "one",  "you",   "were",  "there", "theme", "then", "thee", "need", "needs",
                                            "nee",  "eel",   "needy", "steel", "three", "tee",  "teen", "The",  "THE",
                                            "Neat", "tHere", "theta", "{",     "}",     "x=1;", "-",    "\xb0", "\xdb"};
        std::mt19937 rng(2047);
        FILE* f = std::fopen(r.file.c_str(), "wb");
        for (int i = 0; i < lines; ++i) {
            std::string l;
            while (l.size() < width) {
                l += words[rng() % std::size(words)];
                l += ' ';
            }
            l.resize(width);
            if (i == lines - 1) {
                l.replace(width - 40, std::strlen(patterns[0]), patterns[0]);
                l.replace(width - 20, std::strlen(patterns[1]), patterns[1]);
            }
            std::fwrite(l.data(), 1, l.size(), f);
            std::fputc('\n', f);
            r.store.push_back(std::move(l));
        }
        std::fclose(f);

        con::use_headless(80, 25);
        con::gettextinfo(&kalotxt::txt_info);
        const int keep = dup(1);
        dos::freopen("con", "wt", dos::std_out);
        dos::setbuf(dos::std_out, nullptr);
        dup2(keep, 1);
        for (int i = 0; i < lines; ++i) kalotxt::setptr(i, r.store[i].data());
        kalotxt::tot_lines = lines - 1;
        static char empty[] = "";
        for (int i = lines; i < lines + 23; ++i) kalotxt::setptr(i, empty);
        return r;
    }();
    return t;
}

// The UTF-8 text: Greek, French, Japanese and English words, each line cut
// at a character's end and filled with blanks; its patterns on the last line.
const char* const utf8_patterns[3] = {"σοφίας του", "été brûlant", "needles of sky"};
const char* const utf8_patterns_caps[3] = {"ΣΟΦΊΑΣ ΤΟΥ", "ÉTÉ BRÛLANT", "NEEDLES OF SKY"};

Text& utf8_text() {
    static Text t = [] {
        Text r;
        r.dir = text().dir; // the same folder, removed once
        r.file = r.dir / "big-utf8.txt";
        r.copy = text().copy;
        static const char* const words[] = {"σοφία", "σοφός",  "του",    "τον",     "Σοφία",  "και",  "λόγος", "été",
                                            "Été",   "ÉTÉ",    "brûlé",  "brûle",   "déjà",   "café", "naïve", "日本語",
                                            "東京",  "の",     "needle", "needs",   "of",     "sky",  "skies", "the",
                                            "and",   "Straße", "über",   "STRASSE", "kelvin", "😀"};
        std::mt19937 rng(2047);
        FILE* f = std::fopen(r.file.c_str(), "wb");
        std::string end;
        for (const char* p : utf8_patterns) end += std::string(" ") + p;
        for (int i = 0; i < lines; ++i) {
            std::string l;
            const std::size_t room = i == lines - 1 ? width - end.size() : width;
            while (l.size() < room) {
                l += words[rng() % std::size(words)];
                l += ' ';
            }
            std::size_t cut = room;
            while ((static_cast<unsigned char>(l[cut]) & 0xC0) == 0x80) --cut;
            l.resize(cut);
            l.resize(room, ' ');
            if (i == lines - 1) l += end;
            std::fwrite(l.data(), 1, l.size(), f);
            std::fputc('\n', f);
            r.store.push_back(std::move(l));
        }
        std::fclose(f);
        return r;
    }();
    return t;
}

// Puts a text into the viewer's line store and chooses the view for it.
void use(Text& t, bool utf8) {
    for (int i = 0; i < lines; ++i) kalotxt::setptr(i, t.store[i].data());
    kalotxt::set_utf8_view(utf8);
}

// Runs a program (looked up along PATH) with its output thrown away.
void run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    int status;
    waitpid(pid, &status, 0);
}

// 'C' or 'F', the pattern typed and Enter, the search, the page drawn.
void find_and_show(benchmark::State& state, int type, const char* typed, bool utf8 = false) {
    use(utf8 ? utf8_text() : text(), utf8);
    for (auto _ : state) {
        con::push_keys(std::string(typed) + "\r");
        const int found = kalotxt::find(type, 0);
        kalotxt::disp_page(0, found);
        con::flush();
        if (found != lines - 1) state.SkipWithError("the search missed the last line");
    }
}

// The argument picks the pattern.
void BM_find_case_sensitive(benchmark::State& state) { find_and_show(state, 1, patterns[state.range(0)]); }
void BM_find_folded(benchmark::State& state) { find_and_show(state, 2, patterns_caps[state.range(0)]); }

void BM_find_folded_utf8(benchmark::State& state) { find_and_show(state, 2, utf8_patterns_caps[state.range(0)], true); }

void BM_grep_F_i_utf8(benchmark::State& state) {
    setenv("LC_ALL", "C.UTF-8", 1);
    for (auto _ : state) run({"grep", "-c", "-F", "-i", "-e", utf8_patterns_caps[state.range(0)], utf8_text().file});
}

void BM_grep_F(benchmark::State& state) {
    setenv("LC_ALL", "C", 1);
    for (auto _ : state) run({"grep", "-c", "-F", "-e", patterns[state.range(0)], text().file});
}

void BM_grep_F_i(benchmark::State& state) {
    setenv("LC_ALL", "C", 1);
    for (auto _ : state) run({"grep", "-c", "-F", "-i", "-e", patterns_caps[state.range(0)], text().file});
}

// For reference: a line-by-line memmem over the store.
void BM_memmem_lines(benchmark::State& state) {
    use(text(), false);
    const std::size_t n = std::strlen(pattern);
    for (auto _ : state) {
        int found = -1;
        for (int i = 1; i <= kalotxt::tot_lines && found < 0; ++i) {
            const char* s = kalotxt::ptr(i);
            if (memmem(s, std::strlen(s), pattern, n)) found = i;
        }
        benchmark::DoNotOptimize(found);
    }
}

// 'W', the name typed and Enter, the whole text written.
void BM_write_file(benchmark::State& state) {
    use(text(), false);
    const fs::path copy = text().copy;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(copy);
        state.ResumeTiming();
        con::push_keys(copy.string() + "\r");
        kalotxt::write_file(0);
    }
    if (fs::file_size(copy) != static_cast<std::uintmax_t>(lines) * (width + 2))
        state.SkipWithError("the written file has the wrong size");
}

void BM_cp(benchmark::State& state) {
    const fs::path copy = text().copy;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(copy);
        state.ResumeTiming();
        run({"cp", text().file, copy});
    }
}

BENCHMARK(BM_find_case_sensitive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_grep_F)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_folded)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_grep_F_i)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_folded_utf8)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_grep_F_i_utf8)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memmem_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    text();
    utf8_text();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(text().dir, ec);
    return 0;
}
