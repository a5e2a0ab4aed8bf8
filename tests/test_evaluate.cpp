#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "board/moves.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/params.h"
#include "eval/terms.h"
#include "search/see.h"
#include "shell/options.h"
#include "tests/board_fixtures.h"

namespace {

class Evaluate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine_params_init();
        see_values_init();
        eval_tables_init();
    }
    void SetUp() override {
        eval_cache_configure(false, 0);
        eval_lazy_configure(true, 200);
        b = std::make_unique<Board>();
    }
    void TearDown() override { eval_cache_configure(false, 0); }

    int eval_of(const char* fen) {
        board_from_fen(*b, fen);
        eval_prepare(*b);
        EvalInfo info;
        return evaluate(*b, info);
    }
    // Material plus piece-square score for the side to move: what a lazy cut returns.
    int lazy_base(const Board& board) const {
        const int v = material_table[material_index(board)].value + board.pst_score;
        return board.side == WHITE ? v : -v;
    }

    std::unique_ptr<Board> b;
};

// White's evaluation computed here term by term, independently of the evaluation's own
// sum: the material table's value, the piece-square values summed over the board from
// scratch, and every positional term.
int white_sum_of_terms(const Board& board) {
    int sum = material_table[material_index(board)].value + board_pst_sum(board);
    for (auto term : {eval_king_threats, eval_rook_mobility, eval_knights, eval_king_file, king_rank_screens,
                      eval_rook_pairs, eval_palace_pawns, palace_knights, king_exits})
        sum += term(board);
    return sum;
}

TEST_F(Evaluate, WholeEvaluationExamples) {
    // The start position is its own mirror, and the mirror scores what the position scores
    // from the side to move's view (MirrorProperty), while the other side to move scores
    // the negation (OtherSideToMoveNegatesTheScore): so it scores 0.
    EXPECT_EQ(eval_of(START_FEN), 0);
    EXPECT_EQ(evaluate_lazy(*b, -30000, 30000), 0);

    // Positions without a recogniser: the sum of the material, the placement and every
    // term, for the side to move; the full lazy window gives the same.
    const char* fens[] = {
        "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1",
        "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3",
        "2bakab2/9/4c4/p3R3p/2p1n4/9/P3P3P/4C4/4A4/2BAK1B2 w - - 0 20",
        "3ak4/4a4/4b4/2c6/9/9/9/4C4/4R4/3AK4 w - - 0 1",
    };
    auto mirror = std::make_unique<Board>();
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        const int score = eval_of(fen);
        ASSERT_EQ(material_table[material_index(*b)].recogniser, 0);
        const int sum = white_sum_of_terms(*b);
        EXPECT_EQ(score, b->side == WHITE ? sum : -sum);
        EXPECT_EQ(evaluate_lazy(*b, -30000, 30000), score);
        // The terms must not all cancel, or a lost sign would go unseen.
        EXPECT_NE(sum, 0);
        // No knight-and-cannon imbalance here: the mirror scores exactly the same.
        board_from_fen(*mirror, mirror_fen(fen).c_str());
        eval_prepare(*mirror);
        EvalInfo info;
        EXPECT_EQ(evaluate(*mirror, info), score);
    }
}

// Each entry is the piece's value and a fifth of its positional share, as written in
// eval/pst.cpp: the rook's 500 and 67 on a0 (a fifth: 13); the knight's 200 and -225
// on e1; the pawn's 30 and 675 on e8, -200 on e9. Black's entries are White's turned
// and negated. eval_prepare adapts them to the board's material and sums them into the
// board's pst_score; setting a board up alone changes neither.
TEST_F(Evaluate, PieceSquareValuesOfSingleAndAdjustedPieces) {
    const auto& v = board_square_values;
    board_from_fen(*b, START_FEN);
    eval_prepare(*b);
    EXPECT_EQ(v[W_ROOK][0], 500 + 13);
    EXPECT_EQ(v[B_ROOK][89], -(500 + 13));
    EXPECT_EQ(v[W_KNIGHT][1 * 9 + 4], 200 - 225 / 5);
    EXPECT_EQ(v[W_PAWN][8 * 9 + 4], 30 + 675 / 5);
    EXPECT_EQ(v[W_PAWN][9 * 9 + 4], 30 - 200 / 5);
    // The start position is its own mirror.
    EXPECT_EQ(b->pst_score, 0);

    // White reduced to a rook and a knight: knight points of rank 6 gain 4 + 4 * 3,
    // once the evaluation is readied for the board, not before.
    const int before = v[W_KNIGHT][6 * 9 + 2];
    board_from_fen(*b, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/9/9/RN2K4 w");
    EXPECT_EQ(v[W_KNIGHT][6 * 9 + 2], before);
    eval_prepare(*b);
    EXPECT_EQ(v[W_KNIGHT][6 * 9 + 2], before + 16);
    EXPECT_EQ(b->pst_score, board_pst_sum(*b));
    // The next preparation starts again from the unadjusted tables.
    board_from_fen(*b, START_FEN);
    eval_prepare(*b);
    EXPECT_EQ(v[W_KNIGHT][6 * 9 + 2], before);
}

// A recognised drawish ending scores a quarter of its material and placement, with no
// positional term; it is never cached; the other side to move scores exactly the
// negation (the search hands a null move's child the negated score), whatever the
// rounding of the quarter.
TEST_F(Evaluate, RecognisedEndingIsScaledAndNeverCached) {
    eval_cache_configure(true, 1);
    board_from_fen(*b, "3k5/4a4/4b4/9/2p6/6P2/9/4B4/4A4/3AK4 b - - 0 40");
    eval_prepare(*b);
    const MaterialEntry& e = material_table[material_index(*b)];
    ASSERT_NE(e.recogniser, 0);
    ASSERT_EQ(recogniser_rows[e.recogniser].kind, 1);
    ASSERT_FALSE(board_in_check(*b));
    const int base = b->pst_score;
    int white_view[8];
    for (int shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        b->pst_score = base + shift;
        EvalInfo info{{7, 7}, 7};
        const int black = evaluate(*b, info);  // Black to move
        EXPECT_EQ(info.score, black);
        EXPECT_EQ(info.threat[0], 0);
        EXPECT_EQ(info.threat[1], 0);
        EXPECT_EQ(evaluate_lazy(*b, black + 1000, black + 2000), black);  // no lazy cut either
        UndoInfo u;
        play_null_move(*b, u);
        const int white = evaluate(*b, info);
        unplay_null_move(*b, u);
        EXPECT_EQ(white, -black);
        white_view[shift] = white;
        // A quarter of material and placement, rounded: 4 * score within 3 of it.
        const int whole = e.value + b->pst_score;
        EXPECT_LE(std::abs(4 * white - whole), 3) << "material and placement " << whole << ", score " << white;
    }
    b->pst_score = base;
    // Four more points of placement are one more point of score, each time: the quarter
    // is taken of the sum, and no stored score of the unchanged key is returned.
    for (int shift = 0; shift < 4; ++shift) EXPECT_EQ(white_view[shift + 4], white_view[shift] + 1) << shift;
    for (int shift = 0; shift < 7; ++shift) EXPECT_LE(white_view[shift], white_view[shift + 1]) << shift;
}

// The cache is keyed by the position's key only, so a changed pst_score on an unchanged
// key shows whether a score came from the cache or from a full evaluation.
TEST_F(Evaluate, CacheStoresAndReturnsTheFullScore) {
    board_from_fen(*b, "2bakab2/9/4c4/p3R3p/2p1n4/9/P3P3P/4C4/4A4/2BAK1B2 w - - 0 20");
    eval_prepare(*b);
    EvalInfo info;
    const int full = evaluate(*b, info);

    // Off: every call evaluates in full.
    b->pst_score += 100;
    EXPECT_EQ(evaluate(*b, info), full + 100);
    b->pst_score -= 100;

    eval_cache_configure(true, 16);
    EXPECT_EQ(evaluate(*b, info), full);  // stores
    b->pst_score += 100;
    EXPECT_EQ(evaluate(*b, info), full);  // hit
    EXPECT_EQ(info.score, full);
    EXPECT_EQ(info.threat[0], 0);
    EXPECT_EQ(info.threat[1], 0);
    EXPECT_EQ(evaluate_lazy(*b, -30000, 30000), full);
    EXPECT_EQ(evaluate_lazy(*b, full + 5000, full + 6000), full);  // the hit comes before the lazy cut

    // The same size keeps the contents; another size empties the table.
    eval_cache_configure(true, 16);
    EXPECT_EQ(evaluate(*b, info), full);
    eval_cache_configure(true, 3);
    EXPECT_EQ(evaluate(*b, info), full + 100);

    // Off again: no probe.
    eval_cache_configure(false, 3);
    b->pst_score += 1;
    EXPECT_EQ(evaluate(*b, info), full + 101);
}

TEST_F(Evaluate, CacheKeepsNegativeScoresAndBlackToMove) {
    eval_cache_configure(true, 1);
    board_from_fen(*b, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1");
    eval_prepare(*b);
    b->pst_score += 3000;
    EvalInfo info;
    const int full = evaluate(*b, info);
    ASSERT_LT(full, -2000);
    b->pst_score -= 3000;
    EXPECT_EQ(evaluate(*b, info), full);
    EXPECT_EQ(evaluate_lazy(*b, -30000, 30000), full);
}

TEST_F(Evaluate, CacheSizeRule) {
    const struct {
        int size;
        int entries;
    } cases[] = {{1, 65536}, {2, 131072}, {3, 131072}, {16, 1048576}, {17, 1048576}, {128, 8388608},
                 {0, 65536}, {500, 8388608}};
    for (const auto& c : cases) {
        eval_cache_configure(true, c.size);
        EXPECT_EQ(eval_cache_entry_count(), c.entries) << "size " << c.size;
    }
    eval_cache_configure(false, 16);
    EXPECT_EQ(eval_cache_entry_count(), 0);
    eval_cache_configure(true, 16);
    eval_cache_release();
    EXPECT_EQ(eval_cache_entry_count(), 0);
}

TEST_F(Evaluate, LazyMargin) {
    board_from_fen(*b, "2bakab2/9/4c4/p3R3p/2p1n4/9/P3P3P/4C4/4A4/2BAK1B2 w - - 0 20");
    eval_prepare(*b);
    EvalInfo info;
    const int full = evaluate(*b, info);
    const int base = lazy_base(*b);
    ASSERT_NE(full, base);
    ASSERT_GT(b->piece_list_size[WHITE], 3);
    ASSERT_GT(b->piece_list_size[BLACK], 3);

    const struct {
        bool on;
        int margin, alpha, beta;
        bool cut;
    } cases[] = {
        {true, 200, base - 1000, base - 200, true},   // base - margin >= beta, exactly
        {true, 200, base - 1000, base - 199, false},
        {true, 200, base + 200, base + 1000, true},   // base + margin <= alpha, exactly
        {true, 200, base + 199, base + 1000, false},
        {true, 0, base - 10, base, true},
        {true, 0, base, base + 10, true},
        {true, 0, base - 1, base + 1, false},
        {false, 0, base + 500, base + 1000, false},
        {true, 900, base - 2000, base - 900, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "margin " << c.margin << " window " << c.alpha - base << ".."
                                        << c.beta - base);
        eval_lazy_configure(c.on, c.margin);
        EXPECT_EQ(evaluate_lazy(*b, c.alpha, c.beta), c.cut ? base : full);
    }

    // A lazy cut stores nothing; a full lazy evaluation is stored.
    eval_cache_configure(true, 1);
    eval_lazy_configure(true, 0);
    EXPECT_EQ(evaluate_lazy(*b, base - 10, base), base);
    EXPECT_EQ(evaluate_lazy(*b, -30000, 30000), full);
    b->pst_score += 50;
    EXPECT_EQ(evaluate_lazy(*b, base - 10, base), full);
}

// Either side down to three non-pawn pieces or fewer, the king included: no lazy cut,
// whatever the window. The rule is the same for both colours, so each position's colour
// mirror, where the other side is the one short of pieces, is checked as well.
TEST_F(Evaluate, NoLazyCutWithThreeOrFewerPieces) {
    const char* fens[] = {
        // White: king, rook, cannon and pawns only.
        "2bak4/4a4/2n1b4/9/9/2P3P2/9/4C4/4R4/4K4 b - - 0 1",
        // Black: king, knight and advisor; White keeps rooks, cannon and advisors.
        "4k4/4a4/6n2/p3p3p/9/9/P3P3P/4C4/R3A4/3AK3R w - - 0 1",
    };
    eval_lazy_configure(true, 0);
    for (const char* fen : fens) {
        for (const std::string& f : {std::string(fen), mirror_fen(fen)}) {
            SCOPED_TRACE(f);
            board_from_fen(*b, f.c_str());
            eval_prepare(*b);
            ASSERT_NE(b->piece_list_size[WHITE] > 3, b->piece_list_size[BLACK] > 3);
            ASSERT_EQ(material_table[material_index(*b)].recogniser, 0);
            EvalInfo info;
            const int full = evaluate(*b, info);
            const int base = lazy_base(*b);
            ASSERT_NE(full, base);
            EXPECT_EQ(evaluate_lazy(*b, base + 1000, base + 2000), full);
            EXPECT_EQ(evaluate_lazy(*b, base - 2000, base - 1000), full);
        }
    }
}

// A position and its mirror score the same, or differ by 1: the material table gives
// +39 against -40 for the knight-and-cannon pair, and the recognisers' shift rounds
// towards minus infinity.
TEST_F(Evaluate, MirrorProperty) {
    const char* starts[] = {
        START_FEN,
        "2bakab2/9/4c4/p3R3p/2p1n4/9/P3P3P/4C4/4A4/2BAK1B2 w - - 0 20",
        "3ak4/4a4/4b4/2c6/9/9/9/4C4/4R4/3AK4 w - - 0 1",
        "3k5/4a4/4b4/9/2p6/6P2/9/4B4/4A4/3AK4 b - - 0 40",
        "r1bakab2/9/2n1c1n2/p3p3p/6p2/2P6/P3P1c1P/1C2B1N2/4A4/1RBAK4 w - - 0 1",
    };
    std::mt19937 random(20240611);
    auto mirror = std::make_unique<Board>();
    auto fresh = std::make_unique<Board>();
    int positions = 0;
    for (int game = 0; game < 60; ++game) {
        board_from_fen(*b, starts[game % 5]);
        for (int ply = 0; ply < 120; ++ply) {
            const std::string fen = board_to_fen(*b);
            const std::string mirrored = mirror_fen(fen);
            board_from_fen(*fresh, fen.c_str());
            eval_prepare(*fresh);
            EvalInfo info;
            const int score = evaluate(*fresh, info);
            board_from_fen(*mirror, mirrored.c_str());
            eval_prepare(*mirror);
            const int mirror_score = evaluate(*mirror, info);
            ASSERT_LE(std::abs(score - mirror_score), 1) << fen << " scores " << score << ", its mirror "
                                                         << mirrored << " scores " << mirror_score;
            ++positions;

            MoveList moves;
            list_legal_moves(moves, *b);
            if (moves.count == 0 || b->history_size >= HISTORY_MAX - 2) break;
            UndoInfo undo;
            play_move(*b, moves.moves[random() % moves.count], undo);
        }
    }
    EXPECT_GT(positions, 5000);
}

// The score of a position with the other side to move is exactly the negated score:
// the search relies on it when a null move hands the child its parent's evaluation.
TEST_F(Evaluate, OtherSideToMoveNegatesTheScore) {
    int positions = 0;
    random_play(10, 150, 20261217, [&](Board& board) {
        if (board_in_check(board)) return;
        EvalInfo info;
        const int score = evaluate(board, info);
        UndoInfo null_undo;
        play_null_move(board, null_undo);
        const int other = evaluate(board, info);
        unplay_null_move(board, null_undo);
        EXPECT_EQ(other, -score) << board_fen(board);
        ++positions;
    });
    EXPECT_GT(positions, 3000);
}

TEST_F(Evaluate, ReadsItsOptions) {
    option_setup();
    const struct {
        const char* cache;
        const char* size;
        int entries;
    } cases[] = {{"true", "16", 1048576}, {"true", "3", 131072}, {"true", "0", 65536},
                 {"true", "1000", 8388608}, {"false", "16", 0}, {"TRUE", "1", 65536}};
    for (const auto& c : cases) {
        option_assign("Eval Cache", c.cache);
        option_assign("Eval Cache Size", c.size);
        option_apply_eval_cache();
        EXPECT_EQ(eval_cache_entry_count(), c.entries) << c.cache << " " << c.size;
    }

    board_from_fen(*b, "2bakab2/9/4c4/p3R3p/2p1n4/9/P3P3P/4C4/4A4/2BAK1B2 w - - 0 20");
    eval_prepare(*b);
    eval_cache_configure(false, 0);
    EvalInfo info;
    const int full = evaluate(*b, info);
    const int base = lazy_base(*b);
    option_assign("Lazy Eval", "false");
    option_apply_lazy_eval();
    EXPECT_EQ(evaluate_lazy(*b, base + 500, base + 1000), full);
    option_assign("Lazy Eval", "true");
    option_assign("Lazy Eval Margin", "400");
    option_apply_lazy_eval();
    EXPECT_EQ(evaluate_lazy(*b, base + 399, base + 1000), full);
    EXPECT_EQ(evaluate_lazy(*b, base + 400, base + 1000), base);
    option_setup();
}

// Threads share the cache without a lock: every probe returns the score of its own
// position, never a torn or foreign entry. Named Threads* so that the ThreadSanitizer
// run includes it.
class ThreadsEvaluate : public Evaluate {};
TEST_F(ThreadsEvaluate, CacheSharedByThreads) {
    std::mt19937 random(99);
    std::vector<Board> positions;
    std::vector<int> expected;
    board_from_fen(*b, START_FEN);
    eval_prepare(*b);
    for (int ply = 0; ply < 200; ++ply) {
        MoveList moves;
        list_legal_moves(moves, *b);
        if (moves.count == 0) break;
        UndoInfo undo;
        play_move(*b, moves.moves[random() % moves.count], undo);
        positions.push_back(*b);
        EvalInfo info;
        expected.push_back(evaluate(*b, info));
    }
    eval_cache_configure(true, 1);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (std::size_t i = 0; i < positions.size(); ++i) {
                    const std::size_t k = (i * (t + 1) + round) % positions.size();
                    EvalInfo info;
                    const int score = (i + t) % 2 == 0 ? evaluate(positions[k], info)
                                                       : evaluate_lazy(positions[k], -30000, 30000);
                    if (score != expected[k]) ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
