// The engine as a front end sees it: "go" and its lines through the real
// binary, the threads, and a whole game of the engine against itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/moves.h"
#include "shell/notation.h"
#include "tests/engine_session.h"
#include "tests/search_test_util.h"

TEST(Go, DepthOneGivesALegalBestMove) {
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("position startpos");
    e.send("go depth 1");
    const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
    ASSERT_FALSE(lines.empty());
    static Board b;
    board_from_fen(b, START_FEN);
    EXPECT_TRUE(is_legal(b, lines.back().substr(9, 4))) << lines.back();
}

TEST(Go, LinesOfOneSearchComeInOrder) {
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("setoption name Threads value 1");
    e.send("position startpos moves h2e2 h9g7");
    e.send("go depth 4");
    const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "time limit(0.0s, 0.0s)");
    for (std::size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_TRUE(starts_with(lines[i], "info ")) << lines[i];
    EXPECT_TRUE(starts_with(lines[lines.size() - 2], "info hashfull ")) << lines[lines.size() - 2];
    const std::string& best = lines.back();
    // "bestmove M ponder P score S time T nps N depth D nodes K"
    EXPECT_EQ(word_after(best, "depth"), "4") << best;
    EXPECT_NE(word_after(best, "ponder"), "") << best;
    EXPECT_NE(word_after(best, "nodes"), "") << best;
    // The best lines before it show the depths one by one.
    int deepest = 0;
    for (const std::string& l : lines)
        if (starts_with(l, "info thread 0 depth ")) deepest = std::max(deepest, std::stoi(word_after(l, "depth")));
    EXPECT_EQ(deepest, 4);
}

TEST(Go, TimeLimitLineForEachKindOfClock) {
    struct Case {
        const char* ponder_option;
        const char* words;
        const char* expected;
    };
    const Case cases[] = {
        {"false", "wtime 300000", "time limit(5.9s, 18.9s)"},
        {"true", "wtime 300000", "time limit(7.4s, 18.9s)"},
        {"false", "wtime 500", "time limit(0.1s, 0.1s)"},
        {"false", "movetime 2000", "time limit(10.0s, 2.0s)"},
        {"false", "movetime 2000 mintime 1500", "time limit(1.5s, 2.0s)"},
        {"false", "wtime 300000 movestogo 40 winc 1000", "time limit(6.3s, 20.2s)"},
        {"false", "btime 300000", "time limit(0.0s, 0.0s)"},
    };
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("setoption name Threads value 1");
    for (const Case& c : cases) {
        e.send(std::string("setoption name Ponder value ") + c.ponder_option);
        // The depth limit keeps every search short.
        e.send(std::string("go depth 1 ") + c.words);
        const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
        ASSERT_FALSE(lines.empty()) << c.words;
        EXPECT_EQ(lines.front(), c.expected) << c.words;
    }
    // The divisors are used as they are above their declared range; below 1 they count as 1.
    // A hard limit of the whole clock is then capped at half of it (after the lag allowance).
    e.send("setoption name Ponder value false");
    e.send("setoption name Timek1 value 200");
    e.send("setoption name Timek2 value 0");
    e.send("go depth 1 wtime 300000");
    const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "time limit(1.4s, 149.9s)");
}

// A negative number on the "go" line is a number (0), never an absent word: a clock at
// or below zero, a movetime, depth or mate of 0 all answer with a legal move after the
// shortest search, where they once searched without any limit until "stop".
TEST(Go, NegativeNumbersAnswerAtOnce) {
    struct Case {
        const char* words;
        const char* time_line;
    };
    const Case cases[] = {
        {"wtime -100 btime 5000 winc 100 binc 100", "time limit(0.0s, 0.0s)"},
        {"wtime 0 btime 0", "time limit(0.0s, 0.0s)"},
        {"movetime -1", "time limit(0.0s, 0.0s)"},
        {"depth -5", "time limit(0.0s, 0.0s)"},
        {"depth 1 depth -5", "time limit(0.0s, 0.0s)"},
        {"mate -3", "time limit(0.0s, 0.0s)"},
        {"wtime -1 btime -1 movestogo -4 mindepth -2", "time limit(0.0s, 0.0s)"},
    };
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("position startpos moves h2e2 h9g7");
    static Board b;
    board_from_fen(b, AFTER_H2E2_H9G7_FEN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        e.send(std::string("go ") + c.words);
        const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.time_line);
        EXPECT_TRUE(is_legal(b, lines.back().substr(9, 4))) << lines.back();
    }
    e.send("quit");
    EXPECT_EQ(e.wait_exit(LONG_WAIT), 0);
}

// While a search runs, every waiting line is handled at the next check: "isready"
// behind a burst of lines is answered at once, not one line per check. The burst
// arrives with the "go", so every "readyok" must come before the bestmove of a
// search that makes a few checks (one line per check would answer a handful).
TEST(ThreadsGo, IsreadyBehindABurstOfLines) {
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("setoption name Threads value 2");
    std::string burst = "go depth 7\n";
    for (int i = 0; i < 300; ++i) burst += i % 3 == 0 ? "isready\n" : i % 3 == 1 ? "debug on\n" : "position startpos\n";
    e.send(burst + "isready");
    const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "readyok"), 101);
    e.send("quit");
    EXPECT_EQ(e.wait_exit(LONG_WAIT), 0);
}

// A set-up position crowded with sliders, where one iteration would take hours:
// "isready" and "stop" are still answered while pondering, and "ponderhit" lets the
// hard limit of the clock end the search.
TEST(ThreadsGo, CrowdedPositionAnswersWhilePondering) {
    const std::string crowded = "position fen 1rr3RrR/R4r1R1/3k3r1/9/RRR6/3R1R3/r2r3r1/rR1r2r2/1R2RK3/R2Rr4 b - - 0 1";
    for (const char* end : {"stop", "ponderhit"}) {
        SCOPED_TRACE(end);
        Engine e;
        ASSERT_TRUE(e.start());
        e.send("setoption name Threads value 4");
        e.send(crowded);
        e.send("go ponder wtime 2000 btime 2000");
        e.send("isready");
        ASSERT_FALSE(e.read_until("readyok", LONG_WAIT).empty());
        e.send(end);
        const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
        ASSERT_FALSE(lines.empty());
        static Board b;
        board_from_fen(b, "1rr3RrR/R4r1R1/3k3r1/9/RRR6/3R1R3/r2r3r1/rR1r2r2/1R2RK3/R2Rr4 b - - 0 1");
        EXPECT_TRUE(is_legal(b, lines.back().substr(9, 4))) << lines.back();
        e.send("quit");
        EXPECT_EQ(e.wait_exit(LONG_WAIT), 0);
    }
}

TEST(Go, OneLegalMoveSearchesOneIteration) {
    Engine e;
    ASSERT_TRUE(e.start());
    // Black is in check and has a single move; the clock would allow seconds.
    // (A second thread would go on until its next check and report its depth.)
    e.send("setoption name Threads value 1");
    e.send("position fen 3Rkab2/9/6n2/p1p1p1p2/4c4/P1P1r3p/5r3/4B4/4A4/3K1AB2 b - - 0 1");
    e.send("go btime 600000");
    const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(word_after(lines.back(), "depth"), "1") << lines.back();
}

TEST(Go, MissingArgumentEndsTheProcess) {
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("go depth");
    EXPECT_EQ(e.wait_exit(LONG_WAIT), 1);
    EXPECT_NE(e.error_text().find("parse_go(): missing argument"), std::string::npos);
}

TEST(Go, MateIsFoundThroughTheProtocol) {
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("position fen 9/3k5/9/6R2/R8/9/9/5K3/9/9 w - - 0 1");
    e.send("go depth 6");
    const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(word_after(lines.back(), "score"), "29997") << lines.back();
    bool mate_line = false;
    for (const std::string& l : lines) mate_line |= starts_with(l, "info depth ") && word_after(l, "score") == "29997";
    EXPECT_TRUE(mate_line);
}

// ---------------------------------------------------------------- threads

TEST(ThreadsGo, InfiniteEndsOnlyAtStopAndAnswersIsready) {
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("setoption name Threads value 4");
    e.send("position startpos");
    e.send("go infinite");
    e.send("isready");
    const std::vector<std::string> before = e.read_until("readyok", LONG_WAIT);
    ASSERT_FALSE(before.empty());
    for (const std::string& l : before) EXPECT_FALSE(starts_with(l, "bestmove")) << l;
    for (const std::string& l : e.drain(0.3)) EXPECT_FALSE(starts_with(l, "bestmove")) << l;
    e.send("stop");
    const std::vector<std::string> after = e.read_until("bestmove ", LONG_WAIT);
    ASSERT_FALSE(after.empty());
    e.send("quit");
    expect_clean_exit(e);
}

TEST(ThreadsGo, PonderhitLetsTheLimitsEndTheSearch) {
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("setoption name Threads value 3");
    e.send("position startpos moves h2e2");
    e.send("go ponder depth 2");
    for (const std::string& l : e.drain(0.3)) EXPECT_FALSE(starts_with(l, "bestmove")) << l;
    e.send("ponderhit");
    const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
    ASSERT_FALSE(lines.empty());
    e.send("isready");
    const std::vector<std::string> rest = e.read_until("readyok", LONG_WAIT);
    ASSERT_EQ(rest.size(), 1u);  // nothing more from that search
    e.send("quit");
    expect_clean_exit(e);
}

TEST(ThreadsGo, EveryThreadCountPlaysALegalMove) {
    Engine e;
    ASSERT_TRUE(e.start());
    static Board b;
    board_from_fen(b, "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3");
    e.send("position fen r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3");
    // Out of range and non-numeric counts fall back into 1..256.
    for (const char* threads : {"1", "2", "3", "4", "0", "9", "-2", "many", "300"}) {
        e.send(std::string("setoption name Threads value ") + threads);
        e.send("go depth 4");
        const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
        ASSERT_FALSE(lines.empty()) << threads;
        EXPECT_TRUE(is_legal(b, lines.back().substr(9, 4))) << threads << ": " << lines.back();
    }
    e.send("quit");
    expect_clean_exit(e);
}

TEST(ThreadsGo, QuitDuringASearchEndsCleanly) {
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("setoption name Threads value 4");
    e.send("position startpos");
    e.send("go infinite");
    e.drain(0.2);
    e.send("quit");
    const std::vector<std::string> lines = e.read_until("bye", LONG_WAIT);
    EXPECT_FALSE(lines.empty());
    expect_clean_exit(e);
}

// The thread count changes in both directions between searches: every search is
// answered with a legal move, in either protocol, while the old helpers end and the
// new ones start.
TEST(ThreadsGo, CountChangesBetweenSearchesInBothProtocols) {
    const char* fen = "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3";
    static Board b;
    board_from_fen(b, fen);
    for (const char* protocol : {"ucci", "uci"}) {
        SCOPED_TRACE(protocol);
        Engine e;
        ASSERT_TRUE(e.start());
        e.send(protocol);
        e.send(std::string("position fen ") + fen);
        for (const char* threads : {"1", "8", "2", "16"}) {
            e.send(std::string("setoption name Threads value ") + threads);
            e.send("go depth 5");
            const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
            ASSERT_FALSE(lines.empty()) << threads;
            EXPECT_TRUE(is_legal(b, lines.back().substr(9, 4))) << threads << ": " << lines.back();
        }
        e.send("quit");
        expect_clean_exit(e);
    }
}

// "stop" and "quit" reach sixteen searching threads: "stop" brings a legal move and
// leaves the engine answering; "quit" ends it with every thread joined.
TEST(ThreadsGo, StopAndQuitWhileSixteenThreadsSearch) {
    static Board b;
    board_from_fen(b, START_FEN);
    for (const char* end : {"stop", "quit"}) {
        SCOPED_TRACE(end);
        Engine e;
        ASSERT_TRUE(e.start());
        e.send("setoption name Threads value 16");
        e.send("position startpos");
        e.send("go infinite");
        e.send("isready");
        ASSERT_FALSE(e.read_until("readyok", LONG_WAIT).empty());
        for (const std::string& l : e.drain(0.2)) EXPECT_FALSE(starts_with(l, "bestmove")) << l;
        e.send(end);
        if (std::string(end) == "stop") {
            const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(is_legal(b, lines.back().substr(9, 4))) << lines.back();
            e.send("isready");
            EXPECT_FALSE(e.read_until("readyok", LONG_WAIT).empty());
            e.send("quit");
        }
        EXPECT_FALSE(e.read_until("bye", LONG_WAIT).empty());
        expect_clean_exit(e);
    }
}

// Pondering on eight threads: no answer before "ponderhit", then the clock's limits end
// the search with a legal move, and nothing of it follows.
TEST(ThreadsGo, PonderhitWithEightThreads) {
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("setoption name Threads value 8");
    e.send("position startpos moves h2e2");
    e.send("go ponder wtime 3000 btime 3000");
    for (const std::string& l : e.drain(0.5)) EXPECT_FALSE(starts_with(l, "bestmove")) << l;
    e.send("ponderhit");
    const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
    ASSERT_FALSE(lines.empty());
    static Board b;
    board_from_fen(b, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1");
    EXPECT_TRUE(is_legal(b, lines.back().substr(9, 4))) << lines.back();
    e.send("isready");
    const std::vector<std::string> rest = e.read_until("readyok", LONG_WAIT);
    ASSERT_EQ(rest.size(), 1u);
    e.send("quit");
    expect_clean_exit(e);
}

// In this process: the records follow the thread count, and every thread of a search
// on 8 or 16 searches (each counts nodes), with the records of the last search kept
// for its report.
TEST(ThreadsSearch, RecordsAndThreadsFollowTheCount) {
    using namespace search_test;
    init_engine_once();
    option_setup();
    static Board b;
    const char* fen = "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3";
    board_from_fen(b, fen);
    OutputPipe out;
    for (int threads : {1, 8, 2, 16}) {
        SCOPED_TRACE(threads);
        option_assign("Threads", std::to_string(threads).c_str());
        go(fen, "depth 4");
        const std::string best = bestmove_of(out.lines());
        EXPECT_TRUE(is_legal(b, best)) << best;
        ASSERT_EQ(search_thread_count, threads);
        for (int t = 0; t < threads; ++t) EXPECT_GT(search_threads[t].nodes, 0) << t;
    }
    option_setup();
}

// The same dialogue inside this process, where a thread sanitizer sees the
// helper threads and the interpreter side by side.
TEST(ThreadsSearch, FourThreadsWithStopAndPonderhit) {
    using namespace search_test;
    init_engine_once();
    option_setup();
    option_assign("Threads", "4");
    static Board b;
    const char* fen = "2baka2r/1r7/2ncb2c1/p1p1p3p/5np2/2P3P2/P3P2CP/2N1BCN2/9/2RAKAB1R b - - 0 1";
    board_from_fen(b, fen);

    OutputPipe out;
    go(fen, "depth 5");
    std::string best = bestmove_of(out.lines());
    EXPECT_TRUE(is_legal(b, best)) << best;
    EXPECT_EQ(search_thread_count, 4);
    for (int t = 1; t < 4; ++t) EXPECT_GT(search_threads[t].nodes, 0) << t;

    // "stop" read at the first periodic check: the first iteration still completes.
    out.send("stop");
    go(fen, "infinite");
    best = bestmove_of(out.lines());
    EXPECT_TRUE(is_legal(b, best)) << best;
    EXPECT_FALSE(engine_flags.result_pending.load());

    // "ponderhit" ends the pondering; the depth limit then ends the search.
    out.send("ponderhit");
    go(fen, "ponder depth 1");
    best = bestmove_of(out.lines());
    EXPECT_TRUE(is_legal(b, best)) << best;
    option_setup();
}

// ---------------------------------------------------------------- a game

TEST(Play, TwoEnginesPlayALegalGame) {
    Engine red, black;
    ASSERT_TRUE(red.start());
    ASSERT_TRUE(black.start());
    static Board b;
    board_from_fen(b, START_FEN);
    std::string moves;
    int plies = 0;
    const int max_plies = 80;
    for (; plies < max_plies; ++plies) {
        MoveList legal;
        list_legal_moves(legal, b);
        if (legal.count == 0 || position_repeats(b)) break;
        Engine& e = plies % 2 == 0 ? red : black;
        e.send("position startpos" + (moves.empty() ? std::string() : " moves" + moves));
        e.send("go movetime 40");
        const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
        ASSERT_FALSE(lines.empty()) << "ply " << plies;
        const std::string m = lines.back().substr(9, 4);
        ASSERT_TRUE(is_legal(b, m)) << "ply " << plies << ": " << m << " after" << moves;
        const Move move = move_parse(m.c_str());
        board_set_move_at(b, b.history_size, move | (move_gives_check(move, b) ? MOVE_CHECK_BIT : 0));
        UndoInfo u;
        play_move(b, move, u);
        moves += " " + m;
    }
    EXPECT_GT(plies, 10);
    for (Engine* e : {&red, &black}) {
        e->send("quit");
        expect_clean_exit(*e);
    }
}

namespace {

// The last line of a command's standard output.
std::string last_output_line(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string last;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) last = line;
    pclose(pipe);
    return last;
}

}  // namespace

// Harnesses that only have the engine binary get the same bench signature as the tool.
TEST(Bench, EngineBinaryGivesTheToolsSignature) {
    const std::string engine = last_output_line(std::string(TAVRIN_ENGINE_PATH) + " bench 3");
    const std::string tool = last_output_line(std::string(TAVRIN_TOOL_PATH) + " bench 3");
    ASSERT_TRUE(starts_with(engine, "nodes ")) << engine;
    EXPECT_EQ(word_after(engine, "nodes"), word_after(tool, "nodes"));
    EXPECT_NE(word_after(engine, "time"), "");
    EXPECT_NE(word_after(engine, "nps"), "");
}
