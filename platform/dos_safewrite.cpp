// Writing a file so that a failed or cancelled write keeps what it held: a
// replaced file is written as a temporary file beside it and renamed into its
// place only when every byte reached the disk; an appended file is cut back;
// a new file is removed.
#include "dos.h"
#include "dos_devices.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

// The file a chain of symbolic links leads to (the name itself when it is no
// link); a link relative to its own folder is taken from there. A dangling
// link gives the path it names, which the write then creates.
std::string final_path(const char* name) {
    std::string p = name;
    char buf[PATH_MAX];
    for (int hops = 0; hops < 40; ++hops) { // more would be a loop: open fails with ELOOP
        ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n <= 0) break;
        std::string target(buf, static_cast<std::size_t>(n));
        const std::size_t slash = p.rfind('/');
        if (target[0] != '/' && slash != std::string::npos) target = p.substr(0, slash + 1) + target;
        p = std::move(target);
    }
    return p;
}

// A new file beside target, with the old file's owner and permissions (as
// far as the process may set them).
int open_temp(const std::string& target, const struct stat& old, std::string& temp) {
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    // Short enough for any file system's name limit, whatever the target's.
    const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1, 200);
    temp = dir + "." + base + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    [[maybe_unused]] int r = ::fchown(fd, old.st_uid, old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
    return fd;
}

} // namespace

Stream* fopen_safe(const char* name, const char* mode) {
    auto m = parse_mode(mode);
    if (!m || m->read) {
        errno = EINVAL;
        return nullptr;
    }
    if (!name || device_of(name) != Device::none) return fopen(name, mode);

    auto w = std::make_unique<SafeWrite>();
    w->target = final_path(name);
    struct stat st;
    int fd;
    if (::lstat(w->target.c_str(), &st) != 0) {
        w->kind = SafeWrite::Kind::create;
        fd = open_without_waiting(w->target.c_str(), O_WRONLY | O_CREAT | O_EXCL);
    } else if (!S_ISREG(st.st_mode)) {
        return fopen(name, mode); // a FIFO, a device node: written directly
    } else if (m->append) {
        w->kind = SafeWrite::Kind::append;
        // Not waiting, should a FIFO have taken the file's place meanwhile.
        fd = open_without_waiting(w->target.c_str(), O_WRONLY | O_APPEND);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            return fopen(name, mode);
        }
        if (fd >= 0) w->length = st.st_size;
    } else {
        w->kind = SafeWrite::Kind::replace;
        fd = open_temp(w->target, st, w->temp);
    }
    if (fd < 0) return nullptr;
    auto s = std::make_unique<Stream>();
    s->bind(Binding{Sink::fd, fd, -1}, *m);
    s->set_safe_write(std::move(w));
    return keep_open(std::move(s));
}

bool finish_safe_write(const SafeWrite& w, int fd, bool keep) noexcept {
    switch (w.kind) {
    case SafeWrite::Kind::replace:
        if (keep && ::fsync(fd) == 0 && ::rename(w.temp.c_str(), w.target.c_str()) == 0) return true;
        ::unlink(w.temp.c_str());
        return !keep;
    case SafeWrite::Kind::append: return keep || ::ftruncate(fd, w.length) == 0;
    case SafeWrite::Kind::create:
        if (!keep) {
            // Only the file this stream made, should another have taken its
            // name meanwhile.
            struct stat mine, now;
            if (::fstat(fd, &mine) == 0 && ::lstat(w.target.c_str(), &now) == 0 && mine.st_dev == now.st_dev &&
                mine.st_ino == now.st_ino)
                ::unlink(w.target.c_str());
        }
        return true;
    }
    return false;
}

} // namespace dos
