// DOS streams, devices, paths and programs on Linux.
//
// Streams follow DOS rules: text modes ("rt", "wt", "at", and "r", "w", "a"
// without 'b') drop every CR and stop at a Ctrl-Z when reading, and turn LF into
// CR LF when writing; binary modes ("rb", "wb", "ab") pass bytes unchanged.
//
// Names are matched against the DOS devices without regard to case and with an
// optional trailing colon: CON (the console: keyboard and screen), NUL
// (/dev/null), PRN (the print spooler: one job per open, run as `lp`), LPT1-3
// (/dev/lp0-2), COM1-4 and AUX (/dev/ttyS0-3). Every other name is a file,
// passed to the operating system as it stands (never through a shell).
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

namespace dos {

class Stream;

// The standard streams. Each starts bound to the process's own descriptor 0 or
// 1 (std_prn to PRN, opened on first write).
extern Stream* const std_in;
extern Stream* const std_out;
extern Stream* const std_prn;

// Binds a standard stream anew to a file or device; returns the stream, or
// nullptr when the name cannot be opened (the stream is then closed). Binding
// std_in or std_out also moves descriptor 0 or 1, so that commands started
// later inherit the binding (CON means the controlling terminal there).
Stream* freopen(const char* name, const char* mode, Stream* s);
Stream* fopen(const char* name, const char* mode);
// Returns 0, or EOF when anything written could not be delivered (a full disk,
// a spooler that refused the job).
int fclose(Stream* s);

// Writing a file so that a failed or cancelled write keeps what it held.
// With "w" an existing regular file (the one at the end of a chain of
// symbolic links, which stay links) gets its new content in a temporary file
// beside it, with its permissions, that fclose syncs and renames into its
// place; with "a" the file's length is noted; a new file is created, never
// one that appeared meanwhile. When fclose fails, or fdiscard ends the stream
// instead, the writing is undone: the temporary file removed, the appended
// file cut back to its old length, the new file removed. Devices, DOS device
// names and files that are not regular are opened as fopen opens them.
Stream* fopen_safe(const char* name, const char* mode);
// Ends a stream, undoing the writes of one from fopen_safe.
void fdiscard(Stream* s);
// 1 when a key stopped a wait of the stream: Esc while a write was blocked
// (the write failed), Ctrl-C or Esc while a read was (the input ended there,
// as at a Ctrl-Z).
int stopped(Stream* s);

std::size_t fread(void* buf, std::size_t size, std::size_t n, Stream* s);
std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, Stream* s);
int fputs(const char* str, Stream* s);
int fputc(int c, Stream* s);
int fflush(Stream* s);
int ferror(Stream* s);
// A null buffer makes the stream unbuffered (a bell reaches the screen at once).
void setbuf(Stream* s, char* buf);

// Byte reads with push-back, as the text loader reads. Inline (defined at the
// end of this header): the loader calls getc once per byte. At least one byte
// can always be pushed back, also right after the stream refilled its block.
inline int getc(Stream* s); // next byte 0-255, or EOF
inline int ungetc(int c, Stream* s);

// Bulk reading for fast loaders: the bytes buffered and ready (after the
// text-mode rules), refilling first when none are; empty at the end of input
// or on a read error. consume(n) takes n of them (n <= buffered().size()).
std::span<const char> buffered(Stream* s);
void consume(Stream* s, std::size_t n);

// Standard output conveniences (std_out).
int puts(const char* str); // appends a line end
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int putchar(int c);

int unlink(const char* name);

// Paths: no drive on POSIX (drive is always empty); dir keeps its trailing
// slash; ext is the last dot of the base name and what follows. Buffers must
// hold MAXPATH, MAXDRIVE, MAXDIR, MAXFILE and MAXEXT bytes; any may be null.
enum { MAXPATH = 4096, MAXDRIVE = 3, MAXDIR = 4096, MAXFILE = 256, MAXEXT = 256 };
enum { WILDCARDS = 0x01, EXTENSION = 0x02, FILENAME = 0x04, DIRECTORY = 0x08, DRIVE = 0x10 };
int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);
void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext);

// ASCII letters only; other bytes stay as they are.
char* strupr(char* s);
char* strlwr(char* s);

// The program's own path as DOS hands it over: a bare name is looked up along
// PATH, a relative path is made absolute; links are not resolved.
std::string program_path(const char* argv0);

// Memory actually available to the process, in bytes.
unsigned long coreleft();

// Runs a command through /bin/sh -c with the terminal handed over; returns the
// command's status as system(3) does.
int system(const char* command);

// Replaces the process, looking the program up along PATH only (a name with a
// slash is used as given). Streams are flushed and the terminal restored first;
// on failure the terminal is taken back and -1 returned.
int execvp(const char* program, char* const argv[]);

// Flushes and closes every stream, restores the terminal and ends the process.
[[noreturn]] void exit(int code);

} // namespace dos

#include "dos_stream.h"

namespace dos {

// Pre: s is a standard stream or one from fopen not yet closed.
inline int getc(Stream* s) { return s->getc(); }
inline int ungetc(int c, Stream* s) { return s->ungetc(c); }

} // namespace dos
