// The interpreter in process (position texts, the move list's stopping rule,
// the history bound) and whole dialogues with the real engine over pipes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_command.h"
#include "board/board.h"
#include "board/moves.h"
#include "platform/diag.h"
#include "platform/platform.h"
#include "search/tt.h"
#include "shell/channel.h"
#include "shell/engine.h"
#include "shell/notation.h"
#include "shell/options.h"
#include "shell/ucci.h"
#include "shell/uci.h"
#include "tests/engine_session.h"

namespace {

constexpr const char* AFTER_H2E2 = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 0 1";
constexpr const char* AFTER_H2E2_H9G7 = "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w - - 0 1";
// Knights out and back: four plies that return to the start position.
constexpr const char* KNIGHT_SHUFFLE[4] = {"h0g2", "h9g7", "g2h0", "g7h9"};

std::string shuffle_moves(int plies) {
    std::string s;
    for (int i = 0; i < plies; ++i) {
        if (i > 0) s += ' ';
        s += KNIGHT_SHUFFLE[i % 4];
    }
    return s;
}

void apply(Board& b, std::string text) { position_apply(b, text.data()); }

// ---- In process ----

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
        option_assign("Hash", "4");
        tt_init();
        tt_allocate(option_value_int("Hash"));
        tt_wait_resident();  // every search sees the whole table: the same results on every run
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
    char path[32] = "/tmp/tavrin-stderr-XXXXXX";
    int file = ::mkstemp(path);
    int saved = ::dup(STDERR_FILENO);
    ErrorCapture() {
        std::fflush(stderr);
        ::dup2(file, STDERR_FILENO);
    }
    ~ErrorCapture() {
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        for (int fd : {saved, file}) ::close(fd);
        ::unlink(path);
    }
    std::string text() {
        std::fflush(stderr);
        std::string s(4096, '\0');
        s.resize(static_cast<std::size_t>(std::max<ssize_t>(::pread(file, s.data(), s.size(), 0), 0)));
        return s;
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
    ASSERT_EQ(::pipe(out), 0);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    channel_open_fds(STDIN_FILENO, out[1]);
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
        for (const char* value : {"65536", "2147483647", "8"}) {
            engine_set_option("Hash", value, table8 - table4 - 1);
            const std::string text = std::string("Hash: not enough memory for ") + (value[0] == '8' ? "8" : "65536") +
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
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), uci ? said : "");
        EXPECT_EQ(errors.text(), uci ? "" : said);
    }
    search_protocol = ucci;
    channel_open_fds(STDIN_FILENO, STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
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
    ASSERT_EQ(::pipe(out), 0);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    channel_open_fds(STDIN_FILENO, out[1]);
    for (const auto& c : cases) {
        report_result(c.threads.data(), static_cast<int>(c.threads.size()));
        char buf[1024];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
                  std::string("info hashfull 0\r\n") + c.bestmove + "\r\n")
            << c.name;
    }
    channel_open_fds(STDIN_FILENO, STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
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
    ASSERT_EQ(::pipe(out), 0);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    channel_open_fds(STDIN_FILENO, out[1]);
    for (const SearchProtocol* protocol : {search_protocol, &uci_protocol}) {
        for (const auto& c : cases) {
            protocol->best_line(BestLineReport{3, 3, 10, 0.5, 100.0, 50, 50, c.pv, 1});
            char buf[1024];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            const std::string written(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (c.shown == nullptr)
                EXPECT_EQ(written, "") << c.pv[0];
            else
                EXPECT_TRUE(written.size() > 2 && written.ends_with(std::string(" pv ") + c.shown + "\r\n")) << written;
        }
    }
    channel_open_fds(STDIN_FILENO, STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
}

// ---- The real engine over pipes ----

// Starts the engine and reads its banner: the first line, ended like every other.
void start_engine(Engine& engine) {
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(engine.banner(), "Tavrin 6.2.0 SMP by the Tavrin authors\r\n");
}

enum Ending {
    ALIVE,        // still answers "isready" afterwards, then "quit" ends it with code 0
    QUITS,        // the dialogue's own last line ends it with code 0
    CHECK_FAILS,  // a failed "checkpos": code 1
    FATAL,        // a fatal message on standard error, code 1
};

struct Dialogue {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> replies;  // every line after the banner, without CR LF
    Ending ending;
    std::string error_text;  // FATAL: what standard error must hold
};

std::string long_list_line(const char* command) { return std::string(command) + " startpos moves " + shuffle_moves(5000); }

// A line longer than LINE_SIZE - 1 bytes arrives cut; the rest comes as
// pieces that are no command. The whole moves of the first piece are played.
std::string long_list_expected_fen() {
    const int prefix = static_cast<int>(std::strlen("position startpos moves "));
    const int whole_moves = (LINE_SIZE - 1 - prefix + 1) / 5;
    Board b;
    board_from_fen(b, START_FEN);
    for (int i = 0; i < whole_moves % 4; ++i) {
        UndoInfo u;
        play_move(b, move_parse(KNIGHT_SHUFFLE[i]), u);
    }
    return board_to_fen(b);
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<Dialogue> dialogues() {
    const std::vector<std::string> ucci = {"id name Tavrin 6.2.0 SMP", "id copyright Copyright (C) the Tavrin authors",
                                           "id author the Tavrin authors", "id user unknown", "ucciok"};
    const std::string start = START_FEN;
    std::string start_black = start;
    start_black.replace(start_black.find(" w "), 3, " b ");
    const std::string bad_side = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR x - - 0 1";
    const std::string bad_side_pos = std::to_string(bad_side.find(" x") + 1);
    const std::string after1 = AFTER_H2E2;
    const std::string after2 = AFTER_H2E2_H9G7;
    return {
        {"IsreadyFirst", {"isready"}, {"readyok"}, ALIVE, ""},
        {"Ucci", {"ucci"}, ucci, ALIVE, ""},
        {"UcciTwice", {"ucci", "isready", "ucci"}, concat({ucci, {"readyok"}, ucci}), ALIVE, ""},
        {"StartposWithMoves", {"position startpos moves h2e2 h9g7", "checkpos fen " + after2}, {}, ALIVE, ""},
        {"FenWithoutMoves", {"position fen " + after1, "checkpos fen " + after1}, {}, ALIVE, ""},
        {"FenWithMoves", {"position fen " + start + " moves h2e2", "checkpos startpos moves h2e2"}, {}, ALIVE, ""},
        {"SideToMoveIsNotCompared", {"position fen " + start, "checkpos fen " + start_black}, {}, ALIVE, ""},
        {"CheckposDiffers", {"position startpos moves h2e2", "checkpos startpos"}, {"debug ERROR! Board is not OK!"},
         CHECK_FAILS, ""},
        {"IgnoredLines",
         {"hello", " isready", "go", "stop", "ponderhit", "stopnow", "debug on", "ucinewgame", "Isready", "position",
          "checkpos", "setoption", ""},
         {}, ALIVE, ""},
        {"RecognitionByPrefix", {"isready now", "quitting"}, {"readyok", "bye"}, QUITS, ""},
        {"Setoption",
         {"setoption name Hash value 64", "setoption name hash value 2", "setoption name Threads",
          "setoption value 3 name Threads", "setoption name Nope value 1", "setoption name Threads value 99",
          "setoption name Hash value 8"},
         {}, ALIVE, ""},
        {"IllegalMoveEndsTheList", {"position startpos moves h2e2 h9g7 h0h9 b0c2", "checkpos fen " + after2}, {}, ALIVE,
         ""},
        {"MalformedMoveEndsTheList", {"position startpos moves h2e2 zz h9g7", "checkpos fen " + after1}, {}, ALIVE, ""},
        {"TruncatedMoveEndsTheList", {"position startpos moves h2e2 h9g", "checkpos fen " + after1}, {}, ALIVE, ""},
        {"LongMoveList",
         {long_list_line("position"), long_list_line("checkpos"), "checkpos fen " + long_list_expected_fen()}, {},
         ALIVE, ""},
        {"BadFen", {"position fen " + bad_side}, {}, FATAL, "board_from_fen(): bad FEN (pos=" + bad_side_pos + ")"},
        {"IllegalPosition", {"position fen 9/9/9/9/9/9/9/9/9/9 w - - 0 1"}, {}, FATAL,
         "board_init_list(): illegal position"},
        {"BadFenInCheckpos", {"checkpos fen 9/9"}, {}, FATAL, "board_from_fen(): bad FEN"},
    };
}

// An idle engine answers at once: once it has started, every reply of a dialogue, and
// the end of the process after its last line, come within the slack.
TEST(Dialogue, Table) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    for (const Dialogue& d : dialogues()) {
        SCOPED_TRACE(d.name);
        Engine engine;  // a fresh engine for every dialogue
        start_engine(engine);
        std::vector<std::string> input = d.input;
        std::vector<std::string> replies = d.replies;
        if (d.ending == ALIVE) {
            input.insert(input.end(), {"isready", "quit"});
            replies.insert(replies.end(), {"readyok", "bye"});
        }
        for (const std::string& line : input) engine.send(line);
        std::vector<std::string> got;
        // The first reply (or the end) waits for the start-up, which has no time promise.
        Deadline by(LONG_WAIT);
        for (std::string line; engine.read_line_raw(line, by.left());) {
            // Exactly one CR: an output stream in text mode would write CR CR LF.
            EXPECT_EQ(line.find('\r'), line.size() - 2) << line;
            EXPECT_EQ(line.back(), '\n') << line;
            got.push_back(line.substr(0, line.find_first_of("\r\n")));
            if (got.size() == 1) by = Deadline(ANSWER_SLACK);
        }
        EXPECT_TRUE(engine.output_ended()) << "neither a reply nor the end within " << ANSWER_SLACK << " s";
        EXPECT_EQ(got, replies);
        EXPECT_EQ(engine.wait_exit(ANSWER_SLACK), d.ending == ALIVE || d.ending == QUITS ? 0 : 1);
        const std::string errors = engine.error_text();
        if (d.ending == FATAL)
            EXPECT_NE(errors.find(d.error_text), std::string::npos) << errors;
        else
            EXPECT_EQ(errors, "");
    }
}

// Dialogues around a search. The lines a search prints as it goes ("time limit",
// "info") come at times that depend on the machine and are skipped; every other line
// must arrive in the order given.
struct SearchDialogue {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> replies;  // a reply ending in '*' matches any line with that beginning
};

bool reply_matches(const std::string& got, const std::string& want) {
    if (!want.empty() && want.back() == '*') return got.compare(0, want.size() - 1, want, 0, want.size() - 1) == 0;
    return got == want;
}

void expect_replies(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(reply_matches(got[i], want[i])) << got[i];
}

// At the end of its input the engine answers what it was asked and ends with code 0:
// a search under a limit ends by it, one that only "stop" could end is stopped at once, a
// held result is printed, and a last line without its line feed still counts.
TEST(ThreadsDialogue, EndOfInputEndsTheEngine) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    struct Case {
        const char* name;
        std::vector<std::string> input;
        std::string unterminated;  // sent last, without a line feed
        std::vector<std::string> replies;
    };
    const std::vector<Case> cases = {
        {"Idle", {}, "", {}},
        {"LastLineWithoutLineFeed", {}, "isready", {"readyok"}},
        {"DepthLimitedSearch", {"go depth 3"}, "", {"bestmove *"}},
        {"InfiniteSearch", {"go infinite"}, "", {"bestmove *"}},
        {"PonderSearch", {"position startpos moves h2e2", "go ponder wtime 60000 btime 60000"}, "", {"bestmove *"}},
        {"NoLimitAtAll", {"go "}, "", {"bestmove *"}},
        // With no legal move the ponder search ends on its own and holds its result.
        {"HeldResult", {"position fen 3R1k3/9/5R3/9/9/9/9/9/9/4K4 b - - 0 1", "go ponder", "isready"}, "",
         {"readyok", "bestmove null *"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        start_engine(engine);
        ASSERT_TRUE(wait_ready(engine));
        for (const std::string& line : c.input) engine.send(line);
        if (!c.unterminated.empty()) engine.send_raw(c.unterminated);
        engine.close_input();
        std::vector<std::string> got;
        const Deadline by(ANSWER_SLACK);
        for (std::string line; engine.read_line(line, by.left());) {
            if (starts_with(line, "info ") || starts_with(line, "time limit(")) continue;
            got.push_back(line);
        }
        EXPECT_TRUE(engine.output_ended()) << "neither a reply nor the end within " << ANSWER_SLACK << " s";
        expect_replies(got, c.replies);
        EXPECT_EQ(engine.wait_exit(ANSWER_SLACK), 0);
        EXPECT_EQ(engine.error_text(), "");
    }
}

// A front end that stops reading the engine's output kills no engine: its writes fail,
// it goes on answering and searching, and the end of its input ends it with code 0.
TEST(ThreadsDialogue, ClosedOutputEndsNothing) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    for (const char* protocol : {"ucci", "uci"}) {
        SCOPED_TRACE(protocol);
        Engine engine;
        start_engine(engine);
        engine.send(protocol);
        ASSERT_TRUE(wait_ready(engine));
        engine.close_output();
        for (const char* line : {"go depth 5", "isready", "position startpos moves h2e2", "go depth 3", "isready"})
            engine.send(line);
        engine.close_input();
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
        EXPECT_EQ(engine.error_text(), "");
    }
}

// UCI sessions through the real binary. The search's own "info" lines are skipped;
// "info string" lines are replies and must come in order.
TEST(ThreadsUciDialogue, Table) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    const std::string mated = "position fen 3R1k3/9/5R3/9/9/9/9/9/9/4K4 b - - 0 1";
    const std::vector<SearchDialogue> cases = {
        {"GoDepth", {"uci", "isready", "position startpos moves h2e2", "go depth 3", "isready", "quit"},
         {"uciok", "readyok", "bestmove *", "readyok"}},
        // Bad input is reported and the engine goes on with its previous position.
        {"BadInputIsNotFatal",
         {"uci", "position startpos moves h2e2 h9g7 h0h9 b9c7", "position startpos moves h2e2",
          "position fen rnbakabnr/9 w", "go wtime", "xyzzy 1",
          "setoption name Nope value 3", "setoption name UCI_Variant value chess", "setoption name Threads",
          "go depth 2", "quit"},
         {"uciok", "info string position: not a legal move here: h0h9",
          "info string position: not a FEN: position fen rnbakabnr/9 w",
          "info string go: missing argument after wtime", "info string unknown command: xyzzy 1",
          "info string unknown option: Nope", "info string only xiangqi is played, not chess",
          "info string setoption: no value for Threads", "bestmove *"}},
        {"NoLegalMove", {"uci", mated, "go depth 2", "quit"}, {"uciok", "bestmove (none)"}},
        // The end of input lets a search under a node limit end by it.
        {"NodesAndLinesOnFourThreads",
         {"uci", "setoption name Threads value 4", "setoption name MultiPV value 3",
          "go nodes 30000 searchmoves h2e2 b2e2 c3c4"},
         {"uciok", "bestmove *"}},
        // "ucci" first keeps UCCI: a later "uci" is no command there.
        {"UcciStays", {"ucci", "uci", "isready", "quit"}, {"id name *", "id copyright *", "id author *", "id user *",
                                                           "ucciok", "readyok", "bye"}},
    };
    for (const SearchDialogue& d : cases) {
        SCOPED_TRACE(d.name);
        Engine engine;
        start_engine(engine);
        ASSERT_TRUE(wait_ready(engine));  // no protocol line: the session's first still chooses
        for (const std::string& line : d.input) engine.send(line);
        std::vector<std::string> got, ids, options;
        const Deadline by(ANSWER_SLACK);
        for (std::string line; got.size() < d.replies.size() && engine.read_line(line, by.left());) {
            if ((starts_with(line, "info ") && !starts_with(line, "info string ")) || starts_with(line, "time limit("))
                continue;
            if (starts_with(line, "option name "))
                options.push_back(line);
            else if (starts_with(line, "id ") && d.input.front() == "uci")
                ids.push_back(line);
            else
                got.push_back(line);
        }
        // After "uci": the name and author, the variant first, then every option in the UCI grammar.
        if (d.input.front() == "uci") {
            ASSERT_EQ(ids.size(), 2u);
            EXPECT_EQ(ids[0], "id name Tavrin 6.2.0 SMP");
            EXPECT_EQ(ids[1], "id author the Tavrin authors");
            ASSERT_FALSE(options.empty());
            EXPECT_EQ(options.front(), "option name UCI_Variant type combo default xiangqi var xiangqi");
            EXPECT_NE(std::find(options.begin(), options.end(), "option name Hash type spin default 128 min 4 max 65536"),
                      options.end());
            EXPECT_NE(std::find(options.begin(), options.end(), "option name Threads type spin default 2 min 1 max 256"),
                      options.end());
            EXPECT_NE(std::find(options.begin(), options.end(), "option name Clear Hash type button"), options.end());
            for (const std::string& o : options) {
                const std::size_t type = o.find(" type ");
                ASSERT_NE(type, std::string::npos) << o;
                const std::string kind = o.substr(type + 6, o.find(' ', type + 6) - type - 6);
                EXPECT_TRUE(kind == "spin" || kind == "check" || kind == "combo" || kind == "string" || kind == "button")
                    << o;
                if (kind == "spin") {
                    EXPECT_NE(o.find(" min "), std::string::npos) << o;
                }
                if (kind != "button") {
                    EXPECT_NE(o.find(" default "), std::string::npos) << o;
                }
            }
        }
        expect_replies(got, d.replies);
        // The end of input ends a session that did not quit.
        engine.close_input();
        EXPECT_EQ(engine.wait_exit(ANSWER_SLACK), 0);
        EXPECT_EQ(engine.error_text(), "");
    }
}

// "d" shows the board, its FEN, key and checkers; "go perft 1" lists the legal moves
// with their counts and the total, as tavrin-tool divide does.
TEST(UciDialogue, BoardPictureAndLegalMoves) {
    if (std::strlen(TAVRIN_ENGINE_PATH) == 0) GTEST_SKIP() << "no engine binary in this build";
    const std::string fen = "4k4/9/9/9/9/9/9/9/4R4/3K5 b - - 0 1";
    Engine engine;
    start_engine(engine);
    ASSERT_TRUE(wait_ready(engine));
    for (const std::string& line : {std::string("uci"), "position fen " + fen, std::string("d"),
                                    std::string("go perft 1"), std::string("quit")})
        engine.send(line);
    std::vector<std::string> lines;
    const Deadline by(ANSWER_SLACK);
    for (std::string line; engine.read_line(line, by.left());) {
        if (!starts_with(line, "id ") && !starts_with(line, "option ") && line != "uciok") lines.push_back(line);
    }
    EXPECT_TRUE(engine.output_ended());
    ASSERT_GE(lines.size(), 15u);
    EXPECT_EQ(lines[0], "9  . . . . k . . . .");
    EXPECT_EQ(lines[8], "1  . . . . R . . . .");
    EXPECT_EQ(lines[10], "   a b c d e f g h i");
    EXPECT_EQ(lines[11], "Fen: " + fen);
    EXPECT_EQ(lines[12].rfind("Key: ", 0), 0u);
    EXPECT_EQ(lines[13], "Checkers: e1");
    // Black's king, in check from the rook on the e-file, can only step aside, and not
    // onto the d-file where it would face the red king.
    const std::vector<std::string> moves(lines.begin() + 14, lines.end() - 1);
    EXPECT_EQ(moves, (std::vector<std::string>{"e9f9 1"}));
    EXPECT_EQ(lines.back().rfind("nodes 1 ", 0), 0u) << lines.back();
    EXPECT_EQ(engine.wait_exit(ANSWER_SLACK), 0);
}

}  // namespace
