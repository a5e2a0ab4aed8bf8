#include "shell/channel.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// Raw input is gathered here until a line feed arrives; at most one line is
// ever delivered at once.
struct LineChannel {
    int input;
    int output;
    bool input_ended;  // the last read found the end of input
    bool output_gone;  // a write failed: no one reads what the engine writes
    int limit;         // bytes the buffer may hold: a longest line, its CR and LF
    bool discarding;   // the rest of a dropped line is still to come
    int buffered;
    char buffer[LONG_LINE_SIZE + 1];
};

constexpr int CUT_LIMIT = LINE_SIZE;
constexpr int LONG_LIMIT = LONG_LINE_SIZE + 1;

LineChannel channel = {0, 1, false, false, CUT_LIMIT, false, 0, {}};

// The line's bytes before the line feed at index p, up to the first CR.
int line_length(int p) {
    const void* cr = std::memchr(channel.buffer, '\r', static_cast<std::size_t>(p));
    return cr == nullptr ? p : static_cast<int>(static_cast<const char*>(cr) - channel.buffer);
}

// Drops the first p bytes and the line feed after them.
void drop_line(int p) {
    channel.buffered -= p + 1;
    std::memmove(channel.buffer, channel.buffer + p + 1, static_cast<std::size_t>(channel.buffered));
}

void deliver_line(char* line, int p) {
    const int n = line_length(p);
    std::memcpy(line, channel.buffer, static_cast<std::size_t>(n));
    line[n] = 0;
    drop_line(p);
}

int find_line_feed() {
    const void* lf = std::memchr(channel.buffer, '\n', static_cast<std::size_t>(channel.buffered));
    return lf == nullptr ? -1 : static_cast<int>(static_cast<const char*>(lf) - channel.buffer);
}


}  // namespace

void channel_open_fds(int input_fd, int output_fd) {
    // A front end that goes away must not kill the engine in the middle of a
    // write: the write fails, and the engine sees that it is alone.
    platform_ignore_broken_pipe();
    channel.input = input_fd;
    channel.output = output_fd;
    channel.input_ended = false;
    channel.output_gone = false;
    channel.limit = CUT_LIMIT;
    channel.discarding = false;
    channel.buffered = 0;
}

void channel_open() { channel_open_fds(platform_stdin_fd(), platform_stdout_fd()); }

void channel_set_long_lines() { channel.limit = LONG_LIMIT; }

namespace {

// The rest of a dropped line goes, up to its line feed if it has come.
void discard_rest() {
    if (!channel.discarding) return;
    const int p = find_line_feed();
    if (p < 0) {
        channel.buffered = 0;
        return;
    }
    drop_line(p);
    channel.discarding = false;
}

// The line ending at the line feed at index p.
LineRead take_line(char* line, int p) {
    if (channel.limit == LONG_LIMIT && line_length(p) > LONG_LINE_SIZE - 1) {
        drop_line(p);
        return LineRead::DROPPED;
    }
    deliver_line(line, p);
    return LineRead::LINE;
}

}  // namespace

LineRead channel_read_line(char* line) {
    discard_rest();
    int p = find_line_feed();
    if (p >= 0) return take_line(line, p);
    if (!channel.input_ended && platform_input_ready(channel.input)) {
        int n = 0;
        const PlatformRead r = platform_input_read(channel.input, channel.buffer + channel.buffered,
                                                   channel.limit - channel.buffered, &n);
        if (r == PlatformRead::DATA) channel.buffered += n;
        channel.input_ended = r == PlatformRead::ENDED;
        discard_rest();
        p = find_line_feed();
        if (p >= 0) return take_line(line, p);
    }
    if (channel.input_ended && channel.buffered > 0 && channel.buffered < channel.limit) {
        // The last line of a script may lack its line feed: it is still a line.
        channel.buffer[channel.buffered++] = '\n';
        return take_line(line, channel.buffered - 1);
    }
    if (channel.buffered < channel.limit) return LineRead::NONE;
    if (channel.limit == LONG_LIMIT) {
        // A full buffer without a line feed: the line is too long to be read whole,
        // and a piece of it would be a wrong command.
        channel.buffered = 0;
        channel.discarding = true;
        return LineRead::DROPPED;
    }
    // Its first LINE_SIZE - 1 bytes go out as a line of their own and the last
    // byte starts the next one.
    std::memcpy(line, channel.buffer, LINE_SIZE - 1);
    line[LINE_SIZE - 1] = 0;
    if (char* cr = static_cast<char*>(std::memchr(line, '\r', LINE_SIZE - 1))) *cr = 0;
    channel.buffer[0] = channel.buffer[LINE_SIZE - 1];
    channel.buffered = 1;
    return LineRead::LINE;
}

bool channel_input_ended() { return channel.input_ended && channel.buffered == 0; }

void channel_wait_input() {
    if (find_line_feed() >= 0 || channel.input_ended) return;
    platform_input_wait(channel.input);
}

void channel_write_line(const char* text) {
    char out[LINE_SIZE];
    std::size_t n = std::strlen(text);
    if (n > LINE_SIZE - 2) n = LINE_SIZE - 2;
    std::memcpy(out, text, n);
    out[n++] = '\r';
    out[n++] = '\n';
    // One write puts the whole line out; a line of this size is atomic on a pipe.
    if (!platform_output_write(channel.output, out, n)) channel.output_gone = true;
}

bool channel_output_gone() { return channel.output_gone; }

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
    platform_close(channel.input);
    platform_close(channel.output);
}
