// Paths on POSIX in DOS's terms: splitting and joining, letter case, and the
// program's own full path.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "dos.h"

namespace dos {

namespace {

// Copies src into dst of size bytes (cut to fit, always terminated).
void copy_part(char* dst, std::size_t size, std::string_view src) {
    if (!dst || size == 0) return;
    std::size_t n = std::min(src.size(), size - 1);
    if (n > 0) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

std::string current_dir() {
    std::string buf(256, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            buf.resize(std::strlen(buf.c_str()));
            return buf;
        }
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
}

// dir + "/" + name, dir made absolute against the current directory. Single
// "." components are dropped; ".." stays, since it means something else once
// a link is in the way and links are not resolved.
std::string absolute(std::string_view dir, std::string_view name) {
    std::string raw;
    if (dir.empty() || dir.front() != '/') {
        raw = current_dir();
        if (raw.empty()) return {};
        raw += '/';
    }
    raw += dir;
    if (!dir.empty() && dir.back() != '/') raw += '/';
    raw += name;

    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t j = raw.find('/', i);
        if (j == std::string::npos) j = raw.size();
        std::string_view part(raw.data() + i, j - i);
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        i = j + 1;
    }
    return out.empty() ? "/" : out;
}

bool is_program(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string self_exe() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

} // namespace

int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
    std::string_view p = path ? path : "";
    int flags = 0;
    if (p.find_first_of("*?") != std::string_view::npos) flags |= WILDCARDS;

    std::size_t slash = p.rfind('/');
    std::string_view d = slash == std::string_view::npos ? std::string_view{} : p.substr(0, slash + 1);
    std::string_view base = p.substr(d.size());
    // The extension is the last dot of the base name and what follows. A dot
    // that starts the base name (".profile") belongs to the name, as in every
    // Linux tool: such a name is hidden, not nameless. "." and ".." are names.
    std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || base == "..") dot = base.size();
    std::string_view n = base.substr(0, dot);
    std::string_view e = base.substr(dot);

    if (!d.empty()) flags |= DIRECTORY;
    if (!n.empty()) flags |= FILENAME;
    if (!e.empty()) flags |= EXTENSION;

    copy_part(drive, MAXDRIVE, {});
    copy_part(dir, MAXDIR, d);
    copy_part(name, MAXFILE, n);
    copy_part(ext, MAXEXT, e);
    return flags;
}

void fnmerge(char* path, const char* /*drive: none on POSIX*/, const char* dir, const char* name, const char* ext) {
    std::string out;
    if (dir && *dir) {
        out += dir;
        if (out.back() != '/') out += '/';
    }
    if (name) out += name;
    if (ext && *ext) {
        if (*ext != '.') out += '.';
        out += ext;
    }
    copy_part(path, MAXPATH, out);
}

char* strupr(char* s) {
    for (char* p = s; p && *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return s;
}

char* strlwr(char* s) {
    for (char* p = s; p && *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return s;
}

std::string program_path(const char* argv0) {
    if (!argv0 || !*argv0) return self_exe();
    std::string_view arg = argv0;
    if (arg.find('/') != std::string_view::npos) {
        std::size_t slash = arg.rfind('/');
        std::string full = absolute(arg.substr(0, slash + 1), arg.substr(slash + 1));
        return full.empty() ? std::string(arg) : full;
    }
    // A bare name: where the shell found it, the first executable regular file
    // along PATH (an empty entry is the current directory, as for the shell).
    const char* env = std::getenv("PATH");
    std::string_view list = env ? env : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        std::size_t colon = list.find(':');
        std::string_view entry = list.substr(0, colon);
        std::string candidate = absolute(entry, arg);
        if (!candidate.empty() && is_program(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    std::string self = self_exe();
    return self.empty() ? absolute({}, arg) : self;
}

} // namespace dos
