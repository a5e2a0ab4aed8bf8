// The search's rules on fixed positions: move ordering, repetition scoring,
// mate scores, quiescence pruning, extensions, null move and the table; the
// choice of a lower skill level; searches on several threads in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "search/busy.h"
#include "search/repetition.h"
#include "search/skill.h"
#include "search/tree.h"
#include "shell/engine.h"
#include "shell/notation.h"
#include "tests/board_fixtures.h"
#include "tests/search_test_util.h"

using namespace search_test;

namespace {

Move mv(const char* text) { return move_parse(text); }

std::string text_of(Move m) {
    char t[8];
    move_text(m, t, sizeof t);
    return t;
}

// Thread 0's records ready for a direct call into the search, with an empty
// table and default parameters; the periodic check never runs.
SearchThread& prepare(const char* fen) {
    init_engine_once();
    option_setup();
    search_reset();
    option_read_search_params(search_params);
    tt_clear();
    SearchThread& th = search_threads[0];
    board_from_fen(th.board, fen);
    eval_prepare(th.board);
    search_tables_reset(th.tables);
    for (EvalSlot& e : th.eval_stack) e.evaluated = false;
    thread_controls[0].node_countdown = 1 << 30;
    th.nodes = 0;
    return th;
}

bool tt_entry(std::uint64_t key, int& depth, int& bound, int& value) {
    Move m = 0;
    return tt_probe(key, m, depth, bound, value);
}

std::uint64_t key_after(Board& b, Move m) {
    UndoInfo u;
    play_move(b, m, u);
    const std::uint64_t key = b.key;
    unplay_move(b, m, u);
    return key;
}

// White: king d0, rook e4, knight c4. Black: king e9, advisor e8 (guarded by
// the king), cannon g4, pawn b6. Rook takes cannon and knight takes pawn are
// good captures; rook takes advisor loses the rook.
constexpr const char* ORDER_FEN = "4k4/4a4/9/1p7/9/2N1R1c2/9/9/9/3K5 w - - 0 1";

}  // namespace

// ---------------------------------------------------------------- move ordering

TEST(MovePick, FullWidthStagesComeInOrderAndCoverEveryLegalMove) {
    SearchThread& th = prepare(ORDER_FEN);
    Board& b = th.board;
    th.tables.killers[3] = {mv("d0d1"), mv("c4a5")};
    AttackInfo none{};
    MovePicker p;
    picker_init(p, b, none, 192, 3, mv("c4e5"), th.tables);
    std::vector<Move> got;
    while (const Move m = picker_next(p, th.tables)) got.push_back(m);

    MoveList legal;
    list_legal_moves(legal, b);
    ASSERT_EQ(static_cast<int>(got.size()), legal.count);
    for (int i = 0; i < legal.count; ++i)
        EXPECT_EQ(std::count(got.begin(), got.end(), legal.moves[i]), 1) << text_of(legal.moves[i]);

    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(text_of(got[0]), "c4e5");  // hash move
    EXPECT_EQ(text_of(got[1]), "e4g4");  // rook takes cannon: the larger victim first
    EXPECT_EQ(text_of(got[2]), "c4b6");  // knight takes pawn
    EXPECT_EQ(text_of(got[3]), "d0d1");  // killers
    EXPECT_EQ(text_of(got[4]), "c4a5");
    EXPECT_EQ(text_of(got.back()), "e4e8");  // the losing capture after every quiet move
}

TEST(MovePick, UnplayableHashMoveAndKillersAreSkippedSilently) {
    SearchThread& th = prepare(ORDER_FEN);
    Board& b = th.board;
    // A killer that is the hash move, and one that is no move here at all.
    th.tables.killers[0] = {mv("c4e5"), mv("a0a1")};
    AttackInfo none{};
    MovePicker p;
    picker_init(p, b, none, 192, 0, mv("c4e5"), th.tables);
    std::vector<Move> got;
    while (const Move m = picker_next(p, th.tables)) got.push_back(m);
    EXPECT_EQ(std::count(got.begin(), got.end(), mv("c4e5")), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), mv("a0a1")), 0);

    // A hash move from another position (a table collision) is not returned.
    MovePicker q;
    picker_init(q, b, none, 192, 0, mv("h0h9"), th.tables);
    const Move first = picker_next(q, th.tables);
    EXPECT_EQ(text_of(first), "e4g4");
}

TEST(MovePick, RootAndInCheckListScoring) {
    SearchThread& th = prepare(ORDER_FEN);
    Board& b = th.board;
    th.tables.killers[0] = {mv("d0d1"), mv("c4a5")};
    th.tables.history[history_index(mv("e4e7"), b)] = 9;
    th.tables.history[history_index(mv("c4d6"), b)] = 5;
    MoveList list;
    list_legal_moves(list, b);
    score_moves(list, b, 0, mv("c4e5"), th.tables);
    move_list_sort(list);
    std::vector<std::string> order;
    for (int i = 0; i < list.count; ++i) order.push_back(text_of(list.moves[i]));
    const std::vector<std::string> head = {"c4e5", "e4g4", "c4b6", "d0d1", "c4a5", "e4e7", "c4d6"};
    ASSERT_GE(order.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 7), head);
    EXPECT_EQ(order.back(), "e4e8");
    EXPECT_EQ(list.scores[0], 32766);
}

TEST(MovePick, QuiescenceDropsLosingCapturesAndChecksWithBadExchanges) {
    SearchThread& th = prepare(ORDER_FEN);
    Board& b = th.board;
    AttackInfo none{};
    MovePicker p;
    picker_init_quiesce(p, b, none, false);
    std::vector<std::string> got;
    while (const Move m = picker_next_quiesce(p)) got.push_back(text_of(m));
    EXPECT_EQ(got, (std::vector<std::string>{"e4g4", "c4b6"}));

    // With checks: the quiet checks follow, minus any that lose more than 100. No quiet
    // move of this position checks.
    MovePicker q;
    picker_init_quiesce(q, b, none, true);
    got.clear();
    while (const Move m = picker_next_quiesce(q)) got.push_back(text_of(m));
    EXPECT_EQ(got, (std::vector<std::string>{"e4g4", "c4b6"}));
}

// White: king d0, rook a5, knight h6, pawn d8 (across the river). Black: king e9, knight
// c8, rook i7. White's only capture is d8c8, the pawn taking the undefended knight. Its
// quiet checks, and what each loses to the best reply:
//   a5a9  along rank 9; the knight on c8 takes the rook (leg b8 free): 500
//   a5e5  along the e file; nothing reaches e5: 0
//   h6g8  the knight's leg f8 is free; nothing reaches g8: 0
//   h6f7  the same leg; the rook on i7 takes along rank 7: 200
//   d8d9  the pawn beside the king, which takes it: 70, a pawn across the river
//   d8e8  the pawn in front of the king, which takes it: 70
// Quiescence keeps the checks that lose 100 or less: the rook and knight sacrifices go.
TEST(MovePick, QuiescenceChecksLosingMoreThanAPawnAreLeftOut) {
    SearchThread& th = prepare("4k4/2nP5/8r/7N1/R8/9/9/9/9/3K5 w - - 0 1");
    Board& b = th.board;
    AttackInfo none{};
    MovePicker p;
    picker_init_quiesce(p, b, none, true);
    std::vector<std::string> got;
    while (const Move m = picker_next_quiesce(p)) got.push_back(text_of(m));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "d8c8");  // the capture first
    std::vector<std::string> checks(got.begin() + 1, got.end());
    std::sort(checks.begin(), checks.end());
    EXPECT_EQ(checks, (std::vector<std::string>{"a5e5", "d8d9", "d8e8", "h6g8"}));

    // Without checks only the capture.
    MovePicker q;
    picker_init_quiesce(q, b, none, false);
    got.clear();
    while (const Move m = picker_next_quiesce(q)) got.push_back(text_of(m));
    EXPECT_EQ(got, std::vector<std::string>{"d8c8"});
}

TEST(MovePick, SuccessShareAfterThreeTriesWithoutACutoff) {
    SearchThread& th = prepare(ORDER_FEN);
    Board& b = th.board;
    const Move tried = mv("d0e0");
    for (int i = 0; i < 3; ++i) history_tried(tried, b, th.tables);
    AttackInfo none{};
    MovePicker p;
    picker_init(p, b, none, 192, 5, 0, th.tables);
    int share_tried = -1, share_other = -1;
    while (const Move m = picker_next(p, th.tables)) {
        if (m == tried) share_tried = p.move_value;
        if (m == mv("d0d1")) share_other = p.move_value;
    }
    EXPECT_EQ(share_tried, 4096);
    EXPECT_EQ(share_other, 16384);

    // A cutoff adds a hit and a try; captures never count.
    history_cutoff(tried, b, th.tables);
    EXPECT_EQ(th.tables.history_hits[history_index(tried, b)], 2);
    EXPECT_EQ(th.tables.history_tries[history_index(tried, b)], 5);
    history_tried(mv("e4g4"), b, th.tables);
    EXPECT_EQ(th.tables.history_tries[history_index(mv("e4g4"), b)], 1);
}

TEST(MovePick, HistoryHalvesWhenAnEntryReachesTheTop) {
    SearchThread& th = prepare(ORDER_FEN);
    Board& b = th.board;
    const Move a = mv("d0d1"), other = mv("c4a5");
    history_good(other, b, 64 * 2, 1, th.tables);  // 4
    history_good(a, b, 64 * 127, 1, th.tables);    // 16129
    EXPECT_EQ(th.tables.history[history_index(a, b)], 16129);
    EXPECT_EQ(th.tables.history[history_index(other, b)], 4);
    history_good(a, b, 64 * 16, 1, th.tables);  // 16385: the whole table halves
    EXPECT_EQ(th.tables.history[history_index(a, b)], 8193);
    EXPECT_EQ(th.tables.history[history_index(other, b)], 2);
    // The killers of that height follow the good moves.
    EXPECT_EQ(th.tables.killers[1][0], a);
    EXPECT_EQ(th.tables.killers[1][1], other);

    // Tries halve together with hits at 16384.
    const int i = history_index(other, b);
    th.tables.history_hits[i] = 3;
    th.tables.history_tries[i] = 16383;
    history_tried(other, b, th.tables);
    EXPECT_EQ(th.tables.history_hits[i], 2);
    EXPECT_EQ(th.tables.history_tries[i], 8192);
}

// ---------------------------------------------------------------- parameters and mate scores

TEST(Search, MateScoreConversions) {
    EXPECT_EQ(value_to_tt(29990, 5), 29995);
    EXPECT_EQ(value_from_tt(29995, 5), 29990);
    EXPECT_EQ(value_to_tt(29744, 5), 29744);
    EXPECT_EQ(value_to_tt(-29990, 5), -29995);
    EXPECT_EQ(value_from_tt(-29995, 5), -29990);
    EXPECT_EQ(mate_in_moves(29999), 1);
    EXPECT_EQ(mate_in_moves(29997), 2);
    EXPECT_EQ(mate_in_moves(-29998), -1);
    EXPECT_EQ(mate_in_moves(-29996), -2);
    EXPECT_EQ(mate_in_moves(29744), 0);
    EXPECT_EQ(mate_in_moves(-29744), 0);
    EXPECT_TRUE(is_mate_value(29745));
    EXPECT_FALSE(is_mate_value(-29744));

    Move empty[1] = {0};
    Move pv[4];
    pv_cat(pv, 77, empty);
    EXPECT_EQ(pv[0], 77);
    EXPECT_EQ(pv[1], 0);
}

TEST(Search, ParametersFromTheOptions) {
    init_engine_once();
    option_setup();
    SearchParams p;
    option_read_search_params(p);
    // The defaults of the option table (docs/protocol.md): reductions of 3 and 5 plies, 64 to the
    // ply; a threshold of 70 percent of the full share 16384, rounded (11468.8); a margin
    // of 214; one ply of quiet checks (the floor of the quiescence depth that gives checks: 0).
    EXPECT_TRUE(p.null_enabled);
    EXPECT_FALSE(p.null_fail_high_only);
    EXPECT_EQ(p.null_reduction, 3 * 64);
    EXPECT_EQ(p.verify_reduction, 5 * 64);
    EXPECT_EQ(p.history_threshold, 11469);
    EXPECT_EQ(p.ext_futility_margin, 214);
    EXPECT_EQ(p.qs_check_floor, 0);

    struct Case {
        const char* text;
        bool enabled, middle;
    };
    for (const Case& c : {Case{"fail high", true, true}, Case{"whatever", true, true}, Case{"NEVER", false, false},
                          Case{"always", true, false}}) {
        option_assign("NullMove Pruning", c.text);
        option_assign("Verification Search", c.text);
        option_read_search_params(p);
        EXPECT_EQ(p.null_enabled, c.enabled) << c.text;
        EXPECT_EQ(p.null_fail_high_only, c.middle) << c.text;
        EXPECT_EQ(p.verify_enabled, c.enabled) << c.text;
        EXPECT_EQ(p.verify_endgame_only, c.middle) << c.text;
    }
    option_assign("History Threshold", "0");
    option_assign("Quiescence Check Plies", "2");
    option_read_search_params(p);
    EXPECT_EQ(p.history_threshold, 0);
    EXPECT_EQ(p.qs_check_floor, -1);
    option_assign("History Threshold", "100");
    option_read_search_params(p);
    EXPECT_EQ(p.history_threshold, 16384);

    // Numbers outside an option's range are brought into it, never overflowed.
    for (const char* name : {"NullMove Reduction", "Verification Reduction", "History Threshold",
                             "Extended Futility Margin", "Delta Margin", "Quiescence Check Plies"})
        option_assign(name, "99999999");
    option_read_search_params(p);
    EXPECT_EQ(p.null_reduction, 3 * 64);
    EXPECT_EQ(p.verify_reduction, 6 * 64);
    EXPECT_EQ(p.history_threshold, 16384);
    EXPECT_EQ(p.ext_futility_margin, 900);
    EXPECT_EQ(p.delta_margin, 500);
    EXPECT_EQ(p.qs_check_floor, -1);
    option_assign("NullMove Reduction", "-5");
    option_read_search_params(p);
    EXPECT_EQ(p.null_reduction, 64);
    option_setup();
}

// ---------------------------------------------------------------- repetition scoring

namespace {

struct RepetitionCase {
    const char* name;
    const char* fen;           // the position now
    const char* moves[4];      // m4, m3, m2, m1: the last four moves, oldest first
    bool checks[4];            // their check marks, in the same order
    int height;
    int expected;
};

int repetition_of(const RepetitionCase& c) {
    static Board b;
    board_from_fen(b, c.fen);
    b.history_size = 4;
    for (int i = 0; i < 4; ++i)
        board_set_move_at(b, i, move_parse(c.moves[i]) | (c.checks[i] ? MOVE_CHECK_BIT : 0));
    return repetition_score(b, c.height);
}

}  // namespace

TEST(Repetition, EveryRowOfTheTable) {
    // Black to move: m1 and m3 are White's moves (the chaser), m2 and m4 Black's.
    const RepetitionCase cases[] = {
        {"both sides check every move", "4k4/9/9/9/9/9/9/9/9/3K5 b - - 0 1", {"a0a1", "a9a8", "a1a0", "a8a9"},
         {true, true, true, true}, 3, 0},
        {"the opponent checks every move", "4k4/9/9/9/9/9/9/9/9/3K5 b - - 0 1", {"a0a1", "a9a8", "a1a0", "a8a9"},
         {false, true, false, true}, 3, 29697},
        {"we check every move", "4k4/9/9/9/9/9/9/9/9/3K5 b - - 0 1", {"a0a1", "a9a8", "a1a0", "a8a9"},
         {true, false, true, false}, 4, 4 - 29700},
        // White rook a3 chases the black knight now on a7; before, the rook on b3 chased b7.
        {"rook chases a knight, both attacks stand", "4k4/9/n8/9/9/9/R8/9/9/3K5 b - - 0 1",
         {"c8b7", "b2b3", "b7a7", "b3a3"}, {}, 2, 5000},
        {"rook chases a rook", "4k4/9/r8/9/9/9/R8/9/9/3K5 b - - 0 1", {"c8b7", "b2b3", "b7a7", "b3a3"}, {}, 2, 0},
        {"rook attack stands, the earlier one is blocked", "4k4/9/n8/9/1P7/9/R8/9/9/3K5 b - - 0 1",
         {"c8b7", "b2b3", "b7a7", "b3a3"}, {}, 2, 50},
        {"rook attack blocked, the chased piece is a rook", "4k4/9/r8/9/P8/9/R8/9/9/3K5 b - - 0 1",
         {"c8b7", "b2b3", "b7a7", "b3a3"}, {}, 2, 50},
        {"rook attack blocked, the earlier one stands", "4k4/9/n8/9/P8/9/R8/9/9/3K5 b - - 0 1",
         {"c8b7", "b2b3", "b7a7", "b3a3"}, {}, 2, 25},
        {"rook attacks both blocked", "4k4/9/n8/9/PP7/9/R8/9/9/3K5 b - - 0 1", {"c8b7", "b2b3", "b7a7", "b3a3"},
         {}, 2, 0},
        // Cannons: a screen on a5 (and b5 for the earlier attack).
        {"cannon chases a knight", "4k4/9/n8/9/PP7/9/C8/9/9/3K5 b - - 0 1", {"c8b7", "b2b3", "b7a7", "b3a3"}, {},
         2, 5000},
        {"cannon chases a cannon", "4k4/9/c8/9/PP7/9/C8/9/9/3K5 b - - 0 1", {"c8b7", "b2b3", "b7a7", "b3a3"}, {}, 2,
         0},
        {"cannon attack stands, the earlier screen is gone", "4k4/9/n8/9/P8/9/C8/9/9/3K5 b - - 0 1",
         {"c8b7", "b2b3", "b7a7", "b3a3"}, {}, 2, 50},
        {"cannon screen gone, the earlier attack stands", "4k4/9/n8/9/1P7/9/C8/9/9/3K5 b - - 0 1",
         {"c8b7", "b2b3", "b7a7", "b3a3"}, {}, 2, 25},
        {"cannon attacks both gone", "4k4/9/n8/9/9/9/C8/9/9/3K5 b - - 0 1", {"c8b7", "b2b3", "b7a7", "b3a3"}, {}, 2,
         0},
        // Knight on c5 attacks a rook on b7 (leg c6); earlier from d5 it attacked c7 (leg d6).
        {"knight chases, both legs free", "4k4/9/1r7/9/2N6/9/9/9/9/3K5 b - - 0 1",
         {"b8c7", "d3d5", "c7b7", "d5c5"}, {}, 2, 5000},
        {"knight chases, its leg now blocked", "4k4/9/1r7/2P6/2N6/9/9/9/9/3K5 b - - 0 1",
         {"b8c7", "d3d5", "c7b7", "d5c5"}, {}, 2, 0},
        {"the pieces never line up", "4k4/9/n8/9/9/9/1R7/9/9/3K5 b - - 0 1", {"c8b7", "b2c3", "b7a7", "c3b3"}, {},
         2, 0},
        {"a pawn chases nothing", "4k4/9/n8/P8/9/9/9/9/9/3K5 b - - 0 1", {"c8b7", "a4a5", "b7a7", "a5a6"}, {}, 2,
         0},
    };
    for (const RepetitionCase& c : cases) EXPECT_EQ(repetition_of(c), c.expected) << c.name;
}

// ---------------------------------------------------------------- quiescence

TEST(Search, QuiescenceStandsPatDeltaPrunesAndFindsMates) {
    // The rook's only capture takes a pawn; no quiet checks are wanted at depth -64.
    SearchThread& th = prepare("5k3/9/9/R1p6/9/9/9/9/9/3K5 w - - 0 1");
    Move pv[PV_SIZE];
    EvalInfo info;
    const int v = evaluate(th.board, info);

    // Null window 100 above the stand pat: the pawn capture cannot reach alpha.
    int s = search_quiesce(th, v + 100, v + 101, -64, 1, pv);
    EXPECT_EQ(s, v + 25 + 30);
    EXPECT_EQ(th.nodes, 1);
    EXPECT_EQ(pv[0], 0);

    // An open window searches the capture.
    th.nodes = 0;
    search_quiesce(th, v + 100, v + 102, -64, 1, pv);
    EXPECT_EQ(th.nodes, 2);

    // Without captures the stand pat is the score.
    SearchThread& quiet = prepare("5k3/9/9/9/9/9/9/R8/9/3K5 w - - 0 1");
    EXPECT_EQ(search_quiesce(quiet, -1000, 1000, -64, 1, pv), evaluate(quiet.board, info));

    // Checkmated (the last move is marked as a check): height - 30000.
    SearchThread& mated = prepare("3R1k3/9/5R3/9/9/9/9/9/9/4K4 b - - 0 1");
    board_set_move_at(mated.board, -1, MOVE_CHECK_BIT);
    EXPECT_EQ(search_quiesce(mated, -30000, 30000, 0, 4, pv), 4 - 30000);
}

// ---------------------------------------------------------------- full-width nodes

// White has two quiet moves (d0d1, a3a4), neither of them a check.
constexpr const char* QUIET_FEN = "4k4/9/9/9/9/9/P8/9/9/3K5 w - - 0 1";

TEST(Search, FutilityMarginsByDepth) {
    const char* fen = QUIET_FEN;
    struct Case {
        int depth;
        const char* margin_option;
        int margin;
    };
    for (const Case& c : {Case{64, "900", 71}, Case{128, "214", 214}, Case{128, "300", 300}}) {
        option_setup();
        SearchThread& th = prepare(fen);
        option_assign("Futility Margin", c.margin_option);
        option_assign("Extended Futility Margin", c.margin_option);
        option_read_search_params(search_params);
        search_params.null_enabled = false;
        EvalInfo info;
        const int v = evaluate(th.board, info);
        Move pv[PV_SIZE];
        const int alpha = v + 1000;
        EXPECT_EQ(search_full(th, alpha, alpha + 1, c.depth, 1, pv, 1), v + c.margin) << c.depth;
    }
    option_setup();
}

TEST(Search, HistoryPruningOfEveryMoveFailsLowInsteadOfReportingMate) {
    const char* fen = QUIET_FEN;
    SearchThread& th = prepare(fen);
    search_params.null_enabled = false;
    Board& b = th.board;
    MoveList quiet;
    list_legal_moves(quiet, b);
    ASSERT_EQ(quiet.count, 2);
    for (int i = 0; i < quiet.count; ++i) th.tables.history_tries[history_index(quiet.moves[i], b)] = 100;
    Move pv[PV_SIZE];
    // Far below the static score, so futility prunes nothing.
    const int alpha = -5000;
    EXPECT_EQ(search_full(th, alpha, alpha + 1, 128, 1, pv, 1), alpha);
    int depth = 0, bound = 0, value = 0;
    ASSERT_TRUE(tt_entry(b.key, depth, bound, value));
    EXPECT_EQ(bound, BOUND_UPPER);
    EXPECT_EQ(value, alpha);
    EXPECT_EQ(depth, 2);

    // A node without any legal move still loses.
    SearchThread& stuck = prepare("2b1k4/1C1R5/9/9/9/9/9/5K3/9/9 b - - 0 1");
    EXPECT_EQ(search_full(stuck, -100, -99, 128, 3, pv, 1), 3 - 30000);
}

TEST(Search, TableEntriesCutNonPvNodesOnly) {
    SearchThread& th = prepare(ORDER_FEN);
    Board& b = th.board;
    Move pv[PV_SIZE];
    tt_store(b.key, mv("c4e5"), 3, BOUND_EXACT, 123);
    EXPECT_EQ(search_full(th, 0, 1, 128, 1, pv, 1), 123);
    EXPECT_EQ(th.nodes, 1);

    th.nodes = 0;
    search_full(th, -30000, 30000, 128, 1, pv, 0);
    EXPECT_GT(th.nodes, 1);

    // Too shallow: an exact non-mate value gives no cutoff, a mate bound does.
    SearchThread& shallow = prepare(ORDER_FEN);
    tt_store(b.key, 0, 0, BOUND_EXACT, 123);
    search_full(shallow, 0, 1, 128, 1, pv, 1);
    EXPECT_GT(shallow.nodes, 1);
    SearchThread& mate = prepare(ORDER_FEN);
    tt_store(b.key, 0, 0, BOUND_LOWER, value_to_tt(29990, 1));
    EXPECT_EQ(search_full(mate, 29000, 29001, 128, 1, pv, 1), 29990);
    EXPECT_EQ(mate.nodes, 1);
}

TEST(Search, NullMoveConditions) {
    const char* fen = "4k4/9/9/9/9/9/9/9/R8/3K5 w - - 0 1";
    constexpr int PARENT_PLIES = 5;
    EvalInfo info;
    Move pv[PV_SIZE];
    int depth = 0, bound = 0, value = 0, beta = 0;
    auto null_tried = [&](const char* mode, int beta_offset, const char* reduction = "3") {
        SearchThread& th = prepare(fen);
        option_assign("NullMove Pruning", mode);
        option_assign("NullMove Reduction", reduction);
        option_read_search_params(search_params);
        const int v = evaluate(th.board, info);
        beta = v + beta_offset;
        search_full(th, beta - 1, beta, PARENT_PLIES * 64, 1, pv, 1);
        // The null move's child stands on the same squares with the other side to move.
        return tt_entry(th.board.key ^ zobrist_side, depth, bound, value);
    };
    // A rook up against a bare king: passing still fails high. The pass is a ply like
    // any move, and the reduction takes its plies on top.
    for (const char* reduction : {"1", "2", "3"}) {
        SCOPED_TRACE(reduction);
        ASSERT_TRUE(null_tried("Always", 1, reduction));
        EXPECT_EQ(depth, PARENT_PLIES - 1 - std::atoi(reduction));
        EXPECT_EQ(bound, BOUND_UPPER);
        EXPECT_LE(value, -beta);
    }
    EXPECT_FALSE(null_tried("Never", -1));
    EXPECT_FALSE(null_tried("Fail High", 1));
    EXPECT_TRUE(null_tried("Fail High", 0));
    option_setup();
}

TEST(Search, NullMoveMateIsCappedBelowTheMateScores) {
    // With White to pass, Black would have no legal move: the null move "mates".
    SearchThread& th = prepare("2b1k4/1C1R5/9/9/9/9/9/5K3/9/9 w - - 0 1");
    Move pv[PV_SIZE];
    EXPECT_EQ(search_full(th, 99, 100, 320, 1, pv, 1), 29744);
    int depth = 0, bound = 0, value = 0;
    ASSERT_TRUE(tt_entry(th.board.key, depth, bound, value));
    EXPECT_EQ(bound, BOUND_LOWER);
    EXPECT_EQ(value, 29744);
    EXPECT_EQ(depth, 5);
}

// The extensions show in the depth of the table entries of the root's children.
TEST(Search, RootExtensionsAndTheCap) {
    init_engine_once();
    SearchThread& th = prepare(START_FEN);
    // Black's rook has just taken on e5; White can take back with the rook (and
    // check) or with the knight.
    static char line[] = "position fen 4k4/9/9/9/r3P4/9/3N5/4R4/9/3K5 b - - 0 1 moves a5e5";
    engine_position_apply(th.board, line);
    ASSERT_EQ(th.board.last_capture_square, square_parse("e5"));
    RootInfo& root = root_infos[0];
    list_legal_moves(root.root_moves, th.board);
    search_root(root, th, 100, true);

    int depth = 0, bound = 0, value = 0;
    // Rook: recapture and check, 100 - 64 + 48 + 64 capped at 100: one ply.
    ASSERT_TRUE(tt_entry(key_after(th.board, mv("e2e5")), depth, bound, value));
    EXPECT_EQ(depth, 1);
    // Knight: recapture only, 84: one ply.
    ASSERT_TRUE(tt_entry(key_after(th.board, mv("d3e5")), depth, bound, value));
    EXPECT_EQ(depth, 1);
    // A quiet move, 36: quiescence, which stores nothing.
    EXPECT_FALSE(tt_entry(key_after(th.board, mv("d0d1")), depth, bound, value) && depth >= 0);
}

TEST(Search, TreeExtensionsRecaptureAtPvNodesOnly) {
    // The position of the root test, one ply down: at a PV node the knight's
    // recapture is searched at 84 (one ply), elsewhere at 36 (quiescence); the
    // rook's recapture with check reaches the cap, 100, at both.
    struct Case {
        int node_type, alpha, beta;
        bool knight_entry;
    };
    for (const Case& c : {Case{0, -30000, 30000, true}, Case{1, 20000, 20001, false}}) {
        SearchThread& th = prepare(START_FEN);
        // The reader cuts its line in place: a fresh copy each time.
        char line[] = "position fen 4k4/9/9/9/r3P4/9/3N5/4R4/9/3K5 b - - 0 1 moves a5e5";
        engine_position_apply(th.board, line);
        ASSERT_EQ(th.board.last_capture_square, square_parse("e5"));
        Move pv[PV_SIZE];
        search_full(th, c.alpha, c.beta, 100, 1, pv, c.node_type);
        int depth = 0, bound = 0, value = 0;
        ASSERT_TRUE(tt_entry(key_after(th.board, mv("e2e5")), depth, bound, value)) << c.node_type;
        EXPECT_EQ(depth, 1) << c.node_type;
        const bool knight = tt_entry(key_after(th.board, mv("d3e5")), depth, bound, value) && depth >= 0;
        EXPECT_EQ(knight, c.knight_entry) << c.node_type;
        if (knight) {
            EXPECT_EQ(depth, 1);
        }
    }
}

TEST(Search, MateThreatFoundByTheNullMoveExtendsQuietMoves) {
    // If White passes, Black mates with b2b0 (the rook on a1 holds the first
    // rank). At 150 the null move's child is a quiescence search that finds
    // the mate; every quiet move is then searched at 150 - 64 + 48 = 134.
    SearchThread& th = prepare("3k5/9/9/9/9/8N/9/1r7/r8/4K4 w - - 0 1");
    Board& b = th.board;
    Move pv[PV_SIZE];
    search_full(th, -5001, -5000, 150, 1, pv, 1);
    MoveList legal;
    list_legal_moves(legal, b);
    int found = 0;
    for (int i = 0; i < legal.count; ++i) {
        const Move m = legal.moves[i];
        if (move_gives_check(m, b) || move_is_capture(m, b)) continue;
        int depth = 0, bound = 0, value = 0;
        if (!tt_entry(key_after(b, m), depth, bound, value) || depth < 0) continue;
        ++found;
        EXPECT_EQ(depth, 2) << text_of(m);
    }
    EXPECT_GT(found, 0);
}

TEST(Search, SingleReplyIsSearchedAlmostAFullPly) {
    // Black is in check and has one legal move.
    const char* fen = "3Rkab2/9/6n2/p1p1p1p2/4c4/P1P1r3p/5r3/4B4/4A4/3K1AB2 b - - 0 1";
    SearchThread& th = prepare(fen);
    MoveList legal;
    list_legal_moves(legal, th.board);
    ASSERT_EQ(legal.count, 1);
    const Move only = legal.moves[0];
    ASSERT_FALSE(move_gives_check(only, th.board));
    ASSERT_FALSE(move_is_capture(only, th.board));
    const std::uint64_t child = key_after(th.board, only);
    int depth = 0, bound = 0, value = 0;

    // At the root: 100 - 16 = 84, a full-width child.
    RootInfo& root = root_infos[0];
    move_list_copy(root.root_moves, legal);
    search_root(root, th, 100, true);
    ASSERT_TRUE(tt_entry(child, depth, bound, value));
    EXPECT_EQ(depth, 1);

    // Inside the tree, with the check marked on the last move.
    SearchThread& inner = prepare(fen);
    board_set_move_at(inner.board, -1, MOVE_CHECK_BIT);
    Move pv[PV_SIZE];
    search_full(inner, -30000, 30000, 100, 2, pv, 0);
    ASSERT_TRUE(tt_entry(child, depth, bound, value));
    EXPECT_EQ(depth, 1);
}

// ---------------------------------------------------------------- whole searches in this process

TEST(Search, FirstIterationReportsEveryImprovement) {
    init_engine_once();
    option_setup();
    option_assign("Threads", "1");
    OutputPipe out;
    go(START_FEN, "depth 1");
    const std::vector<std::string> lines = out.lines();
    // Each line of the first iteration is a new best move, so each scores more than the
    // one before; the last is the move and score of the result.
    std::vector<int> scores;
    std::string last_pv;
    for (const std::string& l : lines) {
        if (l.rfind("info thread 0 depth 1 ", 0) != 0) continue;
        const std::size_t at = l.find(" score ");
        ASSERT_NE(at, std::string::npos) << l;
        scores.push_back(std::stoi(l.substr(at + 7)));
        const std::size_t pv = l.find(" pv ");
        ASSERT_NE(pv, std::string::npos) << l;
        last_pv = l.substr(pv + 4, 4);
    }
    ASSERT_GE(scores.size(), 2u);
    for (std::size_t i = 1; i < scores.size(); ++i) EXPECT_GT(scores[i], scores[i - 1]) << "line " << i;
    EXPECT_EQ(bestmove_of(lines), last_pv);
    EXPECT_EQ(thread_results[0].best_score, scores.back());
}

TEST(Search, SearchIsRepeatable) {
    init_engine_once();
    option_setup();
    option_assign("Threads", "1");
    // A warm evaluation cache answers some lazy evaluations in full.
    option_assign("Eval Cache", "false");
    const char* fen = "2baka3/1r7/2ncb4/p1p1p3p/5C3/2P2c3/P3P3r/2N1B1C2/9/2RAKABR1 b - - 0 1";
    OutputPipe out;
    go(fen, "depth 5");
    const std::int64_t nodes = search_threads[0].nodes;
    const Move best = thread_results[0].best_move;
    go(fen, "depth 5");
    EXPECT_EQ(search_threads[0].nodes, nodes);
    EXPECT_EQ(thread_results[0].best_move, best);
    option_setup();
}

TEST(Search, DepthLimitFromDepthAndMate) {
    init_engine_once();
    option_setup();
    option_assign("Threads", "1");
    struct Case {
        const char* words;  // "movetime 0" ends each search after its first iteration
        bool limited;
        int limit;
    };
    for (const Case& c : {Case{"depth 8 movetime 0", true, 8}, Case{"mate 3 movetime 0", true, 5},
                          Case{"mate 3 depth 8 movetime 0", true, 8}, Case{"movetime 0", false, 0},
                          Case{"mate 2000000000 movetime 0", true, INT_MAX}}) {
        OutputPipe out;
        go(QUIET_FEN, c.words);
        EXPECT_EQ(search_limits.depth_limited.load(), c.limited) << c.words;
        EXPECT_EQ(search_limits.depth_limit.load(), c.limit) << c.words;
    }
    option_setup();
}

TEST(Search, ScoreDropOfTwentyFivePointsAndMore) {
    init_engine_once();
    search_reset();
    struct Case {
        int depth, last, now;
        bool dropped;
    };
    for (const Case& c : {Case{2, 100, 75, true}, Case{2, 100, 76, false}, Case{1, 100, 0, false},
                          Case{5, -40, -65, true}}) {
        RootInfo& r = root_infos[0];
        r.last_score = c.last;
        // Start from the opposite flag, except at depth 1, where nothing may change.
        r.score_dropped = c.depth > 1 && !c.dropped;
        r.easy_move = r.stop_pending = true;
        thread_results[0].best_depth = c.depth;
        thread_results[0].best_score = c.now;
        thread_results[0].best_pv[0] = 0;
        report_best_line(0);
        EXPECT_EQ(r.score_dropped, c.dropped) << c.last << " -> " << c.now;
        // A drop cancels an easy move and a pending stop, so the search goes on.
        EXPECT_EQ(r.easy_move, !c.dropped) << c.last << " -> " << c.now;
        EXPECT_EQ(r.stop_pending, !c.dropped) << c.last << " -> " << c.now;
    }
}

// ---------------------------------------------------------------- mates

namespace {

// Exhaustive: can the side to move give checkmate within n moves?
bool mates_within(Board& b, int n) {
    MoveList l;
    list_legal_moves(l, b);
    for (int i = 0; i < l.count; ++i) {
        UndoInfo u;
        const Move m = l.moves[i];
        board_set_move_at(b, b.history_size, m);
        play_move(b, m, u);
        MoveList replies;
        list_legal_moves(replies, b);
        bool ok = replies.count == 0 && board_in_check(b);
        if (replies.count > 0 && n > 1) {
            ok = true;
            for (int j = 0; j < replies.count && ok; ++j) {
                UndoInfo u2;
                board_set_move_at(b, b.history_size, replies.moves[j]);
                play_move(b, replies.moves[j], u2);
                ok = mates_within(b, n - 1);
                unplay_move(b, replies.moves[j], u2);
            }
        }
        unplay_move(b, m, u);
        if (ok) return true;
    }
    return false;
}

// Does m start a forced mate in exactly n moves (none shorter)?
bool mates_in_exactly(const char* fen, Move m, int n) {
    static Board b;
    board_from_fen(b, fen);
    UndoInfo u;
    board_set_move_at(b, b.history_size, m);
    play_move(b, m, u);
    MoveList replies;
    list_legal_moves(replies, b);
    if (replies.count == 0) return n == 1 && board_in_check(b);
    for (int j = 0; j < replies.count; ++j) {
        UndoInfo u2;
        board_set_move_at(b, b.history_size, replies.moves[j]);
        play_move(b, replies.moves[j], u2);
        const bool ok = mates_within(b, n - 1);
        unplay_move(b, replies.moves[j], u2);
        if (!ok) return false;
    }
    return true;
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

// A mate in two with several first moves that mate.
constexpr const char* HELPER_MATE_FEN = "9/3k5/9/6R2/R8/9/9/5K3/9/9 w - - 0 1";

// Thread 1 ready for a direct call into the search as a helper, the marks cleared, on
// an empty table but for the root's table move `first`, one that does not mate:
// stored shallow and as an upper bound, it is searched first and cuts nothing.
SearchThread& prepare_helper(Move first) {
    init_engine_once();
    option_setup();
    option_assign("Threads", "2");
    {
        OutputPipe out;
        go(HELPER_MATE_FEN, "depth 1");  // the records of a second thread
    }
    EXPECT_EQ(search_thread_count, 2);
    search_reset();
    option_read_search_params(search_params);
    tt_clear();
    busy_clear();
    SearchThread& helper = search_threads[1];
    helper.index = 1;
    board_from_fen(helper.board, HELPER_MATE_FEN);
    eval_prepare(helper.board);
    search_tables_reset(helper.tables);
    for (EvalSlot& e : helper.eval_stack) e.evaluated = false;
    thread_controls[1].node_countdown = 1 << 30;
    helper.nodes = 0;
    tt_store(helper.board.key, first, 0, BOUND_UPPER, 0);
    return helper;
}

// The first moves of HELPER_MATE_FEN that mate in two and those that do not.
void split_by_mate(Board& b, std::vector<Move>& mates, std::vector<Move>& others) {
    MoveList legal;
    list_legal_moves(legal, b);
    for (int i = 0; i < legal.count; ++i)
        (mates_in_exactly(HELPER_MATE_FEN, legal.moves[i], 2) ? mates : others).push_back(legal.moves[i]);
}

// Another thread's mark on the position after each move but `spared`.
void mark_all_but(Board& b, Move spared) {
    MoveList legal;
    list_legal_moves(legal, b);
    for (int i = 0; i < legal.count; ++i) {
        if (legal.moves[i] == spared) continue;
        const std::uint64_t key = board_key_after(b, legal.moves[i]);
        busy_slot(key).store(key);
    }
}

// A helper puts off the moves whose positions another thread has marked, and comes
// back to them. In a mate in two, with the table's move (searched first) one that
// does not mate and every other move's position marked, it still finds the mate.
TEST(ThreadsSearch, HelperComesBackToTheMovesItDefers) {
    static Board b;
    board_from_fen(b, HELPER_MATE_FEN);
    std::vector<Move> mates, others;
    split_by_mate(b, mates, others);
    ASSERT_FALSE(others.empty());
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "every position marked" : "none marked");
        SearchThread& helper = prepare_helper(others[0]);
        if (marked) mark_all_but(b, 0);
        Move pv[PV_SIZE];
        const int score = search_full(helper, -MATE_VALUE, MATE_VALUE, 6 * 64, 1, pv, 0);
        // Searched from height 1, the side to move is mated three plies down.
        EXPECT_EQ(score, MATE_VALUE - 4);
        EXPECT_TRUE(mates_in_exactly(HELPER_MATE_FEN, pv[0], 2)) << text_of(pv[0]);
    }
    busy_clear();
    option_setup();
}

// The moves a helper puts off come after all the others: whichever mate alone is left
// unmarked is the one it plays. Of equal scores the first searched stays best, and
// without deferring the same mate would be searched first whatever the marks.
TEST(ThreadsSearch, HelperSearchesTheMovesItDefersAfterTheOthers) {
    static Board b;
    board_from_fen(b, HELPER_MATE_FEN);
    std::vector<Move> mates, others;
    split_by_mate(b, mates, others);
    ASSERT_GE(mates.size(), 2u);
    ASSERT_FALSE(others.empty());
    for (const Move spared : mates) {
        SCOPED_TRACE(text_of(spared));
        SearchThread& helper = prepare_helper(others[0]);
        mark_all_but(b, spared);
        Move pv[PV_SIZE];
        EXPECT_EQ(search_full(helper, -MATE_VALUE, MATE_VALUE, 6 * 64, 1, pv, 0), MATE_VALUE - 4);
        EXPECT_EQ(text_of(pv[0]), text_of(spared));
    }
    busy_clear();
    option_setup();
}

// A mark belongs to the thread that made it: a second thread in the same position
// neither takes it nor clears it. Marks go with the search that made them, also
// when the threads are stopped inside their trees.
TEST(ThreadsSearch, MarksLastAsLongAsTheirSearch) {
    busy_clear();
    const std::uint64_t key = 0x9E3779B97F4A7C15ULL;
    {
        const BusyMark first(true, key);
        EXPECT_TRUE(busy_marked(key));
        {
            const BusyMark second(true, key);
            EXPECT_EQ(second.slot, nullptr);
        }
        EXPECT_TRUE(busy_marked(key));
        // Another key of the same slot is not marked, nor marks it.
        const std::uint64_t other = key ^ 1;
        EXPECT_FALSE(busy_marked(other));
        const BusyMark third(true, other);
        EXPECT_EQ(third.slot, nullptr);
    }
    EXPECT_FALSE(busy_marked(key));
    try {
        const BusyMark thrown(true, key);
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(busy_marked(key));

    init_engine_once();
    option_setup();
    option_assign("Threads", "4");
    OutputPipe out;
    // A node limit (UCI's) stops every thread at its next check, deep in its tree.
    board_from_fen(engine_board, "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3");
    GoRules uci_rules;
    uci_rules.fatal_errors = false;
    uci_rules.node_and_move_limits = true;
    go_search("nodes 300000", uci_rules);
    EXPECT_FALSE(bestmove_of(out.lines()).empty());
    int left = 0;
    for (const std::atomic<std::uint64_t>& k : busy_keys) left += k.load() != 0;
    EXPECT_EQ(left, 0);
    option_setup();
}

}  // namespace

TEST(Mate, FindsTheMatingMoveAndScore) {
    struct Case {
        const char* fen;
        int moves;
    };
    const Case cases[] = {
        {"3k1a3/6N2/9/9/9/9/8R/9/5K3/9 w - - 0 1", 1},
        {"4k4/6R2/2R6/9/9/9/9/4r4/9/3K5 w - - 0 1", 1},
        {"9/3k5/9/6R2/R8/9/9/5K3/9/9 w - - 0 1", 2},
        {"3k1a3/4A4/9/9/9/4R4/9/4K4/9/9 w - - 0 1", 2},
        {"3a1a2R/5k3/9/9/2P6/9/9/4K4/9/9 w - - 0 1", 3},
        {"9/9/5k3/9/9/9/5N1R1/3K5/9/9 w - - 0 1", 3},
    };
    init_engine_once();
    option_setup();
    option_assign("Threads", "1");
    for (const Case& c : cases) {
        OutputPipe out;
        go(c.fen, "depth 8");
        const ThreadResult& r = thread_results[0];
        EXPECT_EQ(r.best_score, 30001 - 2 * c.moves) << c.fen;
        EXPECT_TRUE(mates_in_exactly(c.fen, r.best_move, c.moves)) << c.fen << " " << text_of(r.best_move);
        // The mate line is reported without a thread number.
        bool mate_line = false;
        for (const std::string& l : out.lines()) mate_line |= l.rfind("info depth ", 0) == 0;
        EXPECT_TRUE(mate_line) << c.fen;
        // A mate ends the search even below the minimum depth.
        go(c.fen, "depth 30 mindepth 20");
        EXPECT_LT(thread_results[0].best_depth, 10) << c.fen;
    }
}

TEST(Mate, TheMatedSideSeesItsMate) {
    // After White's first move of a mate in two, Black is mated in one whatever it does.
    init_engine_once();
    option_setup();
    option_assign("Threads", "1");
    OutputPipe out;
    const char* fen = "9/3k5/9/6R2/R8/9/9/5K3/9/9 w - - 0 1";
    go(fen, "depth 4");
    const Move first = thread_results[0].best_move;
    ASSERT_TRUE(mates_in_exactly(fen, first, 2));
    std::string line = std::string("position fen ") + fen + " moves " + text_of(first);
    engine_position_apply(engine_board, line.data());
    go_search("depth 4", UCCI_GO_RULES);
    EXPECT_EQ(thread_results[0].best_score, -29998);
    EXPECT_EQ(mate_in_moves(thread_results[0].best_score), -1);
}

// The error a level may add to a line's score: none at full strength, a little over
// five pawns at level 0, and growing with the square of the distance from full
// strength, so that the top levels stay apart too: half the distance, a quarter of
// the error.
TEST(Skill, ErrorGrowsWithTheSquareOfTheDistanceFromFullStrength) {
    const int pawn = piece_value[0];
    const int widest = skill_error(0);
    EXPECT_GT(widest, 5 * pawn);
    EXPECT_LT(widest, 6 * pawn);
    EXPECT_EQ(skill_error(SKILL_MAX), 0);
    for (int level = 0; level <= SKILL_MAX; ++level) {
        const int distance = SKILL_MAX - level;
        EXPECT_EQ(skill_error(level), widest * distance * distance / (SKILL_MAX * SKILL_MAX)) << level;
    }
}

// A lower level chooses among the best lines, never further below the best than its error.
TEST(Skill, ChoiceStaysWithinTheLevelsError) {
    std::vector<RootLine> lines(4);
    const int scores[] = {40, 25, 0, -200};
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i].score = scores[i];
    std::mt19937 random(7);
    for (int level : {0, 5, 10, 15, 19, SKILL_MAX}) {
        std::set<int> chosen;
        for (int n = 0; n < 400; ++n) {
            const int i = skill_pick(lines.data(), static_cast<int>(lines.size()), level, random);
            EXPECT_GE(lines[static_cast<std::size_t>(i)].score, scores[0] - skill_error(level)) << level;
            chosen.insert(i);
        }
        // Full strength plays the best line; level 0 varies among the near ones.
        if (level == SKILL_MAX) {
            EXPECT_EQ(chosen, std::set<int>{0});
        }
        if (level == 0) {
            EXPECT_GE(chosen.size(), 3u);
        }
    }
    EXPECT_GT(skill_error(0), skill_error(10));
    EXPECT_GT(skill_error(10), skill_error(15));
}
