// Free memory as DOS's coreleft reported it: here, what the process can still
// take before the machine, its resource limits or its control group say no.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "dos.h"

namespace dos {

namespace {

using Bytes = unsigned long long;

// The value in kB of "key:" in a /proc file such as /proc/meminfo, in bytes.
std::optional<Bytes> proc_field(const char* file, const char* key)
{
    std::ifstream in(file);
    std::string line;
    std::size_t klen = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, klen, key) == 0 && line.size() > klen && line[klen] == ':') {
            Bytes kb = 0;
            if (std::sscanf(line.c_str() + klen + 1, "%llu", &kb) == 1)
                return kb * 1024;
        }
    }
    return std::nullopt;
}

// A number from a control group file; nullopt for "max" or no file.
std::optional<Bytes> cgroup_value(const std::string& file)
{
    std::ifstream in(file);
    Bytes v = 0;
    if (in >> v)
        return v;
    return std::nullopt;
}

// The tightest headroom of a control group and its parents: limit_file minus
// usage_file in each folder from mount + path up to mount.
std::optional<Bytes> cgroup_walk(const std::string& mount, std::string path, const char* limit_file,
                                 const char* usage_file)
{
    std::optional<Bytes> best;
    for (;;) {
        std::string dir = mount + (path == "/" ? std::string() : path);
        auto max = cgroup_value(dir + "/" + limit_file);
        auto cur = cgroup_value(dir + "/" + usage_file);
        if (max && cur) {
            Bytes room = *max > *cur ? *max - *cur : 0;
            best = best ? std::min(*best, room) : room;
        }
        if (path == "/" || path.empty())
            break;
        std::size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return best;
}

// The process's control group limits: cgroup v2 ("0::/path", memory.max) or
// the v1 memory controller ("N:memory:/path", memory.limit_in_bytes).
std::optional<Bytes> cgroup_headroom()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    std::optional<Bytes> best;
    auto take = [&best](std::optional<Bytes> room) {
        if (room)
            best = best ? std::min(*best, *room) : *room;
    };
    while (std::getline(self, line)) {
        if (line.compare(0, 3, "0::") == 0) {
            take(cgroup_walk("/sys/fs/cgroup", line.substr(3), "memory.max", "memory.current"));
        } else if (auto at = line.find(":memory:"); at != std::string::npos) {
            take(cgroup_walk("/sys/fs/cgroup/memory", line.substr(at + 8), "memory.limit_in_bytes",
                             "memory.usage_in_bytes"));
        }
    }
    return best;
}

std::optional<Bytes> rlimit_headroom(int resource, const char* used_key)
{
    rlimit lim{};
    if (::getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    Bytes used = proc_field("/proc/self/status", used_key).value_or(0);
    return lim.rlim_cur > used ? lim.rlim_cur - used : 0;
}

} // namespace

unsigned long coreleft()
{
    Bytes room = std::numeric_limits<Bytes>::max();
    if (auto avail = proc_field("/proc/meminfo", "MemAvailable"))
        room = *avail;
    else
        room = static_cast<Bytes>(::sysconf(_SC_AVPHYS_PAGES)) * static_cast<Bytes>(::sysconf(_SC_PAGESIZE));
    for (auto limit : {rlimit_headroom(RLIMIT_AS, "VmSize"), rlimit_headroom(RLIMIT_DATA, "VmData"), cgroup_headroom()})
        if (limit)
            room = std::min(room, *limit);
    return static_cast<unsigned long>(std::min<Bytes>(room, std::numeric_limits<unsigned long>::max()));
}

} // namespace dos
