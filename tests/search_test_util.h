// Set-up shared by the search tests: the start-up tables, a table of the
// default size, and a pipe that collects the engine's output lines.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "board/moves.h"
#include "eval/evaluate.h"
#include "eval/params.h"
#include "eval/pst.h"
#include "search/search.h"
#include "search/see.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/engine.h"
#include "shell/go.h"
#include "shell/options.h"
#include "tests/test_io.h"

namespace search_test {

// Where the channel points when no test listens.
inline int quiet_fd() {
    static const int fd = test_io::null_fd();
    return fd;
}

// A table of the given "Hash", wholly resident before the test goes on: every
// search sees the whole table, the same results on every run.
inline void resident_table(const char* megabytes) {
    option_assign("Hash", megabytes);
    tt_init();
    tt_allocate(option_value_int("Hash"));
    tt_wait_resident();
}

inline void init_engine_once() {
    static bool done = false;
    if (done) return;
    done = true;
    option_setup();
    engine_params_init();
    see_values_init();
    eval_tables_init();
    resident_table("16");
    pst_reset();
    option_apply_lazy_eval();
    search_threads_create(option_value_int("Threads"));
    search_reset();
    channel_open_fds(quiet_fd(), quiet_fd());
}

// Collects what the search writes on the channel, and feeds it command lines.
struct OutputPipe {
    int fds[2] = {-1, -1};
    int in[2] = {-1, -1};
    OutputPipe() {
        if (!test_io::open(fds, 1 << 20) || !test_io::open(in, 1 << 16)) return;
        channel_open_fds(in[0], fds[1]);
    }
    ~OutputPipe() {
        channel_open_fds(quiet_fd(), quiet_fd());
        for (int fd : {fds[0], fds[1], in[0], in[1]}) test_io::close(fd);
    }
    // A command that the search will read at one of its periodic checks.
    void send(const char* line) {
        const std::string text = std::string(line) + "\n";
        test_io::write_all(in[1], text);
    }
    std::vector<std::string> lines() {
        const std::string text = test_io::read_waiting(fds[0]);
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t p; (p = text.find('\n', start)) != std::string::npos; start = p + 1) {
            std::string line = text.substr(start, p - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
};

// Sets engine_board and runs "go" with the given words; the result line is on the pipe.
inline void go(const char* fen, const char* words) {
    board_from_fen(engine_board, fen);
    go_search(words, UCCI_GO_RULES);
}

inline std::string bestmove_of(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (l.rfind("bestmove ", 0) == 0) return l.substr(9, 4);
    return "";
}

}  // namespace search_test
