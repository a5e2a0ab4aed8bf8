// Descriptors inside the test program, on POSIX and on Windows (the C
// runtime's descriptors over anonymous pipes and files): the tests feed the
// channel through one pipe and read what it wrote from another, and catch
// standard error in a file, so that the unit tests also run as a Windows program.
// One implementation per operating system, as in platform/: io_posix.cpp and
// io_windows.cpp.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace test_io {

// fds[0] reads, fds[1] writes; room: the bytes it holds before a write waits.
bool open(int fds[2], int room);
void close(int fd);
bool write_all(int fd, const std::string& bytes);
// Everything that waits in the pipe now, without waiting for more.
std::string read_waiting(int fd);
int dup(int fd);
void dup2(int from, int to);
// A new empty file open for reading and writing, gone once closed.
int temp_fd();
// The first bytes of the file, up to 4096, without moving its offset.
std::string read_from_start(int fd);
// A descriptor that swallows what is written and reads as ended.
int null_fd();
// A descriptor open for writing only.
int write_only_fd();
// A descriptor number, at least 900, that is not open.
int closed_fd(int open_fd);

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
