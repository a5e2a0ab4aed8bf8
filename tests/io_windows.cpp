// The test program's descriptors on Windows: the C runtime's descriptors over
// anonymous pipes and files (see test_io.h).
#include "test_io.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>

namespace test_io {

// Binary mode keeps a line feed from becoming CR LF, so the bytes read are the bytes written.
bool open(int fds[2], int room) { return _pipe(fds, static_cast<unsigned>(room), _O_BINARY) == 0; }

void close(int fd) {
    if (fd >= 0) _close(fd);
}

bool write_all(int fd, const std::string& bytes) {
    return _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
}

std::string read_waiting(int fd) {
    std::string text;
    char buf[8192];
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // Peeking takes nothing and does not wait, whereas _read on an empty pipe would block while a
    // write end is open.
    for (DWORD available = 0; PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) && available > 0;) {
        // Never asks for more than is waiting or fits: 10000 bytes come as 8192, then 1808.
        const int n = _read(fd, buf, static_cast<unsigned>(std::min<DWORD>(available, sizeof buf)));
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

int dup(int fd) { return _dup(fd); }

void dup2(int from, int to) { _dup2(from, to); }

int temp_fd() {
    char dir[MAX_PATH], path[MAX_PATH];
    if (GetTempPathA(MAX_PATH, dir) == 0 || GetTempFileNameA(dir, "tav", 0, path) == 0) return -1;
    // GetTempFileNameA, given 0, has already created the file, so _O_CREAT is not needed;
    // _O_TEMPORARY deletes it when its last descriptor is closed.
    return _open(path, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY);
}

std::string read_from_start(int fd) {
    std::string s(4096, '\0');
    // Reading moves the offset, which duplicates share; it is put back afterwards so that later
    // writes continue from the same place.
    const long long at = _lseeki64(fd, 0, SEEK_CUR);
    _lseeki64(fd, 0, SEEK_SET);
    const int n = _read(fd, s.data(), static_cast<unsigned>(s.size()));
    _lseeki64(fd, at, SEEK_SET);
    s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return s;
}

int null_fd() { return _open("NUL", _O_RDWR | _O_BINARY); }

int write_only_fd() { return _open("NUL", _O_WRONLY | _O_BINARY); }

int closed_fd(int open_fd) {
    // _dup2 returns 0 on success, not the new descriptor, so the number is given here.
    const int fd = _dup2(open_fd, 900) == 0 ? 900 : -1;
    close(fd);
    return fd;
}

}  // namespace test_io
