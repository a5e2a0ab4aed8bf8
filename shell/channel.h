// The line channel on standard input and output: whole lines in without
// waiting, one write per reply line ending in CR LF.
#pragma once

constexpr int LINE_SIZE = 4096;

void channel_open();
// The same channel on other descriptors (the tests feed it through pipes).
void channel_open_fds(int input_fd, int output_fd);
bool channel_read_line(char* line);  // line: LINE_SIZE bytes
// True once the input has ended (or failed) and every line of it has been read.
bool channel_input_ended();
// Blocks until a line may be waiting: at once when a whole line is buffered or
// the input has ended, else until input arrives.
void channel_wait_input();
void channel_write_line(const char* text);
void send_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void channel_close();
