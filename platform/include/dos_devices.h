// DOS device names and opening what a stream is bound to.
#pragma once

#include <optional>
#include <string_view>
#include <sys/types.h>

#include "dos_stream.h"

namespace dos {

enum class Device { none, con, nul, prn, lpt1, lpt2, lpt3, com1, com2, com3, com4 };

// The device a name stands for, matched without regard to case and with an
// optional trailing colon ("prn", "LPT1:", "Aux" = COM1); Device::none for
// every other name, which is a file.
Device device_of(std::string_view name);

// The Linux device file behind a device that has one ("/dev/null",
// "/dev/lp0", "/dev/ttyS0"); nullptr for CON and PRN.
const char* device_path(Device d);

// Parses "r", "w", "a" followed by any of 't' and 'b'; nullopt (errno EINVAL)
// for anything else.
std::optional<Mode> parse_mode(const char* mode);

// Opens a file or device for a stream. std_fd (0 or 1, or -1) is the standard
// descriptor to move onto what was opened, so that programs started later
// inherit it. Returns nullopt with errno set when it cannot be opened.
std::optional<Binding> open_target(const char* name, Mode m, int std_fd);

// Opens path with flags without waiting (a FIFO without its other end, a line
// without a carrier), then lets the descriptor block as usual. Close-on-exec,
// never a controlling terminal; an interrupted open is tried again. -1 and
// errno on failure.
int open_without_waiting(const char* path, int flags, mode_t perm = 0666);

// Points a standard descriptor at /dev/null (after its stream was closed).
void park_std_fd(int fd);

// Runs the print spooler (`lp`, looked up along PATH) reading from a pipe;
// nullopt with errno set when it cannot be started.
std::optional<Binding> start_spooler();

// Waits for the spooler; true when it accepted the job (exit status 0). With
// cancel set, or when Esc ends the wait (cancel is then set), the job is
// ended instead (SIGTERM) and counts as failed.
bool finish_spooler(pid_t pid, bool& cancel);

} // namespace dos
