// Helpers for the DOS stand-in tests: scratch folders, whole-file reads, a
// stand-in print spooler, and running a test body in a child process (for
// everything that moves descriptors 0 and 1, changes PATH or ends the process).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

namespace dostest {

namespace fs = std::filesystem;

using kalotest::TempDir;

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_script(const std::string& path, const std::string& body) {
    write_all(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// Runs body in a forked child and returns its wait status. The child ends with
// body's result as exit code; failed expectations inside it show in the child's
// output and make it end with 99.
inline int in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = body();
        if (::testing::Test::HasFailure()) code = 99;
        std::fflush(nullptr);
        ::_exit(code);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return st;
}

inline int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status); }

// A stand-in print spooler named lp in its own folder: each run stores the
// job it reads on standard input in a file job.N of that folder, and ends
// with the given status.
class FakeSpooler {
public:
    explicit FakeSpooler(int status = 0) {
        write_script(dir_.file("lp"), "n=0\n"
                                      "while [ -e \"$(dirname \"$0\")/job.$n\" ]; do n=$((n+1)); done\n"
                                      "cat > \"$(dirname \"$0\")/job.$n\"\n"
                                      "exit " +
                                          std::to_string(status) + "\n");
    }
    std::string bin() const { return dir_.path().string(); }
    int jobs() const {
        int n = 0;
        while (fs::exists(dir_.file("job." + std::to_string(n)))) ++n;
        return n;
    }
    std::string job(int n) const { return read_all(dir_.file("job." + std::to_string(n))); }

private:
    TempDir dir_;
};

} // namespace dostest
