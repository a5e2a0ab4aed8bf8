// The tool as a process: perft and divide, a child's pipe read to its end, whole
// matches between fixed-depth and broken engines, and the tuning tool's evaluation
// terms, each read from the printed output against the library. They start
// tavrin-tool (and the engine) through the shell, so this file stays with the POSIX
// tests.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/moves.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/params.h"
#include "eval/terms.h"
#include "nnue/nnue.h"
#include "platform/platform.h"
#include "search/params.h"
#include "search/see.h"
#include "shell/notation.h"
#include "tools/match.h"

// ---- perft and divide ----

namespace perft_tool {
namespace {

struct ToolRun {
    std::vector<std::string> lines;
    int status;
};

ToolRun run_tool(const std::string& args) {
    const std::string command = std::string(TAVRIN_TOOL_PATH) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{{}, -1};
    if (pipe == nullptr) return run;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) run.lines.emplace_back(line);
    run.status = pclose(pipe);
    return run;
}

}  // namespace

TEST(PerftTool, DivideAndPerftPrintTheirLines) {
    const ToolRun divide = run_tool("divide 2");
    ASSERT_EQ(divide.status, 0);
    ASSERT_EQ(divide.lines.size(), 45u);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i + 1 < divide.lines.size(); ++i) {
        char move[8];
        unsigned long long count = 0;
        ASSERT_EQ(std::sscanf(divide.lines[i].c_str(), "%7s %llu", move, &count), 2) << divide.lines[i];
        EXPECT_NE(move_parse(move), 0) << move;
        sum += count;
    }
    EXPECT_EQ(sum, 1920u);
    EXPECT_EQ(divide.lines.back().rfind("nodes 1920 time ", 0), 0u) << divide.lines.back();

    const ToolRun perft = run_tool("perft 3 '4k4/9/4R4/9/9/4C4/9/2r6/4A4/3AK4 b - - 0 1'");
    ASSERT_EQ(perft.lines.size(), 1u);
    EXPECT_EQ(perft.lines[0].rfind("nodes 898 time ", 0), 0u) << perft.lines[0];

    const ToolRun bad = run_tool("perft 2 'rnbak5/9 w'");
    EXPECT_EQ(bad.lines, std::vector<std::string>{"board_from_fen(): bad FEN (pos=5)\n"});
    EXPECT_TRUE(WIFEXITED(bad.status) && WEXITSTATUS(bad.status) == 1);
}

// The depth is a whole number from 0 to 12 and nothing else: anything more is refused
// with the usage line and status 2, before any counting.
TEST(PerftTool, BadDepthIsRefused) {
    for (const char* args : {"perft 3x", "divide 2a", "perft 13", "divide -1", "perft", "perft ''", "divide ''"}) {
        const std::string command = std::string(args).substr(0, std::string(args).find(' '));
        const ToolRun r = run_tool(args);
        EXPECT_EQ(r.lines, std::vector<std::string>{"usage: tavrin-tool " + command + " DEPTH [FEN]\n"}) << args;
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << args;
    }
}

// A child's pipe: its output, then -1 at its end. A child that has ended has nothing
// more to come, so once it is gone every read returns bytes or the end, never
// "nothing yet", or a reader would wait for an engine that is no more.
TEST(ChildProcess, ReadsTheOutputThenTheEnd) {
    struct Case {
        std::string args;
        std::string output;  // the beginning of its standard output; "" for none at all
    };
    const Case cases[] = {
        {"perft 1", "nodes 44 "},  // the 44 legal moves of the start position
        {"perft 3x 2>/dev/null", ""},  // refused at once, without a word on its output
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        PlatformProcess p{};
        ASSERT_TRUE(platform_process_start(p, (std::string(TAVRIN_TOOL_PATH) + " " + c.args).c_str()));
        ASSERT_TRUE(platform_process_wait(p, 60000)) << "still running after a minute";
        std::string got;
        char chunk[256];
        int n = 0;
        while ((n = platform_process_read(p, chunk, sizeof chunk, 10000)) > 0)
            got.append(chunk, static_cast<std::size_t>(n));
        EXPECT_EQ(n, -1);
        EXPECT_TRUE(c.output.empty() ? got.empty() : got.rfind(c.output, 0) == 0) << got;
        platform_process_close_pipes(p);
    }
}

// The build plays what tests/bench_signature.txt pins: the one-thread bench and perft 5
// from the start position, and the bench with a random network. A change to the
// search, an evaluation, the network's inference or move ordering that changes play
// fails here until the file is changed with it, on purpose.
TEST(Signature, BenchAndPerftAreThePinnedOnes) {
    std::ifstream file(TAVRIN_SIGNATURE_PATH);
    ASSERT_TRUE(file) << TAVRIN_SIGNATURE_PATH;
    std::map<std::string, std::string> pinned;
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string key, value;
        if (line.empty() || line[0] == '#' || !(words >> key >> value)) continue;
        pinned[key] = value;
    }
    const std::string network = testing::TempDir() + "signature_" + std::to_string(::getpid()) + ".nnue";
    ASSERT_EQ(run_tool("nnue random " + network + " 1").status, 0);
    const struct {
        const char* key;
        std::string args;
    } runs[] = {{"bench", "bench"}, {"perft5", "perft 5"}, {"random-network-bench-6", "bench --nnue " + network + " 6"}};
    for (const auto& r : runs) {
        ASSERT_EQ(pinned.count(r.key), 1u) << r.key;
        const ToolRun run = run_tool(r.args);
        ASSERT_EQ(run.status, 0) << r.args;
        ASSERT_FALSE(run.lines.empty()) << r.args;
        EXPECT_EQ(run.lines.back().rfind("nodes " + pinned[r.key] + " time ", 0), 0u)
            << r.args << ": " << run.lines.back() << "pinned: " << r.key << " " << pinned[r.key];
    }
    std::remove(network.c_str());
}

}  // namespace perft_tool

// ---- Whole matches through the tool ----

namespace match_tool {
namespace {

struct ToolRun {
    int status;
    std::string output;
};

ToolRun run_tool(const std::string& args) {
    const std::string command = std::string(TAVRIN_TOOL_PATH) + " match " + args + " 2>&1";
    ToolRun r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) r.output += buffer;
    r.status = pclose(pipe);
    return r;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A stand-in engine that answers the handshake and then does `on_go` at "go".
std::string fake_engine(const std::string& on_go) {
    return "'cmd=sh -c \"while read l; do case \\$l in ucci) echo ucciok;; isready) echo readyok;; go*) " + on_go +
           ";; quit) exit;; esac; done\"'";
}

TEST(MatchTool, FixedDepthGamesBetweenTwoEngines) {
    if (std::string(TAVRIN_ENGINE_PATH).empty()) GTEST_SKIP() << "no engine binary";
    // Named by the process: another build's suite may be running the same test now.
    const std::string record = testing::TempDir() + "match_depth_games_" + std::to_string(::getpid()) + ".txt";
    const ToolRun r = run_tool(std::string("--each cmd=") + TAVRIN_ENGINE_PATH +
                               " depth=1 option.Threads=1 'option.Hash=4' --engine name=a --engine name=b "
                               "--games 4 --concurrency 2 --max-plies 60 --pgn " + record);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::size_t at = r.output.find("Score of a vs b: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    int wins = -1, draws = -1, losses = -1, games_played = -1;
    ASSERT_EQ(std::sscanf(r.output.c_str() + at, "Score of a vs b: %d wins, %d draws, %d losses, %d games", &wins,
                          &draws, &losses, &games_played),
              4)
        << r.output;
    EXPECT_EQ(games_played, 4);
    EXPECT_EQ(wins + draws + losses, 4);
    const std::string games = read_file(record);
    EXPECT_EQ(count_of(games, "[Event "), 4) << games;
    // Each pair shares its opening, with the colours swapped.
    EXPECT_EQ(count_of(games, "[Red \"a\"]"), 2);
    EXPECT_EQ(count_of(games, "[Red \"b\"]"), 2);
    EXPECT_EQ(count_of(games, "illegal"), 0) << games;
    EXPECT_EQ(count_of(games, "crashed"), 0) << games;
    std::remove(record.c_str());
}

// An engine's own settings win over those of --each, as --help says: the shared name
// and depth are replaced by the first engine's own, and kept by the second.
TEST(MatchTool, AnEnginesOwnSettingsWinOverTheShared) {
    const ToolRun r = run_tool("--each " + fake_engine("echo bestmove a0a0") +
                               " name=shared depth=1 --engine name=first depth=3 --engine --games 2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("first (depth 3) vs shared (depth 1): 2 games"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Score of first vs shared: "), std::string::npos) << r.output;
}

TEST(MatchTool, BrokenEnginesLoseEveryGame) {
    if (std::string(TAVRIN_ENGINE_PATH).empty()) GTEST_SKIP() << "no engine binary";
    struct Case {
        const char* what;
        std::string on_go;
        const char* ending;
    };
    const std::vector<Case> cases = {
        {"illegal move", "echo bestmove a0a0", "illegal move 2"},
        {"null move", "echo bestmove null", "illegal move 2"},
        {"no move at all", "echo bestmove", "illegal move 2"},
        {"exits at go", "exit 3", "engine crashed or stopped answering 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run_tool("--engine " + fake_engine(c.on_go) + " name=broken depth=1 --engine cmd=" +
                                   TAVRIN_ENGINE_PATH + " name=tavrin depth=1 --games 2");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("0 wins, 0 draws, 2 losses"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.ending), std::string::npos) << r.output;
    }
}

TEST(MatchTool, SprtStopsTheMatchEarly) {
    if (std::string(TAVRIN_ENGINE_PATH).empty()) GTEST_SKIP() << "no engine binary";
    const ToolRun r = run_tool("--engine " + fake_engine("echo bestmove a0a0") + " name=broken depth=1 --engine cmd=" +
                               TAVRIN_ENGINE_PATH + " name=tavrin depth=1 --games 1000 --concurrency 2 --sprt elo0=0 elo1=10");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("H0 accepted"), std::string::npos) << r.output;
    const std::size_t at = r.output.find("Score of broken vs tavrin: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    int wins = -1, draws = -1, losses = -1, games = -1;
    ASSERT_EQ(std::sscanf(r.output.c_str() + at, "Score of broken vs tavrin: %d wins, %d draws, %d losses, %d games",
                          &wins, &draws, &losses, &games),
              4);
    EXPECT_EQ(wins + draws, 0);
    EXPECT_EQ(losses, games);
    // The match stops at the first loss that decides the test; the other game under way
    // may end before it hears so.
    int deciding = 1;
    while (match_sprt({0, 0, deciding}, MatchSprt{0, 10, 0.05, 0.05}).decision != SPRT_ACCEPT_H0) ++deciding;
    EXPECT_GE(games, deciding);
    EXPECT_LE(games, deciding + 1);
}

TEST(MatchTool, BadArgumentsAreRefused) {
    for (const char* args : {"", "--engine cmd=x depth=1", "--engine cmd=x tc=1 --engine name=y tc=1",
                             "--engine cmd=x tc=abc --engine cmd=y tc=1", "--engine cmd=x tc=1 --engine cmd=y",
                             "--engine cmd=x tc=1 --engine cmd=y tc=1 --games 0",
                             "--engine cmd=x tc=1 --engine cmd=y tc=1 --sprt elo0=5 elo1=0",
                             "--engine cmd=x tc=1 --engine cmd=y tc=1 --bogus"}) {
        const ToolRun r = run_tool(args);
        EXPECT_EQ(r.status >> 8, 2) << args << "\n" << r.output;
        EXPECT_NE(r.output.find("match: "), std::string::npos) << args;
    }
}

}  // namespace
}  // namespace match_tool

// ---- The tuning tool ----

namespace evaluate_tool {
namespace {

// The tuning tool prints, from red's view, the material, the placement and every
// term as the library computes them, their sum, and last the evaluation's score for
// the side to move: the score is the sum, or with a recogniser the quarter it prints.
TEST(EvaluateTool, PrintsTermsAndScore) {
    engine_params_init();
    see_values_init();
    eval_tables_init();
    eval_cache_configure(false, 0);
    const struct {
        const char* name;
        int (*term)(const Board&);
    } terms[] = {{"eval_king_threats", eval_king_threats}, {"eval_rook_mobility", eval_rook_mobility},
                 {"eval_knights", eval_knights},           {"eval_king_file", eval_king_file},
                 {"king_rank_screens", king_rank_screens}, {"eval_rook_pairs", eval_rook_pairs},
                 {"eval_palace_pawns", eval_palace_pawns}, {"palace_knights", palace_knights},
                 {"king_exits", king_exits}};
    const char* fens[] = {
        // Positions whose terms are not all 0 (rook mobility; a king file screen, black to
        // move), and a recognised ending.
        "2bakab2/9/4c4/p3R3p/2p1n4/9/P3P3P/4C4/4A4/2BAK1B2 w - - 0 20",
        "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1",
        "3k5/4a4/4b4/9/2p6/6P2/9/4B4/4A4/3AK4 b - - 0 40",
    };
    auto b = std::make_unique<Board>();
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        board_from_fen(*b, fen);
        eval_prepare(*b);
        const std::string command = std::string(TAVRIN_TOOL_PATH) + " eval '" + fen + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::vector<std::string> lines;
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) lines.emplace_back(line);
        EXPECT_EQ(pclose(pipe), 0);
        // The number printed after a label at the start of a line; INT_MIN when none.
        auto value_of = [&](const std::string& label) {
            for (const std::string& l : lines) {
                int v = 0;
                if (l.rfind(label + " ", 0) == 0 && std::sscanf(l.c_str() + label.size(), "%d", &v) == 1) return v;
            }
            ADD_FAILURE() << "no line " << label;
            return INT_MIN;
        };
        const MaterialEntry& e = material_table[material_index(*b)];
        EXPECT_EQ(value_of("material"), e.value);
        EXPECT_EQ(value_of("pst_score"), board_pst_sum(*b));
        int sum = e.value + board_pst_sum(*b);
        bool some_term = false;
        for (const auto& t : terms) {
            const int v = t.term(*b);
            EXPECT_EQ(value_of(t.name), v) << t.name;
            sum += v;
            some_term |= v != 0;
        }
        EXPECT_EQ(value_of("sum"), sum);
        EvalInfo info;
        const int score = evaluate(*b, info);
        EXPECT_EQ(value_of("score"), score);
        const int sign = b->side == WHITE ? 1 : -1;
        // The side to move in the words of the game, from the FEN's own letter.
        const bool red_to_move = std::string(fen).find(" w ") != std::string::npos;
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            std::string("to move             ") + (red_to_move ? "red" : "black") +
                                " (the score below is from its point of view)\n"),
                  lines.end());
        if (e.recogniser == 0) {
            EXPECT_TRUE(some_term);
            EXPECT_EQ(score, sign * sum);
        } else {
            // "recogniser N applies (...) ... = Q": the row and the quarter it scores.
            const std::string needle = "recogniser " + std::to_string(e.recogniser) + " applies";
            const auto it = std::find_if(lines.begin(), lines.end(),
                                         [&](const std::string& l) { return l.rfind(needle, 0) == 0; });
            ASSERT_NE(it, lines.end()) << needle;
            const int quarter = std::atoi(it->c_str() + it->rfind('=') + 1);
            EXPECT_EQ(score, sign * quarter);
            EXPECT_LE(std::abs(4 * quarter - (e.value + board_pst_sum(*b))), 3);
        }
    }
}

// With a network, eval adds the network's score of the position (in the engine's units
// and in centipawns), the format's own; bench searches with it when asked, and a file
// the tool cannot use is refused with its reason and exit code 1.
TEST(EvaluateTool, ShowsTheNetworksScoreAndBenchesWithIt) {
    // The clock in the name keeps test programs of other builds out of this file.
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("tavrin_tool_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".nnue"))
            .string();
    const perft_tool::ToolRun made = perft_tool::run_tool("nnue random " + path + " 5");
    ASSERT_EQ(made.status, 0);
    auto net = std::make_unique<NnueNetwork>();
    nnue_randomize(*net, 5);
    auto b = std::make_unique<Board>();
    for (const char* fen : {START_FEN, "2bakab2/9/4c4/p3R3p/2p1n4/9/P3P3P/4C4/4A4/2BAK1B2 b - - 0 20"}) {
        board_from_fen(*b, fen);
        const int cp = nnue_evaluate(*net, *b);
        const perft_tool::ToolRun run = perft_tool::run_tool("eval --nnue " + path + " '" + fen + "'");
        ASSERT_EQ(run.status, 0);
        const std::string want = "nnue score " + std::to_string(units_of_centipawns(cp)) + " (" + std::to_string(cp) + " cp";
        EXPECT_EQ(run.lines.back().rfind(want, 0), 0u) << run.lines.back() << " wanted " << want;
    }
    auto nodes = [](const perft_tool::ToolRun& run) {
        return run.lines.empty() || run.status != 0 ? std::string("failed") : run.lines.back();
    };
    const std::string hand_made = nodes(perft_tool::run_tool("bench 3")), learned = nodes(perft_tool::run_tool("bench --nnue " + path + " 3"));
    EXPECT_EQ(hand_made.rfind("nodes ", 0), 0u) << hand_made;
    EXPECT_EQ(learned.rfind("nodes ", 0), 0u) << learned;
    EXPECT_NE(hand_made.substr(0, hand_made.find(" time")), learned.substr(0, learned.find(" time")));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "TVNN";
    for (const char* command : {"eval --nnue ", "bench --nnue "}) {
        const perft_tool::ToolRun refused = perft_tool::run_tool(command + path);
        EXPECT_EQ(WEXITSTATUS(refused.status), 1) << command;
        ASSERT_FALSE(refused.lines.empty());
        EXPECT_EQ(refused.lines.back(), "network " + path + " refused: truncated (4 bytes of 663352)\n");
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace evaluate_tool
