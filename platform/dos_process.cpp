// Other programs: commands through the shell, process replacement, and the
// end of the program.
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "console_control.h"
#include "dos.h"
#include "dos_process.h"

namespace dos {

namespace {

// execv, and for a file the kernel cannot start (a script without "#!"),
// the shell on it, as execvp(3) does.
void exec_file(const std::string& path, char* const argv[]) {
    ::execv(path.c_str(), argv);
    if (errno != ENOEXEC) return;
    std::vector<char*> sh_argv;
    char sh[] = "/bin/sh";
    sh_argv.push_back(sh);
    sh_argv.push_back(const_cast<char*>(path.c_str()));
    if (argv && argv[0])
        for (char* const* a = argv + 1; *a; ++a) sh_argv.push_back(*a);
    sh_argv.push_back(nullptr);
    ::execv(sh, sh_argv.data());
    errno = ENOEXEC;
}

} // namespace

void along_path(const char* program, const std::function<bool(const std::string&)>& try_path) {
    std::string_view prog = program;
    if (prog.empty()) return;
    if (prog.find('/') != std::string_view::npos) {
        try_path(std::string(prog));
        return;
    }
    const char* env = std::getenv("PATH");
    std::string default_path;
    if (!env) {
        std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
        default_path.resize(n);
        if (n > 0) ::confstr(_CS_PATH, default_path.data(), n);
        default_path.resize(default_path.empty() ? 0 : n - 1);
        env = default_path.c_str();
    }
    std::string_view list = env;
    for (;;) {
        std::size_t colon = list.find(':');
        std::string_view dir = list.substr(0, colon);
        if (!dir.empty()) {
            std::string path(dir);
            if (path.back() != '/') path += '/';
            path += prog;
            if (try_path(path)) return;
        }
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
}

void exec_along_path(const char* program, char* const argv[]) {
    bool denied = false;
    bool stop = false;
    along_path(program, [&](const std::string& path) {
        exec_file(path, argv);
        switch (errno) {
        case EACCES: denied = true; return false;
        case ENOENT:
        case ENOTDIR:
        case ESTALE:
        case ENODEV:
        case ETIMEDOUT:
        case ELOOP:
        case ENAMETOOLONG: return false;
        default: stop = true; return true; // found, but it cannot be started
        }
    });
    if (!stop) errno = denied ? EACCES : ENOENT;
}

std::string find_program(const char* program) {
    std::string found;
    along_path(program, [&](const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return false;
        found = path;
        return true;
    });
    if (found.empty()) errno = ENOENT;
    return found;
}

int system(const char* command) {
    if (!command) return ::system(nullptr);
    flush_all();
    con::suspend();
    // system(3) runs /bin/sh -c and ignores SIGINT and SIGQUIT in this process
    // while the command runs.
    int status = ::system(command);
    con::resume();
    return status;
}

int execvp(const char* program, char* const argv[]) {
    if (!program) {
        errno = EFAULT;
        return -1;
    }
    flush_all();
    // What the program writes starts on a line of its own.
    con::suspend(true);
    exec_along_path(program, argv);
    int e = errno;
    con::resume();
    errno = e;
    return -1;
}

void exit(int code) {
    close_all();
    con::shutdown();
    std::exit(code);
}

} // namespace dos
