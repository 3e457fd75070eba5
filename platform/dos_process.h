// Finding and starting other programs along PATH, shared by the editor
// launch (execvp) and the print spooler. Internal to platform/.
#pragma once

#include <functional>
#include <string>

namespace dos {

// Calls try_path with each place where program may be, in PATH order, until
// it returns true: the name itself when it holds a slash, else each entry of
// PATH with the name appended. Empty entries are skipped: they stand for the
// current folder, which is never searched (any file in the folder being
// viewed could otherwise pose as the program).
void along_path(const char* program, const std::function<bool(const std::string&)>& try_path);

// Starts program in place of this process, trying each place along PATH;
// returns (errno set) only when none could be started.
void exec_along_path(const char* program, char* const argv[]);

// The first executable file that along_path finds for program, or an empty
// string (errno ENOENT).
std::string find_program(const char* program);

} // namespace dos
