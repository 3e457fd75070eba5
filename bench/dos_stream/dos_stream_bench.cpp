// Reading the largest text the viewer loads (32000 lines of about 2047 bytes,
// CR LF line ends, tabs, 65 MB) through a dos:: text-mode stream, beside the
// peer tool `expand -t 8` (which reads it, expands tabs and writes it to
// /dev/null) on the same file in one run.
//
// stream_getc:     byte by byte with getc, as a simple loader reads;
// stream_getc_tab: the same, with tabs expanded into a line buffer;
// stream_bulk:     line by line through buffered()/consume() and memchr.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "dos.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The generated test file and its scratch folder. The destructor runs when the function-local
// static below is destroyed at exit, so the folder goes away after all benchmarks have finished.
struct Text {
    fs::path dir;
    fs::path file;
    std::size_t bytes = 0;
    ~Text() {
        std::error_code ec;
        // This uses the error_code overload, so a failed removal does not throw during static
        // destruction.
        fs::remove_all(dir, ec);
    }
};

const Text& text() {
    // The file is built once, on the first call. Each benchmark calls text() before its timed
    // loop, so generating the file is never part of a measurement.
    static Text t = [] {
        Text r;
        std::string tmpl = (fs::temp_directory_path() / "kalostream.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place inside tmpl's buffer. Without a scratch folder
        // there is nothing to measure.
        if (!::mkdtemp(tmpl.data())) std::abort();
        r.dir = tmpl;
        r.file = r.dir / "big.txt";
        std::string line;
        std::FILE* f = std::fopen(r.file.c_str(), "wb");
        unsigned seed = 12345;
        for (int i = 0; i < 32000; ++i) {
            line.clear();
            while (line.size() < 2040) {
                seed = seed * 1103515245u + 12345u;
                // k runs from 0 to 63. A value of 0 gives a tab (1 in 64), 1 to 9 give a space,
                // and 10 to 63 give the letter 'a' + k % 26.
                unsigned k = (seed >> 16) % 64;
                line += k == 0 ? '\t' : k < 10 ? ' ' : static_cast<char>('a' + k % 26);
            }
            line += "\r\n";
            std::fwrite(line.data(), 1, line.size(), f);
            r.bytes += line.size();
        }
        std::fclose(f);
        return r;
    }();
    return t;
}

void bytes_processed(benchmark::State& state) {
    // This reports throughput as iterations times file size. For example, 10 iterations give
    // 653,440,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text().bytes));
}

void BM_expand(benchmark::State& state) {
    const Text& t = text();
    for (auto _ : state) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Sending expand's output to /dev/null means the run costs reading and expanding only, not
        // writing to a terminal or file.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        char prog[] = "expand", opt[] = "-t", eight[] = "8";
        std::string file = t.file.string();
        char* argv[] = {prog, opt, eight, file.data(), nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, prog, &fa, nullptr, argv, environ) != 0) {
            state.SkipWithError("expand not found");
            break;
        }
        int st;
        // Waiting for the child puts the whole run of expand inside the iteration. Its exit status
        // is not checked.
        waitpid(pid, &st, 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    bytes_processed(state);
}

void BM_stream_getc(benchmark::State& state) {
    const Text& t = text();
    for (auto _ : state) {
        dos::Stream* s = dos::fopen(t.file.c_str(), "rt");
        long lines = 0;
        for (int c; (c = dos::getc(s)) != EOF;) lines += c == '\n';
        dos::fclose(s);
        benchmark::DoNotOptimize(lines);
    }
    bytes_processed(state);
}

void BM_stream_getc_tab(benchmark::State& state) {
    const Text& t = text();
    // The output buffer is 2048 bytes. Masking the index with & 2047 keeps every write inside it,
    // even if a line expands past 2048 columns.
    static char out[2048];
    for (auto _ : state) {
        dos::Stream* s = dos::fopen(t.file.c_str(), "rt");
        std::size_t n = 0, total = 0;
        for (int c; (c = dos::getc(s)) != EOF;) {
            if (c == '\n') {
                // total adds up the expanded width of each line as it completes at LF.
                total += n;
                n = 0;
            } else if (c == '\t') {
                // A tab pads to the next multiple of 8. At n = 5 it writes positions 5, 6 and 7.
                // At n = 8 the do-while still writes a full 8 spaces, up to 16.
                do out[n++ & 2047] = ' ';
                while (n % 8 != 0);
            } else {
                out[n++ & 2047] = static_cast<char>(c);
            }
        }
        dos::fclose(s);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(out);
    }
    bytes_processed(state);
}

void BM_stream_bulk(benchmark::State& state) {
    const Text& t = text();
    for (auto _ : state) {
        dos::Stream* s = dos::fopen(t.file.c_str(), "rt");
        long lines = 0;
        for (;;) {
            auto b = dos::buffered(s);
            // An empty buffered view ends the loop and is taken as end of file.
            if (b.empty()) break;
            const void* lf = std::memchr(b.data(), '\n', b.size());
            // The take runs through the LF when one is in view, otherwise it is the whole view.
            // For example, an LF at offset 2041 gives a take of 2042.
            std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - b.data()) + 1 : b.size();
            lines += lf != nullptr;
            dos::consume(s, take);
        }
        dos::fclose(s);
        benchmark::DoNotOptimize(lines);
    }
    bytes_processed(state);
}

// Real time is used because expand runs in a child process, whose work the benchmark thread's CPU
// time would not show.
BENCHMARK(BM_expand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_stream_getc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_stream_getc_tab)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_stream_bulk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
