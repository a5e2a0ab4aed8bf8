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
#include "tests/board_fixtures.h"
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
    ASSERT_TRUE(wait_ready(e));
    e.send("position startpos moves h2e2 h9g7");
    static Board b;
    board_from_fen(b, AFTER_H2E2_H9G7_FEN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        e.send(std::string("go ") + c.words);
        const std::vector<std::string> lines = answer_within(e, "bestmove ", ANSWER_SLACK);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.time_line);
        EXPECT_TRUE(is_legal(b, lines.back().substr(9, 4))) << lines.back();
    }
    e.send("quit");
    expect_clean_exit(e);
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

// Black is in check and has a single move: it answers at once, after one iteration,
// though the clock would allow ten seconds and more.
TEST(Go, OneLegalMoveSearchesOneIteration) {
    Engine e;
    ASSERT_TRUE(e.start());
    ASSERT_TRUE(wait_ready(e));
    // (A second thread would go on until its next check and report its depth.)
    e.send("setoption name Threads value 1");
    e.send("position fen 3Rkab2/9/6n2/p1p1p1p2/4c4/P1P1r3p/5r3/4B4/4A4/3K1AB2 b - - 0 1");
    e.send("go btime 600000");
    const std::vector<std::string> lines = answer_within(e, "bestmove ", ANSWER_SLACK);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(word_after(lines.back(), "depth"), "1") << lines.back();
}

TEST(Go, MissingArgumentEndsTheProcess) {
    Engine e;
    ASSERT_TRUE(e.start());
    ASSERT_TRUE(wait_ready(e));
    e.send("go depth");
    EXPECT_EQ(e.wait_exit(ANSWER_SLACK), 1);
    EXPECT_NE(e.error_text().find("parse_go(): missing argument"), std::string::npos);
}

// Mate in two (score 30000 - 3 plies) for red, and for black in the mirrored position.
TEST(Go, MateIsFoundThroughTheProtocol) {
    const std::string fen = "9/3k5/9/6R2/R8/9/9/5K3/9/9 w - - 0 1";
    for (const std::string& f : {fen, mirror_fen(fen)}) {
        SCOPED_TRACE(f);
        Engine e;
        ASSERT_TRUE(e.start());
        e.send("position fen " + f);
        e.send("go depth 6");
        const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(word_after(lines.back(), "score"), "29997") << lines.back();
        bool mate_line = false;
        for (const std::string& l : lines) mate_line |= starts_with(l, "info depth ") && word_after(l, "score") == "29997";
        EXPECT_TRUE(mate_line);
    }
}

// ---------------------------------------------------------------- threads

namespace {

// Fifteen rooks a side: the first iteration alone would run for hours.
const std::string CROWDED = "position fen 1rr3RrR/R4r1R1/3k3r1/9/RRR6/3R1R3/r2r3r1/rR1r2r2/1R2RK3/R2Rr4 b - - 0 1";

// A search ended by a command or by its own limit, on one thread count or another, in
// either protocol.
struct SearchEnd {
    const char* name;
    const char* protocol;  // "ucci" or "uci"
    int threads;           // 0: the default, two
    std::string position;
    std::string go;
    const char* end;       // "stop", "ponderhit", "quit"; "" when the search's own limit ends it
    double limit;          // seconds the search may still take after `end` by its own limits
    bool at_once;          // `end` follows "go" at once, read at the search's first check
    // While the search waits for `end`: the threads running (the search's count); -1 when
    // not looked at. "isready" is answered meanwhile, and no bestmove comes before `end`.
    int running;
    std::vector<std::string> during;  // sent while it searches, before `end`: each is dropped
    std::vector<std::string> after;   // sent after the bestmove: each is silent
};

}  // namespace

// Every search ends on its command (or its limit) within a few seconds, with a legal
// move and nothing more of it after; "quit" ends the process at once with every thread
// joined. Meanwhile "isready" is answered, and as many threads run as "Threads" asks.
TEST(ThreadsGo, SearchesEndOnTheirCommandOrLimit) {
    const std::string h2e2 = "position startpos moves h2e2";
    const std::vector<SearchEnd> cases = {
        {"InfiniteEndsOnlyAtStop", "ucci", 4, "position startpos", "go infinite", "stop", 0, false, 4, {}, {}},
        {"InfiniteOnSixteenThreadsStops", "ucci", 16, "position startpos", "go infinite", "stop", 0, false, 16, {}, {}},
        {"QuitEndsFourSearchingThreads", "ucci", 4, "position startpos", "go infinite", "quit", 0, false, 4, {}, {}},
        {"QuitEndsSixteenSearchingThreads", "ucci", 16, "position startpos", "go infinite", "quit", 0, false, 16, {}, {}},
        {"QuitAtOnce", "ucci", 0, "position startpos", "go infinite", "quit", 0, true, -1, {}, {}},
        // Pondering goes on past the depth; "ponderhit" brings the limit back, and the search ends by it.
        {"PonderhitLetsTheDepthEndTheSearch", "ucci", 3, h2e2, "go ponder depth 2", "ponderhit", 0, false, 3, {}, {}},
        {"PonderhitAtOnce", "ucci", 0, h2e2, "go ponder depth 2", "ponderhit", 0, true, -1, {}, {}},
        // After "ponderhit" the clock's limits end the search; neither exceeds 3/4 of the clock.
        {"PonderhitOnEightThreadsLetsTheClockEndIt", "ucci", 8, h2e2, "go ponder wtime 3000 btime 3000", "ponderhit",
         2.25, false, 8, {}, {}},
        // "stop", "ponderhit" and the hard time limit end even a first iteration that has not finished.
        {"StopWhilePonderingACrowdedPosition", "ucci", 4, CROWDED, "go ponder wtime 2000 btime 2000", "stop", 0, false, 4,
         {}, {}},
        {"PonderhitInACrowdedPosition", "ucci", 4, CROWDED, "go ponder wtime 2000 btime 2000", "ponderhit", 1.5, false,
         4, {}, {}},
        {"StopEndsAnEndlessFirstIteration", "ucci", 0, CROWDED, "go infinite", "stop", 0, true, -1, {}, {}},
        {"MovetimeEndsAnEndlessFirstIteration", "ucci", 0, CROWDED, "go movetime 100", "", 0.1, true, -1, {}, {}},
        {"DepthOneThenIsready", "ucci", 0, "position startpos", "go depth 1", "", 0, true, -1, {}, {}},
        // "position" and "setoption" are dropped while a search runs: the position is the same after it.
        {"CommandsDuringASearchAreDropped", "ucci", 0, "position startpos", "go infinite", "stop", 0, false, 2,
         {"position startpos moves h2e2", "setoption name Hash value 4"}, {"checkpos startpos"}},
        {"UciInfiniteThenStop", "uci", 3, "position startpos", "go infinite", "stop", 0, false, 3, {}, {}},
        // An infinite search that has nothing left to find (one legal move, a mate found at
        // once) still waits for "stop" before it answers.
        {"InfiniteWithOneLegalMoveWaitsForStop", "ucci", 0, "position fen 4k4/9/9/9/9/9/9/9/4R4/3K5 b - - 0 1",
         "go infinite", "stop", 0, false, -1, {}, {}},
        {"UciInfiniteWithAMateFoundWaitsForStop", "uci", 0, "position fen 9/3k5/9/6R2/R8/9/9/5K3/9/9 w - - 0 1",
         "go infinite", "stop", 0, false, -1, {}, {}},
        {"UciPonderThenPonderhitAtOnce", "uci", 0, "position startpos", "go ponder depth 2", "ponderhit", 0, true, -1, {},
         {}},
        {"UciPonderThenStop", "uci", 2, "position startpos", "go ponder", "stop", 0, false, 2, {}, {}},
        {"UciQuitDuringASearch", "uci", 8, "position startpos", "go infinite", "quit", 0, false, 8, {}, {}},
    };
    for (const SearchEnd& c : cases) {
        SCOPED_TRACE(c.name);
        const bool uci = std::string(c.protocol) == "uci";
        Engine e;
        ASSERT_TRUE(e.start());
        e.send(c.protocol);
        ASSERT_FALSE(e.read_until(uci ? "uciok" : "ucciok", LONG_WAIT).empty());  // start-up has no time promise
        // A small table, resident in a moment: the thread that fills it is not counted among the searching ones.
        e.send("setoption name Hash value 4");
        if (c.threads > 0) e.send("setoption name Threads value " + std::to_string(c.threads));
        static Board b;
        board_of_position(b, c.position);
        e.send(c.position);
        // Idle, the engine rests: once its table is filled, no thread runs but the search's.
        e.send("isready");
        ASSERT_FALSE(answer_within(e, "readyok", ANSWER_SLACK).empty());
        EXPECT_TRUE(comes_to_rest(e, ANSWER_SLACK)) << running_threads(e) << " threads run";
        e.send(c.go);
        if (!c.at_once) {
            e.send("isready");
            const std::vector<std::string> before = answer_within(e, "readyok", ANSWER_SLACK);
            ASSERT_FALSE(before.empty());
            if (c.running >= 0) {
                const int running = most_running_threads(e, 0.3, c.running, ANSWER_SLACK);
                EXPECT_GE(running, c.running) << thread_states(e);
                EXPECT_LE(running, c.running + SANITIZER_THREADS) << thread_states(e);
            }
            std::vector<std::string> held = e.drain(0.1);
            held.insert(held.end(), before.begin(), before.end());
            for (const std::string& l : held) EXPECT_FALSE(starts_with(l, "bestmove")) << l;
            for (const std::string& line : c.during) e.send(line);
        }
        if (*c.end != 0) e.send(c.end);
        if (std::string(c.end) == "quit") {
            // UCCI says "bye"; UCI says nothing. Neither answers the search.
            const std::vector<std::string> rest = e.drain(ANSWER_SLACK);
            EXPECT_TRUE(e.output_ended()) << "still writing " << ANSWER_SLACK << " s after quit";
            for (const std::string& l : rest) EXPECT_FALSE(starts_with(l, "bestmove")) << l;
            if (!uci) {
                EXPECT_TRUE(!rest.empty() && rest.back() == "bye");
            }
            expect_clean_exit(e);
            continue;
        }
        const std::vector<std::string> lines = answer_within(e, "bestmove ", c.limit + ANSWER_SLACK);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(is_legal(b, word_after(lines.back(), "bestmove"))) << lines.back();
        for (const std::string& line : c.after) e.send(line);
        e.send("isready");
        EXPECT_EQ(answer_within(e, "readyok", ANSWER_SLACK), std::vector<std::string>{"readyok"});
        // An idle engine uses no processor time: every helper has stopped.
        EXPECT_TRUE(comes_to_rest(e, ANSWER_SLACK)) << running_threads(e) << " threads still run";
        e.send("quit");
        if (!uci) {
            EXPECT_FALSE(answer_within(e, "bye", ANSWER_SLACK).empty());
        }
        expect_clean_exit(e);
    }
}

// "Threads" takes effect at every "go": the search runs on that many threads (out of
// range and non-numeric counts fall back into 1..256), which stay for the next search,
// and each count plays a legal move. (The searching threads are counted in the table
// above; starting 256 of them under a sanitizer takes half a minute, so here the search
// is short and the threads are counted after it.)
TEST(ThreadsGo, EveryThreadCountSearchesOnThatManyThreads) {
    const std::string position = "position fen r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3";
    static Board b;
    board_of_position(b, position);
    Engine e;
    ASSERT_TRUE(e.start());
    e.send("setoption name Hash value 4");  // its filling thread soon ends
    e.send(position);
    ASSERT_TRUE(wait_ready(e));
    EXPECT_TRUE(comes_to_rest(e, ANSWER_SLACK)) << running_threads(e) << " threads run";
    const std::vector<std::pair<const char*, int>> counts = {{"1", 1},  {"2", 2},    {"3", 3},    {"4", 4},    {"0", 1},
                                                             {"9", 9}, {"-2", 1}, {"many", 1}, {"300", 256}};
    for (const auto& [threads, expected] : counts) {
        SCOPED_TRACE(threads);
        e.send(std::string("setoption name Threads value ") + threads);
        e.send("go depth 4");
        const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(is_legal(b, word_after(lines.back(), "bestmove"))) << lines.back();
        EXPECT_EQ(settled_thread_count(e, ANSWER_SLACK), expected + SANITIZER_THREADS) << thread_states(e);
    }
    e.send("quit");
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

// "ucci" lowers the whole engine below normal priority (niceness 5, docs/protocol.md):
// every thread, those already there (the main thread, the search helper made at
// start-up, a sanitizer's) and those made later. On Linux a niceness belongs to each
// thread, so lowering only the thread that reads "ucci" would leave the helper, and with
// it half of every search, at normal priority. The niceness is read from /proc: where
// there is none the test is skipped; the Wine run leaves it out, as Wine keeps threads
// of its own in the engine's process.
TEST(ThreadsPriority, UcciLowersEveryThreadOfTheEngine) {
    constexpr int LOWERED = 5;
    Engine e;
    ASSERT_TRUE(e.start());
    // Start-up is over: the helper of the default two search threads is there.
    ASSERT_TRUE(wait_ready(e));
    const std::vector<std::pair<int, int>> before = thread_niceness(e);
    if (before.empty()) GTEST_SKIP() << "no /proc/" << e.pid() << "/task to read the threads' niceness from";
    auto shown = [&](const std::vector<std::pair<int, int>>& threads) {
        std::ostringstream text;
        for (const auto& [tid, nice] : threads)
            text << " " << tid << (tid == e.pid() ? " (main)" : "") << ": " << nice << ";";
        return text.str();
    };
    ASSERT_GE(before.size(), 2u) << "no thread but the main one before ucci:" << shown(before);
    for (const auto& [tid, nice] : before)
        if (nice >= LOWERED) GTEST_SKIP() << "the engine starts at niceness " << nice << " already: no lowering to see";

    auto expect_all_lowered = [&](const char* when) {
        const std::vector<std::pair<int, int>> now = thread_niceness(e);
        ASSERT_FALSE(now.empty());
        for (const auto& [tid, nice] : now) {
            const bool old = std::any_of(before.begin(), before.end(), [&](const auto& b) { return b.first == tid; });
            EXPECT_EQ(nice, LOWERED) << when << ", thread " << tid << (tid == e.pid() ? " (the main thread)" : "")
                                     << (old ? ", there before ucci," : ", made after ucci,")
                                     << " is not lowered; niceness by thread:" << shown(now);
        }
    };
    e.send("ucci");
    ASSERT_FALSE(answer_within(e, "ucciok", ANSWER_SLACK).empty());
    expect_all_lowered("after ucci");
    // Threads made later: the search's, four of them now.
    e.send("setoption name Threads value 4");
    e.send("go depth 3");
    ASSERT_FALSE(e.read_until("bestmove ", LONG_WAIT).empty());
    ASSERT_GE(settled_thread_count(e, ANSWER_SLACK), 4) << thread_states(e);
    expect_all_lowered("after a search on four threads");
    e.send("quit");
    expect_clean_exit(e);
}

// ---------------------------------------------------------------- a game

TEST(Play, TwoEnginesPlayALegalGame) {
    Engine red, black;
    ASSERT_TRUE(red.start());
    ASSERT_TRUE(black.start());
    GameTime time;
    time.movetime = 0.04;
    EXPECT_GT(play_game(red, black, 80, time), 10);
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

namespace {

struct ProcessRun {
    std::vector<std::string> lines;  // standard output, without line ends
    int status = -1;
};

// The engine binary with these arguments, "ucci" and "quit" on its input: an engine
// that starts answers them, a program that only prints and ends does not.
ProcessRun run_engine_with(const std::string& args) {
    const std::string command = "printf 'ucci\\nquit\\n' | " + std::string(TAVRIN_ENGINE_PATH) + " " + args;
    ProcessRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        run.lines.push_back(l);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool has_line(const ProcessRun& r, const std::string& line) {
    return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
}

}  // namespace

// A person who types "tavrin --help" or "--version" gets an answer and the prompt back;
// a front end that passes arguments of its own still gets the engine.
TEST(CommandLine, HelpAndVersionAnswerAndEndOtherArgumentsStartTheEngine) {
    const ProcessRun plain = run_engine_with("");
    ASSERT_EQ(plain.status, 0);
    ASSERT_FALSE(plain.lines.empty());
    ASSERT_TRUE(has_line(plain, "ucciok"));
    const std::string banner = plain.lines.front();

    const ProcessRun help = run_engine_with("--help");
    EXPECT_EQ(help.status, 0);
    ASSERT_FALSE(help.lines.empty());
    EXPECT_TRUE(starts_with(help.lines.front(), "usage: tavrin")) << help.lines.front();
    EXPECT_FALSE(has_line(help, "ucciok")) << "--help started the engine";

    const ProcessRun version = run_engine_with("--version");
    EXPECT_EQ(version.status, 0);
    ASSERT_EQ(version.lines.size(), 1u) << "--version started the engine or said more than its version";
    int major = -1, minor = -1, patch = -1;
    EXPECT_EQ(std::sscanf(version.lines[0].c_str(), "Tavrin %d.%d.%d", &major, &minor, &patch), 3) << version.lines[0];
    // The same version as the running engine announces.
    EXPECT_TRUE(starts_with(banner, (version.lines[0] + " ").c_str())) << banner << " / " << version.lines[0];

    for (const char* args : {"--frobnicate", "-h", "help", "--help-me", "-- --version"}) {
        SCOPED_TRACE(args);
        const ProcessRun other = run_engine_with(args);
        EXPECT_EQ(other.status, 0);
        EXPECT_EQ(other.lines, plain.lines);
    }
}
