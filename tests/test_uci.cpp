// UCI mode through the real binary: the "go" words, several lines, the options of
// UCI mode, a game between two sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "board/moves.h"
#include "nnue/embedded.h"
#include "nnue/nnue.h"
#include "shell/notation.h"
#include "tests/engine_session.h"

namespace {

// Red mates in two: b0d0 d9e9 a0a9.
constexpr const char* MATE_IN_TWO = "3k5/4a4/9/9/9/9/9/9/9/RR2K4 w - - 0 1";

// A number after `word` in a line, or -1.
long long number_after(const std::string& line, const std::string& word) {
    const std::string text = word_after(line, word);
    return text.empty() ? -1 : std::stoll(text);
}

// The moves after "pv".
std::vector<std::string> pv_of(const std::string& line) {
    std::vector<std::string> moves;
    const std::size_t at = line.find(" pv ");
    if (at == std::string::npos) return moves;
    std::istringstream in(line.substr(at + 4));
    for (std::string m; in >> m;) moves.push_back(m);
    return moves;
}

// What one UCI search said: its best-line "info" lines, its "info string" lines, the
// totals line and the bestmove.
struct SearchOutput {
    std::vector<std::string> lines;
    std::vector<std::string> messages;
    std::string totals;
    std::string bestmove;  // the move only
    int deepest = 0;       // the greatest "depth" of a best line
    double seconds = 0;    // from the "go" to the bestmove
};

// The lines of a search whose bestmove must come within the time.
SearchOutput read_search(Engine& e, double seconds = LONG_WAIT) {
    SearchOutput out;
    const std::vector<std::string> lines = answer_within(e, "bestmove ", seconds);
    out.seconds = e.since_send();
    for (const std::string& line : lines) {
        if (starts_with(line, "info string "))
            out.messages.push_back(line);
        else if (starts_with(line, "info nodes "))
            out.totals = line;
        else if (starts_with(line, "info depth ") && line.find(" pv ") != std::string::npos)
            out.lines.push_back(line);
        else if (starts_with(line, "bestmove "))
            out.bestmove = word_after(line, "bestmove");
    }
    for (const std::string& l : out.lines) out.deepest = std::max(out.deepest, static_cast<int>(number_after(l, "depth")));
    return out;
}

// Starts a UCI session and reads up to "uciok"; the option lines are returned.
std::vector<std::string> start_uci(Engine& e) {
    if (!e.start()) return {};
    e.send("uci");
    std::vector<std::string> options;
    for (const std::string& line : answer_within(e, "uciok", LONG_WAIT))  // start-up has no time promise
        if (starts_with(line, "option name ")) options.push_back(line);
    return options;
}

// The best lines of the deepest iteration, in the order they came.
std::vector<std::string> last_iteration(const SearchOutput& out) {
    std::vector<std::string> last;
    for (const std::string& l : out.lines)
        if (number_after(l, "depth") == out.deepest) last.push_back(l);
    return last;
}

// The line numbers (multipv) of the deepest iteration's lines. Two threads may both
// report that depth, so lines are told apart by number, not counted.
std::set<long long> line_numbers(const SearchOutput& out) {
    std::set<long long> numbers;
    for (const std::string& l : last_iteration(out)) numbers.insert(number_after(l, "multipv"));
    return numbers;
}

// "go nodes N" ends once all threads together have searched N nodes, overshooting by
// at most a few hundred nodes a thread, as docs/protocol.md promises (400 a thread here).
void expect_nodes_near(const SearchOutput& o, long long limit, int threads) {
    const long long n = number_after(o.totals, "nodes");
    EXPECT_GE(n, limit) << o.totals;
    EXPECT_LE(n, limit + 400LL * threads) << o.totals;
}

}  // namespace

// Each "go" word, and each option of UCI mode, has an effect the lines show.
TEST(UciGo, WordsAndOptionsTakeEffect) {
    struct Case {
        const char* name;
        std::vector<std::string> setup;  // after "uci"
        std::string go;
        std::function<void(const SearchOutput&, Board&)> check;
        double within = LONG_WAIT;  // the bestmove comes within this; a search bounded by depth or nodes has no time promise
    };
    const std::vector<Case> cases = {
        {"DepthEndsAtItsIteration", {"position startpos"}, "go depth 4",
         [](const SearchOutput& o, Board&) { EXPECT_EQ(o.deepest, 4); }},
        {"NodesOnOneThread", {"setoption name Threads value 1", "position startpos"}, "go nodes 20000",
         [](const SearchOutput& o, Board&) { expect_nodes_near(o, 20000, 1); }},
        {"NodesOnTwoThreads", {"position startpos"}, "go nodes 20000",
         [](const SearchOutput& o, Board&) { expect_nodes_near(o, 20000, 2); }},
        {"NodesOnFourThreads", {"setoption name Threads value 4", "position startpos"}, "go nodes 50000",
         [](const SearchOutput& o, Board&) { expect_nodes_near(o, 50000, 4); }},
        {"SearchmovesKeepTheListedMoves", {"position startpos"}, "go searchmoves a0a1 i0i1 depth 4",
         [](const SearchOutput& o, Board&) {
             EXPECT_TRUE(o.bestmove == "a0a1" || o.bestmove == "i0i1") << o.bestmove;
             for (const std::string& l : o.lines) EXPECT_TRUE(pv_of(l)[0] == "a0a1" || pv_of(l)[0] == "i0i1") << l;
             EXPECT_TRUE(o.messages.empty());
         }},
        // One listed move still gets its full search, not the one-move answer.
        {"OneSearchmoveIsSearchedToDepth", {"position startpos"}, "go depth 3 searchmoves c3c4",
         [](const SearchOutput& o, Board&) {
             EXPECT_EQ(o.bestmove, "c3c4");
             EXPECT_EQ(o.deepest, 3);
         }},
        {"AnIllegalSearchmoveIsReported", {"position startpos"}, "go searchmoves e3e5 h2e2 depth 3",
         [](const SearchOutput& o, Board&) {
             EXPECT_EQ(o.bestmove, "h2e2");
             EXPECT_EQ(o.messages, std::vector<std::string>{"info string go searchmoves: not a legal move here: e3e5"});
         }},
        {"NoLegalSearchmoveSearchesEveryMove", {"position startpos"}, "go searchmoves e3e5 depth 2",
         [](const SearchOutput& o, Board& b) { EXPECT_TRUE(is_legal(b, o.bestmove)) << o.bestmove; }},
        {"MateInTwo", {std::string("position fen ") + MATE_IN_TWO}, "go mate 2",
         [](const SearchOutput& o, Board&) {
             EXPECT_EQ(o.bestmove, "b0d0");
             ASSERT_FALSE(o.lines.empty());
             EXPECT_EQ(word_after(o.lines.back(), "mate"), "2") << o.lines.back();
         }},
        // Three distinct first moves in order of score, each line numbered, all at one depth.
        {"MultiPvThree", {"setoption name MultiPV value 3", "position startpos"}, "go depth 5",
         [](const SearchOutput& o, Board&) {
             const std::vector<std::string> last = last_iteration(o);
             ASSERT_EQ(last.size(), 3u);
             std::set<std::string> first;
             for (std::size_t i = 0; i < last.size(); ++i) {
                 EXPECT_EQ(number_after(last[i], "multipv"), static_cast<long long>(i + 1)) << last[i];
                 first.insert(pv_of(last[i])[0]);
                 if (i > 0) {
                     EXPECT_LE(number_after(last[i], "cp"), number_after(last[i - 1], "cp")) << last[i];
                 }
             }
             EXPECT_EQ(first.size(), 3u);
             EXPECT_EQ(o.bestmove, pv_of(last[0])[0]);
         }},
        // Names in any letter case; more lines than moves gives one line a move.
        {"MultiPvBeyondTheMoves", {"setoption name multipv value 500", "position fen 4k4/9/9/9/9/9/9/9/4R4/3K5 b - - 0 1"},
         "go depth 3", [](const SearchOutput& o, Board&) { EXPECT_EQ(line_numbers(o), std::set<long long>{1}); }},
        {"MultiPvZeroIsOne", {"setoption name MultiPV value 0", "position startpos"}, "go depth 3",
         [](const SearchOutput& o, Board&) { EXPECT_EQ(line_numbers(o), std::set<long long>{1}); }},
        // The overhead takes the whole clock: the shortest search, answered at once.
        {"MoveOverheadComesOffTheClock", {"setoption name Move Overhead value 5000", "position startpos"},
         "go wtime 3000 btime 3000",
         [](const SearchOutput& o, Board&) { EXPECT_EQ(o.deepest, 1); }, ANSWER_SLACK},
        // The hard limit is the movetime; the soft one, five times as long, must not end it.
        {"MovetimeEndsTheSearch", {"setoption name Threads value 1", "position startpos"}, "go movetime 2000",
         [](const SearchOutput& o, Board&) { EXPECT_GE(o.seconds, 1.99); }, 2.0 + ANSWER_SLACK},
        {"SkillLevelZeroSearchesOnePly", {"setoption name Skill Level value 0", "position startpos"}, "go depth 8",
         [](const SearchOutput& o, Board&) { EXPECT_EQ(o.deepest, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        ASSERT_FALSE(start_uci(e).empty());
        for (const std::string& line : c.setup) e.send(line);
        e.send(c.go);
        const SearchOutput out = read_search(e, c.within);
        static Board b;
        e.send("d");
        const std::vector<std::string> shown = answer_within(e, "Fen: ", ANSWER_SLACK);
        ASSERT_FALSE(shown.empty());
        board_from_fen(b, shown.back().substr(5).c_str());
        ASSERT_TRUE(is_legal(b, out.bestmove)) << out.bestmove;
        c.check(out, b);
        e.send("quit");
        expect_clean_exit(e);
    }
}

// Every option announced can be set to its default and to both ends of its range
// without a complaint.
TEST(UciOptions, EveryAnnouncedValueIsAccepted) {
    Engine e;
    const std::vector<std::string> options = start_uci(e);
    ASSERT_FALSE(options.empty());
    for (const std::string& o : options) {
        const std::string name = o.substr(12, o.find(" type ") - 12);
        const std::string type = word_after(o, "type");
        if (type == "button") {
            e.send("setoption name " + name);
            continue;
        }
        std::vector<std::string> values = {word_after(o, "default")};
        // The largest table is the machine's memory or more; its own tests set it.
        if (type == "spin") values = {word_after(o, "default"), word_after(o, "min")};
        if (type == "spin" && name != "Hash") values.push_back(word_after(o, "max"));
        if (type == "check") values = {word_after(o, "default"), "true", "false"};
        for (const std::string& v : values) e.send("setoption name " + name + " value " + v);
        // Back to the default, so that a large table is not kept.
        e.send("setoption name " + name + " value " + values[0]);
    }
    e.send("isready");
    const std::vector<std::string> lines = answer_within(e, "readyok", ANSWER_SLACK);
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines) EXPECT_FALSE(starts_with(l, "info string")) << l;
}

// A setoption while the engine is busy (searching, pondering, or holding the result of
// an infinite search that ended on its own) is not set and one line says so, naming
// the option; the search answers "stop" as before. MultiPV shows whether it was set.
TEST(UciOptions, SetoptionDuringASearchIsRefusedAloud) {
    struct Case {
        const char* name;
        const char* position;
        const char* go;
    };
    const Case cases[] = {
        {"Searching", "position startpos", "go infinite"},
        {"Pondering", "position startpos moves h2e2 h9g7", "go ponder"},
        // Black's one legal move: the search ends at once and holds its result.
        {"ResultHeld", "position fen 4k4/9/9/9/9/9/9/9/4R4/3K5 b - - 0 1", "go infinite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        ASSERT_FALSE(start_uci(e).empty());
        e.send("setoption name Threads value 1");
        e.send(c.position);
        e.send(c.go);
        e.send("setoption name MultiPV value 3");
        e.send("setoption name Hash value 8");
        e.send("stop");
        const SearchOutput held = read_search(e, ANSWER_SLACK);
        EXPECT_FALSE(held.bestmove.empty());
        EXPECT_EQ(held.messages, (std::vector<std::string>{"info string setoption ignored during a search: MultiPV",
                                                           "info string setoption ignored during a search: Hash"}));
        e.send("position startpos");
        e.send("go depth 3");
        const SearchOutput after = read_search(e);
        EXPECT_TRUE(after.messages.empty());
        EXPECT_EQ(line_numbers(after), (std::set<long long>{1}));
        // Set when idle, the same line takes effect without a word.
        e.send("setoption name MultiPV value 3");
        e.send("go depth 3");
        const SearchOutput set = read_search(e);
        EXPECT_TRUE(set.messages.empty());
        EXPECT_EQ(line_numbers(set), (std::set<long long>{1, 2, 3}));
        e.send("quit");
        expect_clean_exit(e);
    }
}

// The search options take effect: each changes the nodes of a search to a fixed depth on
// one thread, which without it are the same from one engine to the next. Not among them:
// the options that are only stored, the lazy evaluation (read at start-up) and the
// evaluation cache; the time options show in the time limit line, MultiPV, Skill Level,
// Move Overhead and the "go" words above, Threads in the thread tests.
TEST(UciOptions, SearchOptionsChangeTheSearch) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", ""},  // the defaults, twice
        {"", ""},
        {"NullMove Pruning", "Never"},
        {"NullMove Reduction", "1"},
        {"Verification Search", "Never"},
        {"Verification Reduction", "1"},
        {"History Pruning", "false"},
        {"History Threshold", "100"},
        {"Extended History Pruning", "true"},
        {"Futility Pruning", "false"},
        {"Extended Futility Margin", "0"},
        {"Delta Pruning", "false"},
        {"Delta Margin", "0"},
        {"Quiescence Check Plies", "0"},
    };
    // One engine a row, all at once, each with a fresh table and caches.
    std::vector<std::unique_ptr<Engine>> engines;
    for (const auto& [name, value] : rows) {
        engines.push_back(std::make_unique<Engine>());
        Engine& e = *engines.back();
        ASSERT_FALSE(start_uci(e).empty());
        e.send("setoption name Threads value 1");
        e.send("setoption name Hash value 4");
        if (!name.empty()) e.send("setoption name " + name + " value " + value);
        e.send("position fen r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3");
    }
    // "readyok" comes once the table is resident, so each search counts its nodes
    // alike. No time is promised for that: fourteen engines start at once (under Wine,
    // each with threads of Wine's own that run at start-up).
    for (const auto& e : engines) {
        e->send("isready");
        ASSERT_FALSE(answer_within(*e, "readyok", LONG_WAIT).empty());
    }
    for (const auto& e : engines) e->send("go depth 10");
    std::vector<long long> nodes;
    for (const auto& e : engines) {
        nodes.push_back(number_after(read_search(*e).totals, "nodes"));
        e->send("quit");
        expect_clean_exit(*e);
    }
    ASSERT_GT(nodes[0], 0);
    ASSERT_EQ(nodes[0], nodes[1]) << "the same search gives other nodes: nothing can be compared";
    for (std::size_t i = 2; i < rows.size(); ++i)
        EXPECT_NE(nodes[i], nodes[0]) << rows[i].first << " " << rows[i].second << " leaves the search as it was";
}

// "Hash" sizes the table: the same search fills a table of 4 MiB to many times the share
// of one of 64 MiB (sixteen times in theory: the stores are about as many).
TEST(UciOptions, HashSizesTheTable) {
    long long full[2] = {0, 0};
    const char* sizes[2] = {"4", "64"};
    for (int i = 0; i < 2; ++i) {
        Engine e;
        ASSERT_FALSE(start_uci(e).empty());
        e.send("setoption name Threads value 1");
        e.send(std::string("setoption name Hash value ") + sizes[i]);
        e.send("position startpos");
        // Once the table is resident ("readyok" waits for it), the search stores into
        // every part of it.
        e.send("isready");
        ASSERT_FALSE(answer_within(e, "readyok", LONG_WAIT).empty());
        e.send("go nodes 300000");
        full[i] = number_after(read_search(e).totals, "hashfull");
        e.send("quit");
        expect_clean_exit(e);
    }
    EXPECT_GT(full[0], 4 * full[1]) << full[0] << " against " << full[1];
    EXPECT_GT(full[0], 50);
}

// With one line, UCI mode searches exactly as UCCI mode: the same nodes at a fixed depth.
TEST(UciGo, OneLineSearchesAsUcci) {
    long long nodes[2] = {0, 0};
    for (int uci = 0; uci < 2; ++uci) {
        Engine e;
        ASSERT_TRUE(e.start());
        e.send(uci ? "uci" : "ucci");
        // UCCI has the hand-made evaluation alone; UCI's default may be the network.
        if (uci) e.send("setoption name Use NNUE value false");
        e.send("setoption name Threads value 1");
        e.send("setoption name Hash value 4");
        e.send("position startpos moves h2e2 h9g7");
        // "readyok" waits until the new table is resident: the search after it counts
        // its nodes alike whatever the timing.
        e.send("isready");
        ASSERT_FALSE(answer_within(e, "readyok", LONG_WAIT).empty());
        e.send("go depth 6");
        const std::vector<std::string> lines = e.read_until("bestmove ", LONG_WAIT);
        ASSERT_FALSE(lines.empty());
        // UCCI counts on its bestmove line, UCI on the totals line before it.
        nodes[uci] = number_after(uci ? lines[lines.size() - 2] : lines.back(), "nodes");
        e.send("quit");
    }
    EXPECT_GT(nodes[0], 0);
    EXPECT_EQ(nodes[0], nodes[1]);
}

// A game between two UCI sessions, one analysing with three lines and one playing at
// a lower level on two threads, each on a clock of its own that runs down by the time
// each answer took and gains the increment: every answer is a legal move, and neither
// side loses on time. The engines keep a second of each clock for the delays of a loaded
// machine (Move Overhead), as a front end there would tell them to.
TEST(ThreadsUciGame, EveryBestmoveIsLegalAndInTime) {
    Engine red, black;
    ASSERT_FALSE(start_uci(red).empty());
    ASSERT_FALSE(start_uci(black).empty());
    const std::string overhead = std::to_string(static_cast<int>(1000 * SLOWDOWN));
    for (Engine* e : {&red, &black}) e->send("setoption name Move Overhead value " + overhead);
    red.send("setoption name MultiPV value 3");
    black.send("setoption name Skill Level value 10");
    black.send("setoption name Threads value 2");
    GameTime time;
    time.base[0] = 6.0 * SLOWDOWN;
    time.base[1] = 3.0 * SLOWDOWN;
    // An increment above what a loaded machine adds to an answer that comes "at once":
    // a clock that the engine keeps right cannot be drained by the machine's lag alone.
    time.increment[0] = time.increment[1] = 0.5 * SLOWDOWN;
    EXPECT_GT(play_game(red, black, 40, time), 10);
    for (Engine* e : {&red, &black}) {
        e->send("quit");
        expect_clean_exit(*e);
    }
}

// The learned evaluation in UCI mode: its two options; the built-in network plays by
// default where the build has one; "Use NNUE" without a network says so and plays
// with the hand-made evaluation; a network file changes the search;
// a refused file (missing, a folder, truncated) gets one line naming it and its reason, and the
// search goes on with the network it had.
TEST(UciNnue, NetworkFilesAndTheLearnedEvaluation) {
    // The clock in the names keeps test programs of other builds out of these files.
    const std::string dir = std::filesystem::temp_directory_path().string() + "/tavrin_uci_" +
                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string good = dir + "_good.nnue", cut = dir + "_cut.nnue", missing = dir + "_missing.nnue";
    {
        auto net = std::make_unique<NnueNetwork>();
        nnue_randomize(*net, 4242);
        const std::vector<unsigned char> image = nnue_serialize(*net);
        std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                     static_cast<std::streamsize>(image.size()));
        std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 1000);
    }
    Engine e;
    const std::vector<std::string> options = start_uci(e);
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(std::count(options.begin(), options.end(), "option name EvalFile type string default <empty>"), 1);
    const bool built_in = nnue_embedded_size > 0;
    EXPECT_EQ(std::count(options.begin(), options.end(),
                         std::string("option name Use NNUE type check default ") + (built_in ? "true" : "false")),
              1);
    e.send("setoption name Threads value 1");
    e.send("setoption name Hash value 4");
    // Without the hand-made evaluation's cache, kept from one search to the next, every
    // search of the same position with the same evaluation counts the same nodes.
    e.send("setoption name Eval Cache value false");
    e.send("position startpos moves h2e2 h9g7");
    e.send("isready");
    ASSERT_FALSE(answer_within(e, "readyok", LONG_WAIT).empty());
    auto search = [&e] {
        e.send("go depth 5");
        return read_search(e);
    };
    const SearchOutput by_default = search();
    e.send("setoption name Use NNUE value false");
    const SearchOutput hand_made = search();
    EXPECT_TRUE(hand_made.messages.empty());
    e.send("setoption name Use NNUE value true");
    const SearchOutput builtin = search();
    if (built_in) {
        // The default is the built-in network's search, not the hand-made one's.
        EXPECT_TRUE(builtin.messages.empty());
        EXPECT_NE(number_after(builtin.totals, "nodes"), number_after(hand_made.totals, "nodes"));
        EXPECT_EQ(number_after(by_default.totals, "nodes"), number_after(builtin.totals, "nodes"));
    } else {
        ASSERT_EQ(builtin.messages.size(), 1u);
        EXPECT_TRUE(starts_with(builtin.messages[0], "info string Use NNUE: no network")) << builtin.messages[0];
        EXPECT_EQ(number_after(builtin.totals, "nodes"), number_after(hand_made.totals, "nodes"));
        EXPECT_EQ(number_after(by_default.totals, "nodes"), number_after(hand_made.totals, "nodes"));
    }

    auto set_file = [&e](const std::string& path) {
        e.send("setoption name EvalFile value " + path);
        e.send("isready");
        std::vector<std::string> said;
        for (const std::string& l : answer_within(e, "readyok", ANSWER_SLACK))
            if (starts_with(l, "info string")) said.push_back(l);
        return said;
    };
    EXPECT_EQ(set_file(good), std::vector<std::string>{"info string EvalFile " + good + " loaded"});
    const SearchOutput learned = search();
    EXPECT_TRUE(learned.messages.empty());
    EXPECT_NE(number_after(learned.totals, "nodes"), number_after(hand_made.totals, "nodes"));
    // A folder is no file of 0 bytes: it cannot be read.
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::pair<std::string, std::string> refusals[] = {
        {missing, "cannot be read"}, {folder, "cannot be read"}, {cut, "truncated"}};
    for (const auto& [path, reason] : refusals) {
        const std::vector<std::string> said = set_file(path);
        ASSERT_EQ(said.size(), 1u) << path;
        EXPECT_TRUE(starts_with(said[0], ("info string EvalFile " + path + " refused: " + reason).c_str())) << said[0];
        EXPECT_NE(said[0].find("keeping " + good), std::string::npos) << said[0];
        EXPECT_EQ(number_after(search().totals, "nodes"), number_after(learned.totals, "nodes")) << path;
    }
    e.send("setoption name Use NNUE value false");
    EXPECT_EQ(number_after(search().totals, "nodes"), number_after(hand_made.totals, "nodes"));
    e.send("quit");
    expect_clean_exit(e);
    std::remove(good.c_str());
    std::remove(cut.c_str());
}
