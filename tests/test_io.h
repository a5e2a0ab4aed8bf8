// Descriptors inside the test program, on POSIX and on Windows (the C
// runtime's descriptors over anonymous pipes and files): the tests feed the
// channel through one pipe and read what it wrote from another, and catch
// standard error in a file, so that the unit tests also run as a Windows program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <algorithm>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace test_io {

// fds[0] reads, fds[1] writes; room: the bytes it holds before a write waits.
inline bool open(int fds[2], int room) {
#ifdef _WIN32
    return _pipe(fds, static_cast<unsigned>(room), _O_BINARY) == 0;
#else
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[1], F_SETPIPE_SZ, room);
    return true;
#endif
}

inline void close(int fd) {
    if (fd < 0) return;
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
}

inline bool write_all(int fd, const std::string& bytes) {
#ifdef _WIN32
    return _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
#else
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
#endif
}

// Everything that waits in the pipe now, without waiting for more.
inline std::string read_waiting(int fd) {
    std::string text;
    char buf[8192];
#ifdef _WIN32
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    for (DWORD available = 0; PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) && available > 0;) {
        const int n = _read(fd, buf, static_cast<unsigned>(std::min<DWORD>(available, sizeof buf)));
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
#else
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
#endif
    return text;
}

inline int dup(int fd) {
#ifdef _WIN32
    return _dup(fd);
#else
    return ::dup(fd);
#endif
}

inline void dup2(int from, int to) {
#ifdef _WIN32
    _dup2(from, to);
#else
    ::dup2(from, to);
#endif
}

// A new empty file open for reading and writing, gone once closed.
inline int temp_fd() {
#ifdef _WIN32
    char dir[MAX_PATH], path[MAX_PATH];
    if (GetTempPathA(MAX_PATH, dir) == 0 || GetTempFileNameA(dir, "tav", 0, path) == 0) return -1;
    return _open(path, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY);
#else
    char path[] = "/tmp/tavrin-test-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) ::unlink(path);
    return fd;
#endif
}

// The first bytes of the file, up to 4096, without moving its offset.
inline std::string read_from_start(int fd) {
    std::string s(4096, '\0');
#ifdef _WIN32
    const long long at = _lseeki64(fd, 0, SEEK_CUR);
    _lseeki64(fd, 0, SEEK_SET);
    const int n = _read(fd, s.data(), static_cast<unsigned>(s.size()));
    _lseeki64(fd, at, SEEK_SET);
#else
    const ssize_t n = ::pread(fd, s.data(), s.size(), 0);
#endif
    s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return s;
}

// A descriptor that swallows what is written and reads as ended.
inline int null_fd() {
#ifdef _WIN32
    return _open("NUL", _O_RDWR | _O_BINARY);
#else
    return ::open("/dev/null", O_RDWR);
#endif
}

// A descriptor open for writing only.
inline int write_only_fd() {
#ifdef _WIN32
    return _open("NUL", _O_WRONLY | _O_BINARY);
#else
    return ::open("/dev/null", O_WRONLY);
#endif
}

// A descriptor number, at least 900, that is not open.
inline int closed_fd(int open_fd) {
#ifdef _WIN32
    const int fd = _dup2(open_fd, 900) == 0 ? 900 : -1;
#else
    const int fd = ::fcntl(open_fd, F_DUPFD, 900);
#endif
    close(fd);
    return fd;
}

// Ends the program with a message when it lives for longer than the given
// seconds: a call that must return at once but blocks fails the test within
// seconds, instead of holding it until the test runner's own limit.
class BlockGuard {
public:
    BlockGuard(int seconds, const char* message) : watch_([this, seconds, message] {
        std::unique_lock<std::mutex> hold(lock_);
        if (!changed_.wait_for(hold, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::fputs(message, stderr);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }) {}
    ~BlockGuard() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        changed_.notify_all();
        watch_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread watch_;
};

}  // namespace test_io
