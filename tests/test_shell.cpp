// The interpreter in process: position texts, the move list's stopping rule,
// the history bound, options and the table, and the end-of-search reports.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.h"
#include "board/moves.h"
#include "eval/pst.h"
#include "platform/diag.h"
#include "platform/platform.h"
#include "search/params.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/engine.h"
#include "shell/notation.h"
#include "shell/options.h"
#include "shell/ucci.h"
#include "shell/uci.h"
#include "tests/board_fixtures.h"
#include "tests/search_test_util.h"
#include "tests/test_io.h"

namespace {

void apply(Board& b, std::string text) { engine_position_apply(b, text.data()); }

TEST(ShellPosition, MoveListStopsAtTheFirstMoveThatCannotBePlayed) {
    const char* start = START_FEN;
    // A white pawn stands between the two kings.
    const char* facing = "4k4/9/9/9/4P4/9/9/9/9/4K4 w - - 0 1";
    const struct {
        const char* fen;
        const char* moves;
        std::vector<const char*> played;
    } cases[] = {
        {start, "h2e2 h9g7", {"h2e2", "h9g7"}},
        {start, "h2e2   h9g7", {"h2e2", "h9g7"}},         // several blanks
        {start, "h2e2h9g7", {"h2e2", "h9g7"}},            // four characters each, no blank needed
        {start, " \th2e2\t h9g7", {"h2e2", "h9g7"}},       // blanks before the first move, tabs
        {start, "h2e2 fen h9g7", {"h2e2"}},               // "fen" after "moves" is a word of the list
        {start, "h2e2 ", {"h2e2"}},                       // a trailing blank
        {start, "h2e2 h9g7 h0h9 b0c2", {"h2e2", "h9g7"}}, // not a move of the rook
        {start, "h2e2 zz99 h9g7", {"h2e2"}},              // no move text
        {start, "h2e2 h9g", {"h2e2"}},                    // cut short at the end of the line
        {start, "h2e2 h", {"h2e2"}},
        {start, "h9g7", {}},                              // the other side's move
        {start, "null h2e2", {}},
        {start, "e3e3", {}},                              // a piece onto itself
        {start, "e0e2", {}},                              // a king step of two
        {facing, "e5d5", {}},                             // would leave the kings facing
        {facing, "e5e6 e9d9 e0d0 e6e7", {"e5e6", "e9d9"}},
        {facing, "e5e6 e9d9 e6e7", {"e5e6", "e9d9", "e6e7"}},
    };
    for (const auto& c : cases) {
        Board b;
        apply(b, std::string("position fen ") + c.fen + " moves " + c.moves);
        Board expected;
        board_from_fen(expected, c.fen);
        for (const char* text : c.played) {
            UndoInfo u;
            play_move(expected, move_parse(text), u);
        }
        EXPECT_EQ(b.history_size, static_cast<int>(c.played.size())) << c.moves;
        EXPECT_TRUE(board_equal(b, expected)) << c.moves;
        EXPECT_EQ(b.key, expected.key) << c.moves;
        EXPECT_EQ(b.side, expected.side) << c.moves;
    }
}

TEST(ShellPosition, FenAndStartPosition) {
    Board b;
    Board expected;
    apply(b, "position fen 4k4/9/9/9/4P4/9/9/9/9/4K4 b - - 0 1");
    board_from_fen(expected, "4k4/9/9/9/4P4/9/9/9/9/4K4 b - - 0 1");
    EXPECT_TRUE(board_equal(b, expected));
    EXPECT_EQ(b.side, 1);
    // Without "fen " any text gives the start position.
    apply(b, "position startpos moves h2e2 h9g7");
    board_from_fen(expected, AFTER_H2E2_H9G7);
    EXPECT_TRUE(board_equal(b, expected));
    EXPECT_EQ(b.key, expected.key);
    apply(b, "position");
    board_from_fen(expected, START_FEN);
    EXPECT_TRUE(board_equal(b, expected));
    EXPECT_EQ(b.history_size, 0);
}

TEST(ShellPosition, MovesThatGiveCheckAreMarked) {
    Board b;
    apply(b, "position fen 3k5/9/9/9/9/9/9/9/9/R3K4 w - - 0 1 moves a0a9 d9d8 a9a0");
    ASSERT_EQ(b.history_size, 3);
    EXPECT_NE(board_move_at(b, 0) & MOVE_CHECK_BIT, 0);
    EXPECT_EQ(board_move_at(b, 1) & MOVE_CHECK_BIT, 0);
    EXPECT_EQ(board_move_at(b, 2) & MOVE_CHECK_BIT, 0);
    EXPECT_EQ(board_move_at(b, 0) & ~MOVE_CHECK_BIT, move_parse("a0a9"));
}

TEST(ShellPosition, LongGameKeepsEveryMoveAndRoomForTheSearch) {
    Board start;
    board_from_fen(start, START_FEN);
    for (int plies : {5000, 5001, 12002}) {
        Board b;
        apply(b, "position startpos moves " + shuffle_moves(plies));
        Board expected;
        board_from_fen(expected, START_FEN);
        for (int i = 0; i < plies % 4; ++i) {
            UndoInfo u;
            play_move(expected, move_parse(KNIGHT_SHUFFLE[i]), u);
        }
        EXPECT_TRUE(board_equal(b, expected)) << plies;
        EXPECT_EQ(b.key, expected.key) << plies;
        EXPECT_EQ(b.side, expected.side) << plies;
        EXPECT_LE(b.history_size, GAME_HISTORY_MAX) << plies;
        EXPECT_LE(b.history_size + 64, HISTORY_MAX - 1) << plies;
        EXPECT_LE(b.reversible_plies, b.history_size) << plies;
        // Repetition still reads the kept history: four plies back is the same position.
        EXPECT_TRUE(position_repeats(b)) << plies;
        EXPECT_EQ(b.key_stack[b.history_size - 4], b.key) << plies;
        EXPECT_EQ(board_move_at(b, b.history_size - 1), move_parse(KNIGHT_SHUFFLE[(plies - 1) % 4])) << plies;
    }
}

TEST(ShellHistory, TrimKeepsTheNewestEntries) {
    Board b;
    board_from_fen(b, START_FEN);
    for (int i = 0; i < 40; ++i) {
        const Move m = move_parse(KNIGHT_SHUFFLE[i % 4]);
        board_set_move_at(b, b.history_size, m | (i == 39 ? MOVE_CHECK_BIT : 0));
        UndoInfo u;
        play_move(b, m, u);
    }
    const Board before = b;
    board_trim_history(b, 50);  // more than there is: nothing changes
    EXPECT_EQ(b.history_size, 40);
    board_trim_history(b, 10);
    ASSERT_EQ(b.history_size, 10);
    EXPECT_EQ(b.reversible_plies, 10);
    for (int h = 0; h < 10; ++h) {
        EXPECT_EQ(b.key_stack[h], before.key_stack[h + 30]) << h;
        EXPECT_EQ(board_move_at(b, h), board_move_at(before, h + 30)) << h;
    }
    EXPECT_EQ(board_move_at(b, -1), 0);
    EXPECT_NE(board_move_at(b, 9) & MOVE_CHECK_BIT, 0);
    EXPECT_EQ(b.key, before.key);
    EXPECT_TRUE(board_equal(b, before));
    board_trim_history(b, 0);  // the move that led here always stays
    EXPECT_EQ(b.history_size, 1);
    EXPECT_NE(board_move_at(b, 0) & MOVE_CHECK_BIT, 0);
}

void run(std::string line) { ucci_execute(line.data()); }

class ShellCommands : public ::testing::Test {
protected:
    void SetUp() override {
        option_setup();
        search_test::resident_table("4");
    }
    void TearDown() override {
        engine_flags.searching = false;
        engine_flags.result_pending = false;
        tt_free();
        option_setup();
    }
};

TEST_F(ShellCommands, SetoptionStoresTheTextAndResizesTheTableAtOnce) {
    const struct {
        const char* line;
        const char* hash_text;  // "Hash" afterwards
        std::uint32_t size;     // table entries afterwards
    } cases[] = {
        {"setoption name Hash value 8", "8", 524288 + 3},
        {"setoption name hash value 2", "2", 524288 + 3},  // stored, but the table keeps its size
        {"setoption name HASH value 4", "4", 262144 + 3},
        {"setoption name Hash", "4", 262144 + 3},           // no "value ": ignored
        {"setoption value 8 name Hash", "4", 262144 + 3},   // "value " before "name ": ignored
        {"setoption name Hash  value 8", "8", 524288 + 3},  // a run of blanks counts as one
        {"setoption name HASH value 4", "4", 262144 + 3},
        {"setoption name \t Hash\tvalue\t 8", "8", 524288 + 3},  // tabs are blanks too
        {"setoption name HASH value 4", "4", 262144 + 3},
        {"setoption name Hashvalue value 8", "4", 262144 + 3},  // "value" inside a word: no such option
        {"setoption name Hash valuevalue 8", "4", 262144 + 3},  // no word "value": ignored
        {"setoption name Hash value 8 ", "8 ", 524288 + 3}, // the value runs to the end of the line
    };
    for (const auto& c : cases) {
        run(c.line);
        EXPECT_STREQ(option_value_text("Hash"), c.hash_text) << c.line;
        EXPECT_EQ(trans_table.size, c.size) << c.line;
    }
    run("setoption name NullMove Pruning value Fail High");
    EXPECT_STREQ(option_value_text("NullMove Pruning"), "Fail High");
}

// What the process writes on standard error while it lives.
struct ErrorCapture {
    int file = test_io::temp_fd();
    int saved = test_io::dup(2);
    ErrorCapture() {
        std::fflush(stderr);
        test_io::dup2(file, 2);
    }
    ~ErrorCapture() {
        std::fflush(stderr);
        test_io::dup2(saved, 2);
        for (int fd : {saved, file}) test_io::close(fd);
    }
    std::string text() {
        std::fflush(stderr);
        return test_io::read_from_start(file);
    }
};

// A table the machine has not the memory for (more than the memory still available
// plus the old table's): the old one stays with its entries, "Hash" keeps its old
// text, and the front end is told: in UCI by an info string, in UCCI (which has no
// such line) on standard error. A size within the memory takes effect. The memory left
// is given rather than read from the system, so this runs on any machine.
TEST_F(ShellCommands, HashBeyondTheMemoryKeepsTheTableAndSaysSo) {
    const std::int64_t table4 = (262144 + 3) * static_cast<std::int64_t>(sizeof(TransEntry));
    const std::int64_t table8 = (524288 + 3) * static_cast<std::int64_t>(sizeof(TransEntry));
    const std::uint64_t key = 0x1234;
    int out[2];
    ASSERT_TRUE(test_io::open(out, 1 << 16));
    channel_open_fds(platform_stdin_fd(), out[1]);
    const SearchProtocol* const ucci = search_protocol;
    for (const SearchProtocol* protocol : {&uci_protocol, ucci}) {
        const bool uci = protocol == &uci_protocol;
        SCOPED_TRACE(uci ? "uci" : "ucci");
        search_protocol = protocol;
        ASSERT_TRUE(engine_set_option("Hash", "4", -1));
        tt_wait_resident();
        tt_store(key, 3222, 5, BOUND_EXACT, 0);
        const TransEntry* entries = trans_table.entries;
        ErrorCapture errors;
        // One byte short of the 8 MiB table less the resident 4 MiB one: every size is refused.
        std::string said;
        // The refusal names the size asked for (12 MiB would give an 8 MiB table), the
        // largest a front end may ask beyond the cap; a 32-bit build cannot address more.
        for (const char* value : {"65536", "2147483647", "8", "12"}) {
            engine_set_option("Hash", value, table8 - table4 - 1);
            const long asked = std::strtol(value, nullptr, 10);
            const std::string text =
                !TT_WIDE_ADDRESSES && asked > 1024
                    ? "Hash: " + std::string(value) + " MiB is beyond the 1024 MiB of a 32-bit build; the table keeps its 4 MiB"
                    : "Hash: not enough memory for " + std::to_string(std::min(asked, 65536L)) +
                          " MiB; the table keeps its 4 MiB";
            said += uci ? "info string " + text + "\r\n" : text + "\n";
            EXPECT_STREQ(option_value_text("Hash"), "4") << value;
            EXPECT_EQ(trans_table.entries, entries) << value;
            EXPECT_EQ(trans_table.size, 262144u + 3) << value;
            EXPECT_EQ(tt_megabytes(), 4u) << value;
            Move m = 0;
            int depth = 0, bound = 0, score = 0;
            EXPECT_TRUE(tt_probe(key, m, depth, bound, score)) << value;
            EXPECT_EQ(m, 3222) << value;
        }
        // Exactly enough: taken, silently.
        engine_set_option("Hash", "8", table8 - table4);
        EXPECT_STREQ(option_value_text("Hash"), "8");
        EXPECT_EQ(trans_table.size, 524288u + 3);
        EXPECT_EQ(test_io::read_waiting(out[0]), uci ? said : "");
        EXPECT_EQ(errors.text(), uci ? "" : said);
    }
    search_protocol = ucci;
    channel_open_fds(platform_stdin_fd(), platform_stdout_fd());
    test_io::close(out[0]);
    test_io::close(out[1]);
}

TEST_F(ShellCommands, PositionOptionsAndTableAreLeftAloneOutsideTheIdleState) {
    run("position fen 4k4/9/9/9/4P4/9/9/9/9/4K4 w - - 0 1");
    const Board before = engine_board;
    const std::uint64_t key = 0x1234;
    tt_store(key, 3222, 5, BOUND_EXACT, 0);
    Move m = 0;
    int depth = 0, bound = 0, value = 0;
    for (int state = 0; state < 2; ++state) {
        engine_flags.searching = state == 0;
        engine_flags.result_pending = state == 1;
        run("position startpos moves h2e2");
        run("setoption name Hash value 8");
        run("setoption name Threads value 3");
        run("ucinewgame");
        run("go depth 1");
        EXPECT_TRUE(board_equal(engine_board, before)) << state;
        EXPECT_EQ(engine_board.key, before.key) << state;
        EXPECT_STREQ(option_value_text("Threads"), "2") << state;
        EXPECT_EQ(trans_table.size, 262144u + 3) << state;
        EXPECT_TRUE(tt_probe(key, m, depth, bound, value)) << state;
    }
    engine_flags.searching = false;
    engine_flags.result_pending = false;
    run("ucinewgame");
    EXPECT_FALSE(tt_probe(key, m, depth, bound, value));
}

// The end-of-search report: the fill line, then the bestmove line of the
// deepest thread (then the higher score, then the lower index), with the
// ponder move only when the variation starts with the best move and goes on.
TEST_F(ShellCommands, ReportResultChoosesTheThreadAndTheFormat) {
    const Move pv_h2e2[] = {3222, 11333, 0};  // h2e2 h9g7
    const Move pv_h2e2_only[] = {3222, 0};
    const Move pv_other[] = {11333, 3222, 0};
    const Move pv_empty[] = {0};
    const Move pv_h2e2_twice[] = {3222, 3222, 0};  // after h2e2 the cannon is no longer on h2
    const struct {
        const char* name;
        std::vector<ThreadReport> threads;
        const char* bestmove;
    } cases[] = {
        {"ponder move and 64-bit node sum",
         {{3000000000u, 1500.0, 1.25, 3222, 15, 7, pv_h2e2}, {2000000000u, 500.0, 9.0, 89, 99, 6, pv_other}},
         "bestmove h2e2 ponder h9g7 score 15 time 1250 nps 2000 depth 7 nodes 5000000000"},
        {"deepest, then higher score, then lower index",
         {{10, 1.0, 2.0, 89, 500, 5, pv_empty},
          {20, 2.0, 1.0, 11333, -5, 6, pv_other},
          {30, 3.0, 1.0, 3222, 20, 6, pv_h2e2_only},
          {40, 4.0, 1.0, 11333, 20, 6, pv_other}},
         "bestmove h2e2 score 20 time 2000 nps 10 depth 6 nodes 100"},
        {"variation not starting with the best move", {{7, 0.0, 0.0, 3222, -29990, 3, pv_other}},
         "bestmove h2e2 score -29990 time 0 nps 0 depth 3 nodes 7"},
        {"no move found", {{64, 0.0, 0.0, 0, 0, 0, pv_empty}}, "bestmove null score 0 time 0 nps 0 depth 0 nodes 64"},
        // A line from the table or another thread may not be legal: no ponder move then.
        {"ponder move not legal after the best move", {{5, 0.0, 0.0, 3222, 1, 2, pv_h2e2_twice}},
         "bestmove h2e2 score 1 time 0 nps 0 depth 2 nodes 5"},
    };
    run("position startpos");
    int out[2];
    ASSERT_TRUE(test_io::open(out, 1 << 16));
    channel_open_fds(platform_stdin_fd(), out[1]);
    for (const auto& c : cases) {
        ucci_report_result(c.threads.data(), static_cast<int>(c.threads.size()));
        EXPECT_EQ(test_io::read_waiting(out[0]), std::string("info hashfull 0\r\n") + c.bestmove + "\r\n")
            << c.name;
    }
    channel_open_fds(platform_stdin_fd(), platform_stdout_fd());
    test_io::close(out[0]);
    test_io::close(out[1]);
}

// A best line from the table or another thread may hold a move that is not legal
// from the position searched: both protocols show the line up to that move, and
// no line at all when its first move is not legal.
TEST_F(ShellCommands, ReportedLinesStopAtTheFirstIllegalMove) {
    const Move legal_then_not[] = {3222, 3222, 0};  // h2e2, then h2e2 again: the cannon has left h2
    const Move legal_two[] = {3222, 11333, 0};      // h2e2 h9g7
    const Move illegal_first[] = {11333, 3222, 0};  // h9g7 is black's move, red is to move
    const struct {
        const Move* pv;
        const char* shown;  // the pv as written, or null for no line
    } cases[] = {{legal_then_not, "h2e2"}, {legal_two, "h2e2 h9g7"}, {illegal_first, nullptr}};
    run("position startpos");
    int out[2];
    ASSERT_TRUE(test_io::open(out, 1 << 16));
    channel_open_fds(platform_stdin_fd(), out[1]);
    for (const SearchProtocol* protocol : {search_protocol, &uci_protocol}) {
        for (const auto& c : cases) {
            protocol->best_line(BestLineReport{3, 3, 10, 0.5, 100.0, 50, 50, c.pv, 1});
            const std::string written = test_io::read_waiting(out[0]);
            if (c.shown == nullptr)
                EXPECT_EQ(written, "") << c.pv[0];
            else
                EXPECT_TRUE(written.size() > 2 && written.ends_with(std::string(" pv ") + c.shown + "\r\n")) << written;
        }
    }
    channel_open_fds(platform_stdin_fd(), platform_stdout_fd());
    test_io::close(out[0]);
    test_io::close(out[1]);
}

// UCI counts hundredths of a pawn, and mates in the moves of the side that mates
// (negative when the engine is the one mated). The pawn comes from the evaluation's
// own value; mates are scored as the plies from the root to the mated position.
TEST_F(ShellCommands, UciScoresArePawnHundredthsOrMovesToMate) {
    const int pawn = piece_value[0];
    const struct {
        int score;
        const char* shown;
    } cases[] = {
        {pawn, "cp 100"},
        {-pawn, "cp -100"},
        {3 * pawn, "cp 300"},
        {pawn / 2, "cp 50"},
        {0, "cp 0"},
        {MATE_VALUE - 1, "mate 1"},       // mates with its next move
        {MATE_VALUE - 3, "mate 2"},       // its move, a reply, its mating move
        {MATE_VALUE - 5, "mate 3"},
        {-(MATE_VALUE - 2), "mate -1"},   // any move, then mated
        {-(MATE_VALUE - 4), "mate -2"},
    };
    const Move line[] = {3222, 0};  // h2e2
    run("position startpos");
    int out[2];
    ASSERT_TRUE(test_io::open(out, 1 << 16));
    channel_open_fds(platform_stdin_fd(), out[1]);
    for (const auto& c : cases) {
        uci_protocol.best_line(BestLineReport{3, 3, c.score, 0.5, 100.0, 50, 50, line, 1});
        const std::string written = test_io::read_waiting(out[0]);
        const std::size_t at = written.find(" score "), to = written.find(" nodes ");
        ASSERT_TRUE(at != std::string::npos && to != std::string::npos && at < to) << written;
        EXPECT_EQ(written.substr(at + 7, to - at - 7), c.shown) << c.score;
    }
    channel_open_fds(platform_stdin_fd(), platform_stdout_fd());
    test_io::close(out[0]);
    test_io::close(out[1]);
}

}  // namespace
