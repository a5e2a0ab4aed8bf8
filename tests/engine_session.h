// One engine process over pipes, as a front end drives it, and the checks that the
// tests of whole sessions share.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine_command.h"
#include "board/moves.h"
#include "shell/notation.h"

namespace {

using Clock = std::chrono::steady_clock;

// One engine process on pipes; its standard error goes to a file.
class Engine {
public:
    Engine() {
        char path[] = "/tmp/tavrin-stderr-XXXXXX";
        const int err = ::mkstemp(path);
        stderr_path_ = path;
        int in[2], out[2];
        if (err < 0 || ::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1], err}) ::close(fd);
            exec_engine();
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err);
        to_engine_ = in[1];
        from_engine_ = out[0];
    }
    ~Engine() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (to_engine_ >= 0) ::close(to_engine_);
        if (from_engine_ >= 0) ::close(from_engine_);
        ::unlink(stderr_path_.c_str());
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(to_engine_, text.data(), text.size()) < 0) return;
    }

    // The next line, or false when none comes within the time.
    bool read_line(std::string& line, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                line = buffer_.substr(0, lf);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                buffer_.erase(0, lf + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p = {from_engine_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(from_engine_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Lines up to and including the first that begins with `prefix`; empty when it never comes.
    std::vector<std::string> read_until(const std::string& prefix, double seconds) {
        std::vector<std::string> lines;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        std::string line;
        for (;;) {
            const double left = std::chrono::duration<double>(end - Clock::now()).count();
            if (left <= 0 || !read_line(line, left)) return {};
            lines.push_back(line);
            if (line.rfind(prefix, 0) == 0) return lines;
        }
    }

    // Lines that arrive within the time, none of them awaited.
    std::vector<std::string> drain(double seconds) {
        std::vector<std::string> lines;
        std::string line;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const double left = std::chrono::duration<double>(end - Clock::now()).count();
            if (left <= 0 || !read_line(line, left)) return lines;
            lines.push_back(line);
        }
    }

    // The exit code, or -1 when the process is still running after the time.
    int wait_exit(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    std::string error_text() const {
        std::ifstream f(stderr_path_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Start-up: the banner, then the engine is ready for commands.
    bool start() {
        std::string banner;
        return pid_ > 0 && read_line(banner, 30.0);
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int to_engine_ = -1;
    int from_engine_ = -1;
    std::string buffer_;
    std::string stderr_path_;
};

constexpr const char* AFTER_H2E2_H9G7_FEN = "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w - - 0 1";

// Generous: sanitizer builds on a loaded two-core machine are slow.
constexpr double LONG_WAIT = 120.0;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string word_after(const std::string& line, const std::string& word) {
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        if (w == word && in >> w) return w;
    return "";
}

// Whether the move text is a legal move of the position.
bool is_legal(Board& b, const std::string& text) {
    const Move m = move_parse(text.c_str());
    MoveList legal;
    list_legal_moves(legal, b);
    for (int i = 0; i < legal.count; ++i)
        if (legal.moves[i] == m) return true;
    return false;
}

bool sanitizer_report(const std::string& text) {
    return text.find("Sanitizer") != std::string::npos || text.find("runtime error") != std::string::npos;
}

// The engine, told to end, ends with code 0 and without a sanitizer's report.
void expect_clean_exit(Engine& e) {
    EXPECT_EQ(e.wait_exit(LONG_WAIT), 0);
    EXPECT_FALSE(sanitizer_report(e.error_text())) << e.error_text();
}

}  // namespace
