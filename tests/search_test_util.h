// Set-up shared by the search tests: the start-up tables, a table of the
// default size, and a pipe that collects the engine's output lines.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/moves.h"
#include "eval/evaluate.h"
#include "eval/pst.h"
#include "search/search.h"
#include "search/see.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/engine.h"
#include "shell/go.h"
#include "shell/options.h"
#include "shell/params.h"

namespace search_test {

inline void init_engine_once() {
    static bool done = false;
    if (done) return;
    done = true;
    option_setup();
    engine_params_init();
    see_values_init();
    eval_tables_init();
    tt_init();
    option_assign("Hash", "16");
    tt_allocate();
    pst_reset();
    eval_read_options();
    search_threads_create();
    search_reset();
    const int quiet = ::open("/dev/null", O_RDWR);
    channel_open_fds(quiet, quiet);
}

// Collects what the search writes on the channel.
struct OutputPipe {
    int fds[2] = {-1, -1};
    OutputPipe() {
        if (::pipe(fds) != 0) return;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        int in[2];
        if (::pipe(in) == 0) {
            ::close(in[1]);
            channel_open_fds(in[0], fds[1]);
        }
    }
    ~OutputPipe() {
        const int quiet = ::open("/dev/null", O_RDWR);
        channel_open_fds(quiet, quiet);
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::vector<std::string> lines() {
        std::string text;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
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
    parse_go(words);
}

inline std::string bestmove_of(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (l.rfind("bestmove ", 0) == 0) return l.substr(9, 4);
    return "";
}

}  // namespace search_test
