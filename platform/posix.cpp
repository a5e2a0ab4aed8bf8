// The platform functions on Linux and the other Unix systems.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

void platform_streams_setup() {
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void platform_ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

// A pipe is ready when bytes wait or its writer has gone; a terminal in line
// mode only when a whole line has been typed; a regular file always; a closed
// or broken input at once, with an error.
bool platform_input_ready(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && p.revents != 0;
}

PlatformRead platform_input_read(int fd, char* buffer, int room, int* count) {
    const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(room));
    if (n > 0) {
        *count = static_cast<int>(n);
        return PlatformRead::DATA;
    }
    // An input that fails to read (closed at start, a terminal hung up) ends
    // like the end of input.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return PlatformRead::NONE;
    return PlatformRead::ENDED;
}

void platform_input_wait(int fd) {
    pollfd p = {fd, POLLIN, 0};
    ::poll(&p, 1, -1);
}

bool platform_output_write(int fd, const char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t w = ::write(fd, bytes + done, count - done);
        if (w < 0 && errno == EINTR) continue;
        // An output the front end left non-blocking is full, not gone: wait for room.
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

void platform_close(int fd) { ::close(fd); }
int platform_stdin_fd() { return STDIN_FILENO; }
int platform_stdout_fd() { return STDOUT_FILENO; }
bool platform_stdout_is_terminal() { return ::isatty(STDOUT_FILENO) != 0; }
int platform_null_fd() { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }

std::int64_t platform_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void platform_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// On Linux a niceness belongs to each thread, so every thread that exists now
// is lowered, and threads created later inherit it; a niceness already above 5
// is left as it is.
void platform_lower_priority() {
    constexpr int BELOW_NORMAL_NICENESS = 5;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return;
    while (const dirent* d = ::readdir(tasks)) {
        const int tid = std::atoi(d->d_name);
        if (tid <= 0) continue;
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno == 0 && now < BELOW_NORMAL_NICENESS)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), BELOW_NORMAL_NICENESS);
    }
    ::closedir(tasks);
}

// What /proc/meminfo calls MemAvailable.
std::int64_t platform_memory_available() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return -1;
    char line[256];
    long long kilobytes = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1) break;
    std::fclose(f);
    return kilobytes < 0 ? -1 : static_cast<std::int64_t>(kilobytes) * 1024;
}

// Transparent huge pages for the whole 2 MiB pages inside the block.
void platform_advise_large_pages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

void* platform_table_alloc(std::size_t bytes) {
    void* block = std::calloc(bytes, 1);
    if (block != nullptr) platform_advise_large_pages(block, bytes);
    return block;
}

void platform_table_free(void* block) { std::free(block); }

void platform_exit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    platform_write_profile();
    std::_Exit(code);
}

namespace {

void (*interrupt_handler)() = nullptr;

extern "C" void on_interrupt(int) {
    if (interrupt_handler != nullptr) interrupt_handler();
}

}  // namespace

void platform_on_interrupt(void (*handler)()) {
    interrupt_handler = handler;
    ::signal(SIGINT, on_interrupt);
    ::signal(SIGTERM, on_interrupt);
}

bool platform_process_start(PlatformProcess& p, const char* command) {
    p = PlatformProcess{-1, -1, -1};
    const std::size_t length = std::strlen(command);
    char* line = static_cast<char*>(std::malloc(length + 6));
    if (line == nullptr) return false;
    std::memcpy(line, "exec ", 5);
    std::memcpy(line + 5, command, length + 1);
    int in[2], out[2];
    // Close-on-exec, so that other children never hold these pipes open.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        std::free(line);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        std::free(line);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char sh[] = "/bin/sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, line, nullptr};
    // A process group of its own: Ctrl-C reaches the parent, which then ends
    // its work and asks the child to quit, instead of killing the child in the
    // middle of a move.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    std::free(line);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    p = PlatformProcess{pid, in[1], out[0]};
    return true;
}

bool platform_process_write(PlatformProcess& p, const char* bytes, std::size_t count) {
    if (p.to < 0) return false;
    return platform_output_write(static_cast<int>(p.to), bytes, count);
}

int platform_process_read(PlatformProcess& p, char* buffer, int room, int timeout_ms) {
    if (p.from < 0) return -1;
    pollfd fd = {static_cast<int>(p.from), POLLIN, 0};
    const int ready = ::poll(&fd, 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    const ssize_t n = ::read(static_cast<int>(p.from), buffer, static_cast<std::size_t>(room));
    if (n < 0 && errno == EINTR) return 0;
    return n <= 0 ? -1 : static_cast<int>(n);
}

void platform_process_close_pipes(PlatformProcess& p) {
    if (p.to >= 0) ::close(static_cast<int>(p.to));
    if (p.from >= 0) ::close(static_cast<int>(p.from));
    p.to = p.from = -1;
}

bool platform_process_wait(PlatformProcess& p, int timeout_ms) {
    if (p.id <= 0) return true;
    const pid_t pid = static_cast<pid_t>(p.id);
    for (int waited = 0;; waited += 10) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            p.id = -1;
            return true;
        }
        if (waited >= timeout_ms) return false;
        platform_sleep_ms(10);
    }
}

// Only our own child, by its id.
void platform_process_kill(PlatformProcess& p) {
    if (p.id <= 0) return;
    const pid_t pid = static_cast<pid_t>(p.id);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    p.id = -1;
}
