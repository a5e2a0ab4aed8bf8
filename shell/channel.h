// The line channel on standard input and output: whole lines in without
// waiting, one write per reply line ending in CR LF.
#pragma once

// A line as UCCI reads it: at most 4095 bytes, a longer one cut into pieces.
constexpr int LINE_SIZE = 4096;
// A line as UCI reads it: at most 65535 bytes before its line end, a longer one
// dropped whole. A UCI front end sends the whole game on every move.
constexpr int LONG_LINE_SIZE = 65536;

enum class LineRead {
    NONE,     // no whole line waits
    LINE,     // a line was delivered
    DROPPED,  // a line too long for long-line mode was dropped whole (said once per line)
};

void channel_open();
// The same channel on other descriptors (the tests feed it through pipes).
void channel_open_fds(int input_fd, int output_fd);
// From then on lines are read whole up to LONG_LINE_SIZE - 1 bytes (UCI);
// before, they are cut at LINE_SIZE - 1 bytes (UCCI).
void channel_set_long_lines();
// line: LONG_LINE_SIZE bytes in long-line mode, else LINE_SIZE.
LineRead channel_read_line(char* line);
// True once the input has ended (or failed) and every line of it has been read.
bool channel_input_ended();
// Blocks until a line may be waiting: at once when a whole line is buffered or
// the input has ended, else until input arrives.
void channel_wait_input();
void channel_write_line(const char* text);
// A write has failed: the front end has gone (its pipe closed), and nothing the
// engine writes from now on can be read.
bool channel_output_gone();
void send_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void channel_close();
