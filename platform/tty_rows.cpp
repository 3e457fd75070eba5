/*
 * Keeps a one-line record per terminal device: width, height and session, in a per-user folder
 * chosen from the runtime directory or the user id. Each operation gets its path from path_for,
 * which is empty for a terminal without a device name, and any failure simply yields no record.
 * Writing checks the folder first, and reading accepts a record only when its session matches the
 * caller's.
 */
#include "tty_rows.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace con {
namespace {

std::string folder_of(const char* runtime_dir, uid_t uid) {
    // A missing or relative runtime directory falls back to a folder under /tmp named by the uid;
    // uid 1000 gives /tmp/kalo-1000.
    if (runtime_dir && runtime_dir[0] == '/') return std::string(runtime_dir) + "/kalo";
    return "/tmp/kalo-" + std::to_string(uid);
}

// The folder exists (made if missing), is a real folder of ours and nobody
// else can write into it.
bool folder_ready(const std::string& folder) {
    // EEXIST is accepted, and lstat then checks the existing entry without following a symlink: it
    // must be a directory owned by the user, writable by neither group nor others.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 022) == 0;
}

std::string path_for(const TerminalId& terminal) {
    if (terminal.device.empty()) return {};
    return rows_record_path(terminal.device, std::getenv("XDG_RUNTIME_DIR"), ::getuid());
}

} // namespace

std::string rows_record_path(std::string_view device, const char* runtime_dir, uid_t uid) {
    std::string name = "rows";
    // Slashes become dashes so the device fits in one file name: /dev/pts/3 gives rows-dev-pts-3.
    for (char c : device) name += c == '/' ? '-' : c;
    return folder_of(runtime_dir, uid) + "/" + name;
}

void remember_rows_switch(const TerminalId& terminal, RowsSwitch size) {
    const std::string path = path_for(terminal);
    if (path.empty() || !folder_ready(path.substr(0, path.rfind('/')))) return;
    // O_NOFOLLOW refuses a symlink at the record's name, and O_TRUNC replaces any older record.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[64];
    const int n =
        std::snprintf(line, sizeof line, "%d %d %ld\n", size.width, size.height, static_cast<long>(terminal.session));
    const bool ok = ::write(fd, line, static_cast<std::size_t>(n)) == n;
    ::close(fd);
    // A short or failed write removes the file, so no partial record is read later.
    if (!ok) ::unlink(path.c_str());
}

std::optional<RowsSwitch> rows_switch(const TerminalId& terminal) {
    const std::string path = path_for(terminal);
    if (path.empty()) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char line[64] = {};
    // One byte is kept back so the buffer stays zero-terminated for sscanf.
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    RowsSwitch s;
    long session = 0;
    if (n <= 0 || std::sscanf(line, "%d %d %ld", &s.width, &s.height, &session) != 3) return std::nullopt;
    // A record left by another session on a reused device is ignored but not removed.
    if (session != static_cast<long>(terminal.session)) return std::nullopt;
    return s;
}

void forget_rows_switch(const TerminalId& terminal) {
    const std::string path = path_for(terminal);
    if (!path.empty()) ::unlink(path.c_str());
}

} // namespace con
