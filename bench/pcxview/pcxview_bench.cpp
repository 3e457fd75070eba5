// Speed of kalopcx on the sample picture and on a 24-bit 1024 x 768 picture
// that ppmtopcx writes at the start, beside netpbm's pcxtoppm in the same run:
//   Decode/in_process      Pcx::load of the sample (open, decode, palette)
//   Decode/general_24bit   load_general of the 24-bit picture
//   Process/side_by_side   whole runs of kalopcx (headless, to the picture
//   Process/side_by_side_24bit  shown) and of pcxtoppm, interleaved; medians
//   Compress/*, Ctransput  nanoseconds a pixel (ns_per_pixel)
// The kalopcx runs must stay below the pcxtoppm runs (kalopcx_to_pcxtoppm < 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pcx.h"
#include "pcx_general.h"
#include "screen.h"

extern char** environ;

namespace {

using clk = std::chrono::steady_clock;

// Starts a program in a session of its own (no controlling terminal), its
// output to /dev/null; returns its pid or -1.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("KALO_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        env_strings.push_back(v);
    }
    env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp, argv;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &fa, &at, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    return pid;
}

// Other programs share the machine: the fastest of the repetitions is the
// figure least disturbed by them.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void BM_DecodeInProcess(benchmark::State& state) {
    kalopcx::Pcx loader;
    for (auto _ : state) {
        kalopcx::pcx_struct pcx{};
        if (loader.load(SAMPLE_PCX, &pcx) != 0) state.SkipWithError("cannot load the sample");
        benchmark::DoNotOptimize(pcx.image);
        delete[] pcx.image;
    }
}
BENCHMARK(BM_DecodeInProcess)
    ->Name("Decode/in_process")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// A 24-bit 1024 x 768 picture as a photograph gives it (smooth shapes, noise in
// the low bits, few runs), written by ppmtopcx into a folder removed at the
// end; empty when ppmtopcx is missing.
class TruecolourPicture {
public:
    TruecolourPicture() {
        char tmpl[] = "/tmp/kalopcx-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        dir_ = tmpl;
        std::string ppm = dir_ + "/photo.ppm";
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << W << " " << H << "\n255\n";
        std::uint32_t s = 1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                s = s * 1664525u + 1013904223u;
                double v = std::sin(x / 97.0) + std::cos(y / 61.0) + std::sin((x + y) / 153.0);
                int noise = static_cast<int>(s >> 29);
                for (int c : {static_cast<int>(128 + 40 * v), static_cast<int>(120 + 40 * std::sin(v * 2)),
                              (x * 255 / W + y * 255 / H) / 2})
                    out.put(static_cast<char>(std::clamp(c + noise, 0, 255)));
            }
        out.close();
        std::string pcx = dir_ + "/photo.pcx";
        if (std::system(("ppmtopcx -24bit '" + ppm + "' > '" + pcx + "' 2>/dev/null").c_str()) == 0) path_ = pcx;
    }
    ~TruecolourPicture() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    static constexpr int W = 1024, H = 768;
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

const std::string& truecolour_pcx() {
    static TruecolourPicture picture;
    return picture.path();
}

void BM_DecodeGeneral(benchmark::State& state) {
    if (truecolour_pcx().empty()) {
        state.SkipWithError("ppmtopcx did not write the picture (netpbm missing?)");
        return;
    }
    for (auto _ : state) {
        kalopcx::pcx_picture pic{};
        if (kalopcx::load_general(truecolour_pcx().c_str(), &pic) != 0) state.SkipWithError("cannot load the picture");
        benchmark::DoNotOptimize(pic.pixels);
        std::free(pic.pixels);
    }
}
BENCHMARK(BM_DecodeGeneral)
    ->Name("Decode/general_24bit_1024x768")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// Whole processes, side by side: in each iteration a headless kalopcx, a
// pcxtoppm, and a headless kalopcx that also writes its snapshot run one after
// the other, so that the load of the machine falls on all three alike. Each is
// timed from exec to exit. kalopcx loads the picture, switches to mode 13h,
// loads the palette, copies the picture and starts waiting for a key; with no
// terminal to read keys from it then ends at once, so its time is start to
// picture ready plus the exit. The counters are the medians in milliseconds and
// the ratio of kalopcx to pcxtoppm.
void BM_SideBySide(benchmark::State& state, const std::string& (*picture)(), int width, int height) {
    const std::string& pcx = picture();
    if (pcx.empty()) {
        state.SkipWithError("no picture (netpbm missing?)");
        return;
    }
    const std::size_t snapshot_bytes =
        ("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n").size() +
        static_cast<std::size_t>(width) * height * 3;
    char dir[] = "/tmp/kalopcx-bench-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    std::string snap = std::string(dir) + "/shown.ppm";
    std::vector<double> kalopcx, snapshot, pcxtoppm;

    // Runs a program to its end; the time in ms, or a negative value when it
    // did not end as expected.
    auto timed = [](const std::vector<std::string>& args, const std::vector<std::string>& env, int want_status) {
        auto t0 = clk::now();
        pid_t pid = start(args, env);
        int st = 0;
        if (pid < 0 || ::waitpid(pid, &st, 0) < 0) return -1.0;
        double ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
        return WIFEXITED(st) && WEXITSTATUS(st) == want_status ? ms : -1.0;
    };
    for (auto _ : state) {
        // kalopcx ends with 1 ("cannot open the terminal") once it waits for a key.
        double k = timed({KALOPCX_PATH, pcx}, {"KALO_DISPLAY=headless"}, 1);
        double p = timed({"pcxtoppm", pcx}, {}, 0);
        double s = timed({KALOPCX_PATH, pcx}, {"KALO_DISPLAY=headless", "KALO_SNAPSHOT=" + snap}, 1);
        struct stat sb {};
        bool shown = ::stat(snap.c_str(), &sb) == 0 && static_cast<std::size_t>(sb.st_size) == snapshot_bytes;
        ::unlink(snap.c_str());
        if (k < 0 || s < 0 || !shown) {
            state.SkipWithError("kalopcx did not show the picture");
            break;
        }
        if (p < 0) {
            state.SkipWithError("pcxtoppm did not run (netpbm missing?)");
            break;
        }
        kalopcx.push_back(k);
        pcxtoppm.push_back(p);
        snapshot.push_back(s);
    }
    ::rmdir(dir);
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    double k = median(kalopcx), p = median(pcxtoppm);
    state.counters["kalopcx_ms"] = k;
    state.counters["kalopcx_snapshot_ms"] = median(snapshot);
    state.counters["pcxtoppm_ms"] = p;
    state.counters["kalopcx_to_pcxtoppm"] = p > 0 ? k / p : 0;
}
const std::string& sample_pcx() {
    static const std::string path = SAMPLE_PCX;
    return path;
}
BENCHMARK_CAPTURE(BM_SideBySide, sample, sample_pcx, 320, 200)
    ->Name("Process/side_by_side")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SideBySide, truecolour, truecolour_pcx, TruecolourPicture::W, TruecolourPicture::H)
    ->Name("Process/side_by_side_24bit_1024x768")
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

kalopcx::pcx_struct& sample() {
    static kalopcx::pcx_struct pcx = [] {
        kalopcx::pcx_struct p{};
        kalopcx::Pcx loader;
        loader.load(SAMPLE_PCX, &p);
        return p;
    }();
    return pcx;
}

// The sample with every pixel below a threshold made transparent.
std::vector<unsigned char> with_holes(int threshold) {
    std::vector<unsigned char> px(sample().image, sample().image + 64000);
    for (auto& p : px)
        if (p < threshold) p = 0;
    return px;
}

void per_pixel(benchmark::State& state) {
    state.counters["ns_per_pixel"] =
        benchmark::Counter(64000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Compress(benchmark::State& state) {
    auto px = with_holes(static_cast<int>(state.range(0)));
    kalopcx::pcx_struct pcx{};
    pcx.image = px.data();
    kalopcx::Pcx encoder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encoder.compress(&pcx));
        delete[] pcx.cimage;
    }
    per_pixel(state);
}
// 0: no transparent pixel; 120: about half of them transparent.
BENCHMARK(BM_Compress)->Name("Compress")->Arg(0)->Arg(120);

void BM_Ctransput(benchmark::State& state) {
    auto px = with_holes(static_cast<int>(state.range(0)));
    kalopcx::pcx_struct pcx{};
    pcx.image = px.data();
    kalopcx::Pcx encoder;
    encoder.compress(&pcx);
    std::vector<unsigned char> screen(64000, 7);
    for (auto _ : state) {
        kalopcx::ctransput(pcx.cimage, screen.data());
        benchmark::ClobberMemory();
    }
    delete[] pcx.cimage;
    per_pixel(state);
}
BENCHMARK(BM_Ctransput)->Name("Ctransput")->Arg(0)->Arg(120);

} // namespace

BENCHMARK_MAIN();
