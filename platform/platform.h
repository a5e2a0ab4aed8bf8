// What depends on the operating system, behind one set of free functions:
// platform/posix.cpp implements them for Linux and the other Unix systems,
// platform/windows.cpp for Windows; the build compiles exactly one of them.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Standard streams ----

// The standard streams unbuffered and byte for byte: a line the engine ends in
// CR LF reaches the front end as CR LF, never CR CR LF.
void platform_streams_setup();
// A reader that closes its end of a pipe ends no write with a signal: the write
// fails and the program goes on.
void platform_ignore_broken_pipe();

// ---- Input without blocking ----

enum class PlatformRead {
    DATA,    // bytes were read
    NONE,    // nothing to read now (interrupted, or nothing waited after all)
    ENDED,   // the end of input, or an input that can no longer be read
};

// True when a read of fd would return at once: bytes wait (for a console: a
// whole typed line), or the input has ended or failed.
bool platform_input_ready(int fd);
// Reads what waits, up to room bytes, into buffer; *count is set for DATA.
PlatformRead platform_input_read(int fd, char* buffer, int room, int* count);
// Blocks until platform_input_ready(fd) may be true.
void platform_input_wait(int fd);
// Writes the bytes, all of them unless the reader has gone (or the output cannot be
// written at all); false then. A full pipe is waited on.
bool platform_output_write(int fd, const char* bytes, std::size_t count);
void platform_close(int fd);
int platform_stdin_fd();
int platform_stdout_fd();
bool platform_stdout_is_terminal();
// A descriptor that swallows what is written to it and reads as ended.
int platform_null_fd();

// ---- Time ----

// Milliseconds on a monotonic clock with an arbitrary start.
std::int64_t platform_clock_ms();
void platform_sleep_ms(int ms);

// ---- The process ----

// Below-normal scheduling priority for the whole process, threads made later
// included; a lower priority already set is kept.
void platform_lower_priority();
// Physical memory that can still be had without swapping, in bytes; -1 where
// the system does not say.
std::int64_t platform_memory_available();
// Asks for large pages behind a table read at random, where the system grants
// them; a hint only, given before the pages are first written. Without them
// the table works the same, only slower.
void platform_advise_large_pages(void* block, std::size_t bytes);
// Zeroed storage for the largest table, on large pages where the system grants
// them and on plain pages otherwise, silently; nullptr without the memory.
// Pages not yet written need not be resident.
void* platform_table_alloc(std::size_t bytes);
void platform_table_free(void* block);
// Ends the process at once with the code, without running destructors or
// exit handlers; standard output and standard error are flushed first.
[[noreturn]] void platform_exit(int code);
// Writes the counters of a profile-guided training build (TAVRIN_PGO=generate),
// which a normal exit writes and platform_exit would skip; nothing elsewhere.
void platform_write_profile();
// Calls handler (from a signal context: it may only set an atomic flag) on an
// interrupt from the terminal or a request to terminate.
void platform_on_interrupt(void (*handler)());

// ---- Child processes (the tools start engines) ----

struct PlatformProcess {
    std::intptr_t id;      // the child process (its handle on Windows); -1 for none
    std::intptr_t to;      // the write end of its standard input; -1 when closed
    std::intptr_t from;    // the read end of its standard output; -1 when closed
};

// Starts command, its standard input and output on pipes, standard error
// shared; false when it cannot be started. On Unix the shell runs the command
// (exec'd, so the child is the program itself); on Windows CreateProcess reads
// it: the program, quoted when its path holds blanks, then its arguments.
bool platform_process_start(PlatformProcess& p, const char* command);
// Writes all the bytes to the child's input; false when it has closed it.
bool platform_process_write(PlatformProcess& p, const char* bytes, std::size_t count);
// Waits up to timeout_ms for output: the number of bytes read (> 0), 0 when
// nothing came in time, -1 at the end of its output.
int platform_process_read(PlatformProcess& p, char* buffer, int room, int timeout_ms);
// Closes both pipes (the child sees the end of its input).
void platform_process_close_pipes(PlatformProcess& p);
// True when the child has ended within timeout_ms; it is then reaped.
bool platform_process_wait(PlatformProcess& p, int timeout_ms);
// Ends the child at once and reaps it.
void platform_process_kill(PlatformProcess& p);
