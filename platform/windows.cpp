// The platform functions on Windows (32- and 64-bit).
#include "platform/platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool handle_usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// A stream without a handle (a program started without a console and without
// that stream redirected) is left alone: the runtime treats any use of it as
// an invalid parameter and ends the process.
void binary_unbuffered(std::FILE* stream, DWORD standard) {
    if (handle_usable(GetStdHandle(standard)) && _fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

// A console in line mode gives a read only a whole line: it is ready once the
// Enter key is among the waiting input events. Other events (the mouse, the
// focus, keys of the line being typed) stay where they are for the console's
// own line editing.
bool console_line_waiting(HANDLE h) {
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(h, &count)) return true;
    if (count == 0) return false;
    INPUT_RECORD records[512];
    DWORD got = 0;
    if (!PeekConsoleInputW(h, records, std::min<DWORD>(count, 512), &got)) return true;
    for (DWORD i = 0; i < got; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown && r.Event.KeyEvent.uChar.UnicodeChar == L'\r')
            return true;
    }
    return false;
}

// Wine hands a Unix pipe to a program as a pipe that cannot be peeked at. Such
// an input is read by a thread of its own, blocked in ReadFile, and the engine
// takes what it has gathered.
struct PipeReader {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    int count = 0;
    std::array<char, 65536> bytes;
};

PipeReader pipe_reader;

void pipe_reader_run(HANDLE h) {
    std::array<char, 4096> chunk;
    PipeReader& r = pipe_reader;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(r.lock);
            r.changed.wait(hold, [&] { return static_cast<std::size_t>(r.count) + chunk.size() <= r.bytes.size(); });
        }
        DWORD got = 0;
        const bool ok = ReadFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0;
        std::lock_guard<std::mutex> hold(r.lock);
        if (!ok) {
            r.ended = true;
            r.changed.notify_all();
            return;
        }
        std::memcpy(r.bytes.data() + r.count, chunk.data(), got);
        r.count += static_cast<int>(got);
        r.changed.notify_all();
    }
}

enum class InputKind { PIPE, CONSOLE, READER, OTHER };

// What kind of input a descriptor is, found once: one input is read at a time.
InputKind input_kind(int fd, HANDLE h) {
    static int known_fd = -1;
    static InputKind known = InputKind::OTHER;
    if (fd == known_fd) return known;
    const DWORD type = GetFileType(h);
    DWORD mode = 0, available = 0;
    known = InputKind::OTHER;  // a file, or a character device such as NUL: a read never waits
    if (type == FILE_TYPE_CHAR && GetConsoleMode(h, &mode)) known = InputKind::CONSOLE;
    if (type == FILE_TYPE_PIPE) {
        known = InputKind::PIPE;
        const bool peeked = PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr);
        // A pipe whose writer has already gone still ends the usual way.
        const DWORD error = peeked ? 0 : GetLastError();
        if (!peeked && error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED) {
            known = InputKind::READER;
            std::thread(pipe_reader_run, h).detach();
        }
    }
    known_fd = fd;
    return known;
}

}  // namespace

void platform_streams_setup() {
    binary_unbuffered(stdin, STD_INPUT_HANDLE);
    binary_unbuffered(stdout, STD_OUTPUT_HANDLE);
    // Standard error keeps the runtime's text mode: its messages end in "\n", which
    // then reaches the reader as CR LF, the way every line on standard output ends.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// Windows has no signal for a write into a pipe nobody reads: the write fails.
void platform_ignore_broken_pipe() {}

bool platform_input_ready(int fd) {
    const HANDLE h = handle_of(fd);
    if (!handle_usable(h)) return true;  // the read fails, and that ends the input
    switch (input_kind(fd, h)) {
        case InputKind::PIPE: {
            DWORD available = 0;
            // Fails once the writer has gone: the end of input, which a read then finds.
            if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return true;
            return available > 0;
        }
        case InputKind::CONSOLE: return console_line_waiting(h);
        case InputKind::READER: {
            std::lock_guard<std::mutex> hold(pipe_reader.lock);
            return pipe_reader.count > 0 || pipe_reader.ended;
        }
        case InputKind::OTHER: return true;
    }
    return true;
}

PlatformRead platform_input_read(int fd, char* buffer, int room, int* count) {
    const HANDLE h = handle_of(fd);
    if (!handle_usable(h)) return PlatformRead::ENDED;
    if (input_kind(fd, h) == InputKind::READER) {
        PipeReader& r = pipe_reader;
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.count == 0) return r.ended ? PlatformRead::ENDED : PlatformRead::NONE;
        const int n = std::min(room, r.count);
        std::memcpy(buffer, r.bytes.data(), static_cast<std::size_t>(n));
        std::memmove(r.bytes.data(), r.bytes.data() + n, static_cast<std::size_t>(r.count - n));
        r.count -= n;
        r.changed.notify_all();
        *count = n;
        return PlatformRead::DATA;
    }
    DWORD got = 0;
    if (!ReadFile(h, buffer, static_cast<DWORD>(room), &got, nullptr))
        return GetLastError() == ERROR_OPERATION_ABORTED ? PlatformRead::NONE : PlatformRead::ENDED;
    // Zero bytes: the end of a file or pipe, or Ctrl-Z typed at the start of a console line.
    if (got == 0) return PlatformRead::ENDED;
    *count = static_cast<int>(got);
    return PlatformRead::DATA;
}

void platform_input_wait(int fd) {
    const HANDLE h = handle_of(fd);
    if (!handle_usable(h)) return;
    const InputKind kind = input_kind(fd, h);
    if (kind == InputKind::OTHER) return;
    if (kind == InputKind::READER) {
        PipeReader& r = pipe_reader;
        std::unique_lock<std::mutex> hold(r.lock);
        r.changed.wait(hold, [&] { return r.count > 0 || r.ended; });
        return;
    }
    // A pipe cannot be waited on for data without reading it: it is looked at
    // every millisecond, which costs an idle engine next to nothing. A console
    // is signalled by any input event, a line's Enter among them.
    while (!platform_input_ready(fd)) {
        if (kind == InputKind::CONSOLE) WaitForSingleObject(h, 50);
        if (!platform_input_ready(fd)) Sleep(1);
    }
}

bool platform_output_write(int fd, const char* bytes, std::size_t count) {
    const HANDLE h = handle_of(fd);
    if (!handle_usable(h)) return false;
    std::size_t done = 0;
    while (done < count) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        if (!WriteFile(h, bytes + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

void platform_close(int fd) { _close(fd); }
int platform_stdin_fd() { return 0; }
int platform_stdout_fd() { return 1; }
bool platform_stdout_is_terminal() { return _isatty(1) != 0; }
int platform_null_fd() { return _open("NUL", _O_RDWR | _O_BINARY); }

std::int64_t platform_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void platform_sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

// The priority class belongs to the process: its threads, now and later, all
// run below normal. Idle and below-normal classes are already lower.
void platform_lower_priority() {
    const HANDLE self = GetCurrentProcess();
    const DWORD now = GetPriorityClass(self);
    if (now != IDLE_PRIORITY_CLASS && now != BELOW_NORMAL_PRIORITY_CLASS)
        SetPriorityClass(self, BELOW_NORMAL_PRIORITY_CLASS);
}

// Free physical memory, and for a 32-bit process no more than its address
// space still has room for.
std::int64_t platform_memory_available() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return -1;
    const DWORDLONG bytes = std::min(status.ullAvailPhys, status.ullAvailVirtual);
    return static_cast<std::int64_t>(std::min<DWORDLONG>(bytes, INT64_MAX));
}

// Large pages come only from platform_table_alloc: a hint cannot get them later.
void platform_advise_large_pages(void*, std::size_t) {}

namespace {

// Large pages need the privilege to lock pages in memory, which only an account
// granted "Lock pages in memory" holds; it is enabled once, at the first table.
bool large_pages_granted() {
    static const bool granted = [] {
        HANDLE token;
        if (GetLargePageMinimum() == 0 ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return false;
        TOKEN_PRIVILEGES wanted = {};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        // AdjustTokenPrivileges succeeds even when it enables nothing; the last error tells.
        const bool ok = LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &wanted.Privileges[0].Luid) &&
                        AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr) &&
                        GetLastError() == ERROR_SUCCESS;
        CloseHandle(token);
        return ok;
    }();
    return granted;
}

}  // namespace

void* platform_table_alloc(std::size_t bytes) {
    if (large_pages_granted()) {
        const std::size_t page = GetLargePageMinimum();
        const std::size_t whole = (bytes + page - 1) / page * page;
        // Large pages are resident and zeroed at once, or not had at all.
        if (whole >= bytes)
            if (void* block = VirtualAlloc(nullptr, whole, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE))
                return block;
    }
    // Committed pages read as zero and become resident when first written.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void platform_table_free(void* block) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

void platform_exit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    platform_write_profile();
    std::_Exit(code);
}

namespace {

void (*interrupt_handler)() = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (interrupt_handler != nullptr) interrupt_handler();
    return TRUE;
}

// Pipe ends may be inherited only while one child is being made: the child of
// another game, started at the same moment, must not hold them open.
std::mutex spawn_lock;

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t as_id(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

}  // namespace

void platform_on_interrupt(void (*handler)()) {
    interrupt_handler = handler;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// The command line goes to CreateProcess as it is: the program (found on the
// PATH, quoted if its path holds blanks), then its arguments. No interpreter
// stands between, so ending the child ends the engine itself.
bool platform_process_start(PlatformProcess& p, const char* command) {
    p = PlatformProcess{-1, -1, -1};
    std::lock_guard<std::mutex> hold(spawn_lock);
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in = nullptr, to_child = nullptr, from_child = nullptr, child_out = nullptr;
    if (!CreatePipe(&child_in, &to_child, &inherit, 0)) return false;
    if (!CreatePipe(&from_child, &child_out, &inherit, 0)) {
        CloseHandle(child_in);
        CloseHandle(to_child);
        return false;
    }
    SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    const std::size_t length = std::strlen(command);
    char* line = static_cast<char*>(std::malloc(length + 1));  // CreateProcessA may write into it
    bool started = false;
    if (line != nullptr) {
        std::memcpy(line, command, length + 1);
        started = CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info) != 0;
        std::free(line);
    }
    CloseHandle(child_in);
    CloseHandle(child_out);
    if (!started) {
        CloseHandle(to_child);
        CloseHandle(from_child);
        return false;
    }
    CloseHandle(info.hThread);
    p = PlatformProcess{as_id(info.hProcess), as_id(to_child), as_id(from_child)};
    return true;
}

bool platform_process_write(PlatformProcess& p, const char* bytes, std::size_t count) {
    if (p.to == -1) return false;
    std::size_t done = 0;
    while (done < count) {
        DWORD written = 0;
        if (!WriteFile(as_handle(p.to), bytes + done, static_cast<DWORD>(count - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

int platform_process_read(PlatformProcess& p, char* buffer, int room, int timeout_ms) {
    if (p.from == -1) return -1;
    const HANDLE h = as_handle(p.from);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return -1;
        if (available > 0) {
            DWORD got = 0;
            if (!ReadFile(h, buffer, std::min<DWORD>(available, static_cast<DWORD>(room)), &got, nullptr) || got == 0)
                return -1;
            return static_cast<int>(got);
        }
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        Sleep(1);
    }
}

void platform_process_close_pipes(PlatformProcess& p) {
    if (p.to != -1) CloseHandle(as_handle(p.to));
    if (p.from != -1) CloseHandle(as_handle(p.from));
    p.to = p.from = -1;
}

bool platform_process_wait(PlatformProcess& p, int timeout_ms) {
    if (p.id == -1) return true;
    if (WaitForSingleObject(as_handle(p.id), static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) return false;
    CloseHandle(as_handle(p.id));
    p.id = -1;
    return true;
}

void platform_process_kill(PlatformProcess& p) {
    if (p.id == -1) return;
    TerminateProcess(as_handle(p.id), 1);
    WaitForSingleObject(as_handle(p.id), INFINITE);
    CloseHandle(as_handle(p.id));
    p.id = -1;
}
