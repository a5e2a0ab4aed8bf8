#include "shell/channel.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Raw input is gathered here until a line feed arrives; at most one line of
// LINE_SIZE - 1 bytes is ever delivered at once.
struct LineChannel {
    int input;
    int output;
    bool input_ended;  // the last read found the end of input
    int buffered;
    char buffer[LINE_SIZE];
};

LineChannel channel = {0, 1, false, 0, {}};

// Copies the bytes before the line feed at index p, cut at the first CR, and
// drops the line with its line feed from the buffer.
void deliver_line(char* line, int p) {
    std::memcpy(line, channel.buffer, static_cast<std::size_t>(p));
    line[p] = 0;
    if (char* cr = static_cast<char*>(std::memchr(line, '\r', static_cast<std::size_t>(p)))) *cr = 0;
    channel.buffered -= p + 1;
    std::memmove(channel.buffer, channel.buffer + p + 1, static_cast<std::size_t>(channel.buffered));
}

int find_line_feed() {
    const void* lf = std::memchr(channel.buffer, '\n', static_cast<std::size_t>(channel.buffered));
    return lf == nullptr ? -1 : static_cast<int>(static_cast<const char*>(lf) - channel.buffer);
}

// True when a read would return at once. A pipe is ready when bytes wait or
// its writer has gone; a terminal in line mode only when a whole line has been
// typed; a regular file always; a closed or broken input at once, with an error.
bool input_ready() {
    pollfd p = {channel.input, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && p.revents != 0;
}

}  // namespace

void channel_open_fds(int input_fd, int output_fd) {
    // A front end that goes away must not kill the engine in the middle of a
    // write; write results are not looked at.
    std::signal(SIGPIPE, SIG_IGN);
    channel.input = input_fd;
    channel.output = output_fd;
    channel.input_ended = false;
    channel.buffered = 0;
}

void channel_open() { channel_open_fds(STDIN_FILENO, STDOUT_FILENO); }

bool channel_read_line(char* line) {
    int p = find_line_feed();
    if (p >= 0) {
        deliver_line(line, p);
        return true;
    }
    if (!channel.input_ended && input_ready()) {
        // An input that fails to read (closed at start, a terminal hung up) ends
        // like the end of input.
        const ssize_t n = ::read(channel.input, channel.buffer + channel.buffered,
                                 static_cast<std::size_t>(LINE_SIZE - channel.buffered));
        if (n > 0) channel.buffered += static_cast<int>(n);
        channel.input_ended = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
        p = find_line_feed();
        if (p >= 0) {
            deliver_line(line, p);
            return true;
        }
    }
    if (channel.input_ended && channel.buffered > 0 && channel.buffered < LINE_SIZE) {
        // The last line of a script may lack its line feed: it is still a line.
        channel.buffer[channel.buffered++] = '\n';
        deliver_line(line, channel.buffered - 1);
        return true;
    }
    if (channel.buffered < LINE_SIZE) return false;
    // A full buffer without a line feed: its first LINE_SIZE - 1 bytes go out
    // as a line of their own and the last byte starts the next one.
    std::memcpy(line, channel.buffer, LINE_SIZE - 1);
    line[LINE_SIZE - 1] = 0;
    if (char* cr = static_cast<char*>(std::memchr(line, '\r', LINE_SIZE - 1))) *cr = 0;
    channel.buffer[0] = channel.buffer[LINE_SIZE - 1];
    channel.buffered = 1;
    return true;
}

bool channel_input_ended() { return channel.input_ended && channel.buffered == 0; }

void channel_wait_input() {
    if (find_line_feed() >= 0 || channel.input_ended) return;
    pollfd p = {channel.input, POLLIN, 0};
    ::poll(&p, 1, -1);
}

void channel_write_line(const char* text) {
    char out[LINE_SIZE];
    std::size_t n = std::strlen(text);
    if (n > LINE_SIZE - 2) n = LINE_SIZE - 2;
    std::memcpy(out, text, n);
    out[n++] = '\r';
    out[n++] = '\n';
    // One write puts the whole line out; a line of this size is atomic on a
    // pipe. Only an interrupted or partial write needs a second call.
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(channel.output, out + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<std::size_t>(w);
    }
}

void send_formatted(const char* format, ...) {
    char text[LINE_SIZE];
    va_list args;
    va_start(args, format);
    // At most LINE_SIZE - 2 characters, so the CR LF still fits.
    std::vsnprintf(text, LINE_SIZE - 1, format, args);
    va_end(args);
    channel_write_line(text);
}

void channel_close() {
    ::close(channel.input);
    ::close(channel.output);
}
