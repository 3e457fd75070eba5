// What the 43/50-row switch leaves for the programs that run after it on the
// same terminal: that it switched the terminal, and to which size the terminal
// actually went (a screen too small for 50 rows gives fewer). Setting text
// mode 3 again brings such a terminal back to 80 x 25 as long as it still has
// that size.
//
// Kept in a small file per terminal in $XDG_RUNTIME_DIR/kalo (or, without
// that variable, in /tmp/kalo-UID, a folder only the user can enter), keyed by
// the terminal's device; the record also names the terminal's session, so a
// terminal device used again by a new session finds no record of the old one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace con {

struct RowsSwitch {
    int width = 0, height = 0;
};

// The terminal a record is kept for.
struct TerminalId {
    std::string device; // "/dev/pts/3"
    pid_t session = 0;  // the terminal's session
};

// The record's file: pure, for tests. runtime_dir is $XDG_RUNTIME_DIR (null
// or relative: not usable).
std::string rows_record_path(std::string_view device, const char* runtime_dir, uid_t uid);

// Each does nothing (or finds nothing) when the terminal has no device name
// or the folder cannot be had.
void remember_rows_switch(const TerminalId& terminal, RowsSwitch size);
std::optional<RowsSwitch> rows_switch(const TerminalId& terminal);
void forget_rows_switch(const TerminalId& terminal);

} // namespace con
