// One engine process over pipes, as a front end drives it, and the checks that the
// tests of whole sessions share: how long an answer may take, legal moves, a clean
// exit, the threads that search, and a game between two engines. Each test file takes
// what it needs of them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixtures.h"
#include "engine_command.h"
#include "board/moves.h"
#include "shell/notation.h"

namespace {

using Clock = std::chrono::steady_clock;

// A wait with no time promise behind it (start-up, a search bounded by its depth):
// sanitizer builds on a loaded machine are slow.
constexpr double LONG_WAIT = 120.0;

// What an answer may take beyond its promise ("at once", or a search's time limit).
// Only a fault takes longer: a "stop" ignored, a clock misread, a thread never joined.
// Sanitizer builds run many engines at once, each several times slower; the clocks of
// their games are longer by SLOWDOWN, since an engine sees only part of its own lag.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double ANSWER_SLACK = 15.0;
constexpr double SLOWDOWN = 4.0;
#else
// Seen on a busy 2-core machine: a readyok 2.9 s after isready that followed a burst
// of lines, with nothing wrong.
constexpr double ANSWER_SLACK = 6.0;
constexpr double SLOWDOWN = 1.0;
#endif

[[maybe_unused]] double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One time limit for several lines together: a line every few seconds must not stretch it.
struct Deadline {
    Clock::time_point end;
    explicit Deadline(double seconds)
        : end(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))) {}
    double left() const { return std::max(0.0, std::chrono::duration<double>(end - Clock::now()).count()); }
};

// One engine process on pipes; its standard error goes to a file.
class Engine {
public:
    Engine() {
        // An engine that has ended must fail the test on what it said, not kill it on a write.
        ::signal(SIGPIPE, SIG_IGN);
        char path[] = "/tmp/tavrin-stderr-XXXXXX";
        // Close-on-exec: an engine started later must not hold this one's pipes open, or
        // this one would never see the end of its input.
        const int err = ::mkostemp(path, O_CLOEXEC);
        stderr_path_ = path;
        int in[2], out[2];
        if (err < 0 || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1], err}) ::close(fd);
            // As a front end starts it: the ignored SIGPIPE above must not be inherited.
            ::signal(SIGPIPE, SIG_DFL);
            exec_engine();
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err);
        to_engine_ = in[1];
        from_engine_ = out[0];
        sent_ = Clock::now();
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

    void send(const std::string& line) { send_raw(line + "\n"); }

    // Bytes as they are: a last line without its line feed, a burst of lines.
    void send_raw(const std::string& text) {
        sent_ = Clock::now();
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(to_engine_, text.data() + done, text.size() - done);
            if (n <= 0) return;  // the engine has gone; what it said is checked
            done += static_cast<std::size_t>(n);
        }
    }

    // The end of the engine's input, as when its front end goes away.
    void close_input() {
        if (to_engine_ >= 0) ::close(to_engine_);
        to_engine_ = -1;
    }

    // The end of the engine's output, as when its front end stops reading.
    void close_output() {
        if (from_engine_ >= 0) ::close(from_engine_);
        from_engine_ = -1;
        output_ended_ = true;
    }

    // Seconds since the last line was sent.
    double since_send() const { return seconds_since(sent_); }

    // The next line without its line end, or false when none comes within the time.
    bool read_line(std::string& line, double seconds) {
        if (!read_line_raw(line, seconds)) return false;
        line = line.substr(0, line.find_first_of("\r\n"));
        return true;
    }

    // The next line with its line end as the engine wrote it.
    bool read_line_raw(std::string& line, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                line = buffer_.substr(0, lf + 1);
                buffer_.erase(0, lf + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || output_ended_) return false;
            pollfd p = {from_engine_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(from_engine_, chunk, sizeof chunk);
            if (n <= 0) {
                output_ended_ = true;
                return false;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Whether the engine has closed its output (it has ended).
    bool output_ended() const { return output_ended_ && buffer_.find('\n') == std::string::npos; }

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
        if (exited_) return exit_code_;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exit_code_;
            }
            if (Clock::now() >= end) break;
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

    // Start-up: the banner, then the engine is ready for commands. A start that fails
    // reports how the process ended and what it wrote on standard error.
    bool start() {
        if (pid_ > 0 && read_line_raw(banner_, LONG_WAIT)) return true;
        ADD_FAILURE() << "no banner; exit code " << wait_exit(ANSWER_SLACK) << ", standard error: " << error_text();
        return false;
    }
    // The first line, with its line end.
    const std::string& banner() const { return banner_; }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int exit_code_ = -1;
    int to_engine_ = -1;
    int from_engine_ = -1;
    bool output_ended_ = false;
    std::string buffer_;
    std::string banner_;
    std::string stderr_path_;
    Clock::time_point sent_;
};

constexpr const char* AFTER_H2E2_H9G7_FEN = "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w - - 0 1";

[[maybe_unused]] bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

[[maybe_unused]] std::string word_after(const std::string& line, const std::string& word) {
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        if (w == word && in >> w) return w;
    return "";
}

// The board a "position startpos|fen FEN [moves ...]" line sets, built with the board's
// own FEN reader and moves (not the engine's command parser); every move must be legal.
[[maybe_unused]] void board_of_position(Board& b, const std::string& position) {
    const std::size_t fen_at = position.find(" fen ");
    const std::size_t moves_at = position.find(" moves ");
    const std::string fen = fen_at == std::string::npos
                                ? std::string(START_FEN)
                                : position.substr(fen_at + 5, moves_at == std::string::npos ? std::string::npos
                                                                                             : moves_at - fen_at - 5);
    board_from_fen(b, fen.c_str());
    if (moves_at == std::string::npos) return;
    std::istringstream in(position.substr(moves_at + 7));
    for (std::string text; in >> text;) {
        ASSERT_TRUE(is_legal(b, text)) << text << " in " << position;
        const Move m = move_parse(text.c_str());
        board_set_move_at(b, b.history_size, m | (move_gives_check(m, b) ? MOVE_CHECK_BIT : 0));
        UndoInfo u;
        play_move(b, m, u);
    }
}

[[maybe_unused]] bool sanitizer_report(const std::string& text) {
    return text.find("Sanitizer") != std::string::npos || text.find("runtime error") != std::string::npos;
}

// The engine, told to end, ends at once with code 0 and without a sanitizer's report.
[[maybe_unused]] void expect_clean_exit(Engine& e) {
    EXPECT_EQ(e.wait_exit(ANSWER_SLACK), 0) << "no exit within " << ANSWER_SLACK << " s";
    EXPECT_FALSE(sanitizer_report(e.error_text())) << e.error_text();
}

// Waits out start-up, which has no time promise: "readyok" comes once the engine's
// tables are made (seconds under a sanitizer on a loaded machine). Only then do the
// bounds on answers apply.
[[maybe_unused]] bool wait_ready(Engine& e) {
    e.send("isready");
    return !e.read_until("readyok", LONG_WAIT).empty();
}

// The lines up to the one that begins with `prefix`, which must come within `seconds`.
[[maybe_unused]] std::vector<std::string> answer_within(Engine& e, const std::string& prefix, double seconds) {
    const std::vector<std::string> lines = e.read_until(prefix, seconds);
    EXPECT_FALSE(lines.empty()) << "no \"" << prefix << "\" within " << seconds << " s";
    return lines;
}

// ---- The engine's threads, as the system sees them (Linux) ----

// Threads that ThreadSanitizer adds to every process it watches.
#if defined(__SANITIZE_THREAD__)
constexpr int SANITIZER_THREADS = 1;
#else
constexpr int SANITIZER_THREADS = 0;
#endif

// Each of the engine's threads at this moment: its id and the fields of its
// /proc/PID/task/TID/stat that follow the name, from the state (field 3) on. Empty
// where the system has no /proc.
[[maybe_unused]] std::vector<std::pair<int, std::vector<std::string>>> thread_stats(const Engine& e) {
    const std::string dir = "/proc/" + std::to_string(e.pid()) + "/task";
    std::vector<std::pair<int, std::vector<std::string>>> stats;
    DIR* tasks = ::opendir(dir.c_str());
    if (tasks == nullptr) return stats;
    while (const dirent* t = ::readdir(tasks)) {
        if (t->d_name[0] == '.') continue;
        // A thread may end between the listing and the reading: it is then left out.
        const int fd = ::open((dir + "/" + t->d_name + "/stat").c_str(), O_RDONLY);
        if (fd < 0) continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        const std::string text(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        // "pid (name) S ...": the fields follow the name, which may hold blanks.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream in(text.substr(close + 1));
        std::vector<std::string> fields;
        for (std::string f; in >> f;) fields.push_back(f);
        if (!fields.empty()) stats.emplace_back(std::atoi(t->d_name), fields);
    }
    ::closedir(tasks);
    return stats;
}

// The state of each of the engine's threads at this moment, one letter each as the
// system gives it: R running or ready to run, S asleep, D waiting on the disk or a page.
[[maybe_unused]] std::string thread_states(const Engine& e) {
    std::string states;
    for (const auto& [tid, fields] : thread_stats(e)) states += fields[0][0];
    std::sort(states.begin(), states.end());
    return states;
}

// The niceness of each of the engine's threads (field 19 of its stat), by thread id.
[[maybe_unused]] std::vector<std::pair<int, int>> thread_niceness(const Engine& e) {
    constexpr std::size_t NICE = 19 - 3;  // the fields start at the state, field 3
    std::vector<std::pair<int, int>> nice;
    for (const auto& [tid, fields] : thread_stats(e))
        if (fields.size() > NICE) nice.emplace_back(tid, std::stoi(fields[NICE]));
    return nice;
}

// The engine's threads: all of them, or those running or ready to run at this moment.
[[maybe_unused]] int engine_threads(const Engine& e, bool running_only) {
    const std::string states = thread_states(e);
    return static_cast<int>(running_only ? std::count(states.begin(), states.end(), 'R') : states.size());
}

[[maybe_unused]] int running_threads(const Engine& e) { return engine_threads(e, true); }

// The most threads seen running at once over the time (at least five looks): a thread
// briefly off the processor, waiting on a page or a lock, does not lower it. Until
// `wanted` are seen, it looks on for up to `patience` seconds: on a loaded machine the
// threads that a search wakes may wait their turn for the lock they woke on.
[[maybe_unused]] int most_running_threads(const Engine& e, double seconds, int wanted = 0, double patience = 0) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    const auto last = start + std::chrono::duration<double>(std::max(seconds, patience));
    int most = 0;
    for (int looks = 0; looks < 5 || Clock::now() < end || (most < wanted && Clock::now() < last); ++looks) {
        most = std::max(most, running_threads(e));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return most;
}

// The number of the engine's threads once it holds for five looks in a row: a thread
// that is ending is not counted. The last number seen when it never settles in time.
[[maybe_unused]] int settled_thread_count(const Engine& e, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int last = -1, times = 0;
    for (;;) {
        const int now = engine_threads(e, false);
        times = now == last ? times + 1 : 1;
        last = now;
        if (times == 5 || Clock::now() >= end) return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether every thread of the engine rests (none running) for five samples in a row
// within the time.
[[maybe_unused]] bool comes_to_rest(const Engine& e, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int resting = 0; resting < 5; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        resting = running_threads(e) == 0 ? resting + 1 : 0;
        if (resting < 5 && Clock::now() >= end) return false;
    }
    return true;
}

// ---- A game between two engines ----

// How each move of a game is timed: a fixed time per move, or a clock per side that
// runs down by what each answer took and gains the increment after it.
struct GameTime {
    double movetime = 0;   // seconds a move; 0: the clocks below
    double base[2] = {0, 0};
    double increment[2] = {0, 0};
};

// Plays from the start position until no legal move is left, the position repeats or
// max_plies. Every answer must be a legal move, come within its time (the movetime plus
// the slack), and leave its side's clock above zero: a side that would lose on time fails.
[[maybe_unused]] int play_game(Engine& red, Engine& black, int max_plies, const GameTime& time) {
    if (!wait_ready(red) || !wait_ready(black)) {
        ADD_FAILURE() << "an engine never started";
        return 0;
    }
    static Board b;
    board_from_fen(b, START_FEN);
    std::string moves;
    double left[2] = {time.base[0], time.base[1]};
    auto ms = [](double s) { return std::to_string(static_cast<long long>(s * 1000)); };
    int plies = 0;
    for (; plies < max_plies; ++plies) {
        MoveList legal;
        list_legal_moves(legal, b);
        if (legal.count == 0 || position_repeats(b)) break;
        const int side = plies % 2;
        Engine& e = side == 0 ? red : black;
        e.send("position startpos" + (moves.empty() ? std::string() : " moves" + moves));
        const std::string go =
            time.movetime > 0 ? "go movetime " + ms(time.movetime)
                              : "go wtime " + ms(left[0]) + " btime " + ms(left[1]) + " winc " + ms(time.increment[0]) +
                                    " binc " + ms(time.increment[1]);
        e.send(go);
        const double allowed = time.movetime > 0 ? time.movetime + ANSWER_SLACK : left[side] + ANSWER_SLACK;
        const std::vector<std::string> lines = e.read_until("bestmove ", allowed);
        const double took = e.since_send();
        if (lines.empty()) {
            ADD_FAILURE() << "ply " << plies << ": no bestmove within " << allowed << " s after " << go;
            return plies;
        }
        if (time.movetime == 0) {
            left[side] -= took;
            EXPECT_GT(left[side], 0.0) << "ply " << plies << ": lost on time, " << took << " s after " << go;
            if (left[side] <= 0) return plies;
            left[side] += time.increment[side];
        }
        const std::string m = word_after(lines.back(), "bestmove");
        if (!is_legal(b, m)) {
            ADD_FAILURE() << "ply " << plies << ": " << m << " after" << moves;
            return plies;
        }
        const Move move = move_parse(m.c_str());
        board_set_move_at(b, b.history_size, move | (move_gives_check(move, b) ? MOVE_CHECK_BIT : 0));
        UndoInfo u;
        play_move(b, move, u);
        moves += " " + m;
    }
    return plies;
}

}  // namespace
