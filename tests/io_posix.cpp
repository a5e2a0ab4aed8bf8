// The test program's descriptors on POSIX (see test_io.h).
#include "test_io.h"

#include <fcntl.h>
#include <unistd.h>

namespace test_io {

bool open(int fds[2], int room) {
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[1], F_SETPIPE_SZ, room);
    return true;
}

void close(int fd) {
    if (fd >= 0) ::close(fd);
}

bool write_all(int fd, const std::string& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Takes only what the pipe holds now: with O_NONBLOCK set, read on an empty pipe returns -1
// instead of waiting, and that ends the loop.
std::string read_waiting(int fd) {
    std::string text;
    char buf[8192];
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

int dup(int fd) { return ::dup(fd); }

void dup2(int from, int to) { ::dup2(from, to); }

int temp_fd() {
    char path[] = "/tmp/tavrin-test-XXXXXX";
    const int fd = ::mkstemp(path);
    // The name goes at once; the file itself lives until its last descriptor is closed.
    if (fd >= 0) ::unlink(path);
    return fd;
}

// At most the first 4096 bytes. pread leaves the file offset alone, so a writer sharing it carries
// on where it was.
std::string read_from_start(int fd) {
    std::string s(4096, '\0');
    const ssize_t n = ::pread(fd, s.data(), s.size(), 0);
    s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return s;
}

int null_fd() { return ::open("/dev/null", O_RDWR); }

int write_only_fd() { return ::open("/dev/null", O_WRONLY); }

// The copy gets the lowest free number from 900 up; once closed, ordinary opens, which take the
// lowest free number, are unlikely to reuse it.
int closed_fd(int open_fd) {
    const int fd = ::fcntl(open_fd, F_DUPFD, 900);
    close(fd);
    return fd;
}

}  // namespace test_io
