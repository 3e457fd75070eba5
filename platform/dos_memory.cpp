// Free memory as DOS's coreleft reported it: here, what the process can still
// take before the machine, its resource limits or its control group say no.
//
// The text loader asks every 40 lines, so the figures are read with plain
// read(2) calls, and the control groups that set a limit are found once.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "dos.h"

namespace dos {

namespace {

using Bytes = unsigned long long;

// The start of a small file (the /proc and /sys files read here are short).
std::string_view read_small(const char* path, char (&buf)[4096]) {
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return {};
    std::size_t len = 0;
    while (len < sizeof buf) {
        ssize_t n = ::read(fd, buf + len, sizeof buf - len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        len += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {buf, len};
}

std::optional<Bytes> parse_number(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt; // "max" and the like: no limit
    Bytes v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<Bytes>(c - '0');
    }
    return v;
}

// The value in kB of "key:" in a /proc file such as /proc/meminfo, in bytes.
std::optional<Bytes> proc_field(const char* file, std::string_view key) {
    char buf[4096];
    std::string_view text = read_small(file, buf);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
            if (auto kb = parse_number(line.substr(key.size() + 1))) return *kb * 1024;
            return std::nullopt;
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<Bytes> file_number(const std::string& path) {
    char buf[4096];
    return parse_number(read_small(path.c_str(), buf));
}

struct CgroupLimit {
    std::string limit; // file holding the limit
    std::string usage; // file holding what is used
};

// Every folder of the process's control groups, from its own up to the root,
// with the files that hold the memory limit and use: cgroup v2 ("0::/path",
// memory.max) and the v1 memory controller ("N:memory:/path",
// memory.limit_in_bytes).
std::vector<CgroupLimit> find_cgroups() {
    std::vector<CgroupLimit> found;
    char buf[4096];
    std::string_view text = read_small("/proc/self/cgroup", buf);
    auto walk = [&found](std::string mount, std::string path, const char* limit, const char* usage) {
        for (;;) {
            std::string dir = mount + (path == "/" ? std::string() : path);
            // A group without a limit ("max", or v1's huge page-rounded
            // maximum) is not read again.
            auto max = file_number(dir + "/" + limit);
            if (max && *max < (Bytes{1} << 60)) found.push_back({dir + "/" + limit, dir + "/" + usage});
            if (path == "/" || path.empty()) break;
            std::size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (line.compare(0, 3, "0::") == 0)
            walk("/sys/fs/cgroup", line.substr(3), "memory.max", "memory.current");
        else if (auto m = line.find(":memory:"); m != std::string::npos)
            walk("/sys/fs/cgroup/memory", line.substr(m + 8), "memory.limit_in_bytes", "memory.usage_in_bytes");
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return found;
}

std::optional<Bytes> cgroup_headroom() {
    static const std::vector<CgroupLimit> groups = find_cgroups();
    std::optional<Bytes> best;
    for (const auto& g : groups) {
        auto max = file_number(g.limit);
        auto cur = file_number(g.usage);
        if (max && cur) {
            Bytes room = *max > *cur ? *max - *cur : 0;
            best = best ? std::min(*best, room) : room;
        }
    }
    return best;
}

std::optional<Bytes> rlimit_headroom(int resource, std::string_view used_key) {
    rlimit lim{};
    if (::getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return std::nullopt;
    Bytes used = proc_field("/proc/self/status", used_key).value_or(0);
    return lim.rlim_cur > used ? lim.rlim_cur - used : 0;
}

} // namespace

unsigned long coreleft() {
    Bytes room;
    if (auto avail = proc_field("/proc/meminfo", "MemAvailable"))
        room = *avail;
    else
        room = static_cast<Bytes>(::sysconf(_SC_AVPHYS_PAGES)) * static_cast<Bytes>(::sysconf(_SC_PAGESIZE));
    for (auto limit : {rlimit_headroom(RLIMIT_AS, "VmSize"), rlimit_headroom(RLIMIT_DATA, "VmData"), cgroup_headroom()})
        if (limit) room = std::min(room, *limit);
    return static_cast<unsigned long>(std::min<Bytes>(room, std::numeric_limits<unsigned long>::max()));
}

} // namespace dos
