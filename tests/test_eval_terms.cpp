#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "board/board.h"
#include "board/moves.h"
#include "board_fixtures.h"
#include "eval/eval_tables.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/params.h"
#include "eval/terms.h"

namespace {

int point(const char* name) { return (name[1] - '0') * 9 + (name[0] - 'a'); }

class EvalTerms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine_params_init();
        eval_tables_init();
    }
    void SetUp() override { b = std::make_unique<Board>(); }
    const Board& set(const std::string& fen) {
        board_from_fen(*b, fen.c_str());
        eval_prepare(*b);
        return *b;
    }
    std::unique_ptr<Board> b;
};

using Term = int (*)(const Board&);

struct TermCase {
    const char* what;
    const char* fen;
    Term term;
    int expected;
};

// Each case holds for the position and, negated, for its mirror, which runs the
// Black half of every term.
void expect_cases(Board& b, std::initializer_list<TermCase> cases) {
    for (const TermCase& c : cases) {
        board_from_fen(b, c.fen);
        EXPECT_EQ(c.term(b), c.expected) << c.what << ": " << c.fen;
        const std::string m = mirror_fen(c.fen);
        board_from_fen(b, m.c_str());
        EXPECT_EQ(c.term(b), -c.expected) << c.what << " (mirrored): " << m;
    }
}

// ---------------------------------------------------------------- tables

TEST(EvalTables, PointRelation) {
    eval_tables_init();
    const struct {
        const char* to;
        int relation;
    } cases[] = {{"e0", REL_BELOW}, {"e9", REL_ABOVE},  {"a4", REL_LEFT},     {"i4", REL_RIGHT},
                 {"d2", REL_KNIGHT}, {"c2", REL_ELEPHANT}, {"d3", REL_DIAGONAL}, {"a0", REL_NONE}};
    for (const auto& c : cases) EXPECT_EQ(point_relation[point("e4")][point(c.to)], c.relation) << c.to;
    EXPECT_EQ(point_relation[point("e4")][point("e4")], REL_NONE);
    EXPECT_EQ(point_relation[point("e4")][NO_POINT], REL_NONE);
    EXPECT_EQ(point_relation[NO_POINT][point("e4")], REL_NONE);
}

TEST(EvalTables, RookRayStopsAtTheFirstPieceOnEachSide) {
    eval_tables_init();
    // Files a, c, e, g, i occupied (bits 8 - file): from e the rook reaches c, d, f, g.
    const int occupied = 1 << 8 | 1 << 6 | 1 << 4 | 1 << 2 | 1 << 0;
    EXPECT_EQ(rank_ray[4][occupied], 1 << 6 | 1 << 5 | 1 << 3 | 1 << 2);
    // On an empty file a rook on rank 0 reaches ranks 1 to 9 (bits 8 to 0).
    EXPECT_EQ(file_ray[0][0], 0x1FF);
}

TEST(EvalTables, LineScans) {
    eval_tables_init();
    // A corner rook on an empty back rank and open file reaches the far side: no penalty.
    EXPECT_EQ(file_scan[0][1 << 9].value, 0);
    EXPECT_EQ(rank_scan[0][1 << 8].value, 0);
    // Neighbours on both sides of the rook: boxed in, short of room.
    const LineScan& boxed = file_scan[3][1 << 7 | 1 << 6 | 1 << 5];
    EXPECT_EQ(boxed.low, 2);
    EXPECT_EQ(boxed.high, 4);
    EXPECT_TRUE(boxed.flags & FILE_BOXED);
    EXPECT_EQ(boxed.value, -12);
    EXPECT_EQ(boxed.count, 0);
    // A rook on e3 whose file is open upwards to e9 and blocked at e2 reaches the far side.
    const LineScan& open = file_scan[3][1 << 7 | 1 << 6];
    EXPECT_EQ(open.high, 10);
    EXPECT_EQ(open.value, 0);
    EXPECT_EQ(open.count, 10 - 2 - 2 - 1);
}

TEST(EvalTables, KingDanger) {
    eval_tables_init();
    constexpr int both_rooks_left = 0x10 | 0x40;  // both enemy rooks on files a-d of the king's half
    for (int type : {1, 9}) EXPECT_EQ(king_danger[type | both_rooks_left], 275) << "type " << type;
    for (int type : {3, 5, 11}) EXPECT_EQ(king_danger[type | both_rooks_left], 290) << "type " << type;
    // A facing file cannon alone still costs the minimum.
    EXPECT_EQ(king_danger[8], 30);
    // One rook on the cannon's wing and a pawn beside the palace (side bit 11).
    EXPECT_EQ(king_danger[1 | 0x10 | 0x800], 200);
    // Types 6 and 7 name no threat.
    EXPECT_EQ(king_danger[6 | both_rooks_left], 0);
    EXPECT_EQ(king_danger[7 | both_rooks_left], 0);
    // A back-rank king whose neighbours hem it in: the cannon threat is reduced by 75.
    EXPECT_EQ(king_danger[13 | 0x10], 150);
    EXPECT_EQ(king_danger[13 | 0x10 | NEAR_BIT], 75);
}

TEST(EvalTables, ScreenRulesLaterOverwriteEarlier) {
    eval_tables_init();
    const int white_rook = SLOT_ROOK, black_rook = SLOT_ROOK + 1, white_knight = SLOT_KNIGHT;
    const int black_knight = SLOT_KNIGHT + 1, black_pawn = SLOT_PAWN + 1, white_king = SLOT_KING;
    const int black_king = SLOT_KING + 1;
    // Rank: "*/K 50" is overwritten by "R/* 170" for a cannon side's rook next to the cannon side's king.
    EXPECT_EQ(rank_screen_black_king[white_rook][white_king], 170);
    EXPECT_EQ(rank_screen_white_king[black_rook][black_king], 170);
    // File: "n/R 196" after "*/K" and the other rook rules; the king side's knight near the king.
    EXPECT_EQ(file_screen_white_king[white_knight][black_rook], 196);
    EXPECT_EQ(file_screen_black_king[black_knight][white_rook], 196);
    // File: "p/P 12": both pawns.
    EXPECT_EQ(file_screen_white_king[SLOT_PAWN][black_pawn], 12);
    // A rank pair no rule names.
    EXPECT_EQ(rank_screen_white_king[SLOT_PAWN][SLOT_PAWN + 2], 0);
    // A screen without a slot is no piece.
    for (int s = 0; s < SLOT_COUNT; ++s) {
        EXPECT_EQ(file_screen_white_king[0][s], 0);
        EXPECT_EQ(rank_screen_black_king[s][0], 0);
    }
}

TEST(EvalTables, SecondInitChangesNothing) {
    eval_tables_init();
    const auto danger = king_danger;
    const auto scans = file_scan[4];
    const auto screens = file_screen_white_king;
    const auto triples = rank_triples[0x155];
    eval_tables_init();
    EXPECT_EQ(danger, king_danger);
    EXPECT_EQ(0, std::memcmp(&scans, &file_scan[4], sizeof scans));
    EXPECT_EQ(screens, file_screen_white_king);
    EXPECT_EQ(0, std::memcmp(&triples, &rank_triples[0x155], sizeof triples));
}

// ---------------------------------------------------------------- rook and cannon lines

TEST_F(EvalTerms, RookMobility) {
    expect_cases(*b, {
        {"corner rook on open lines", "3k5/9/9/9/9/9/9/9/4K4/R8 w - - 0 1", eval_rook_mobility, 0},
        {"rook boxed by its own pieces", "3k5/9/9/9/9/9/9/9/C8/RN2K4 w - - 0 1", eval_rook_mobility,
         -20 - 12 - 9 - 10},
        {"boxed rook on the enemy's back rank", "RN1k5/C8/9/9/9/9/9/9/9/4K4 w - - 0 1", eval_rook_mobility,
         -20 - 12 - 9 - 40},
        {"rook hemmed by enemy pieces: not boxed", "3k5/9/9/9/9/9/9/9/c8/Rn2K4 w - - 0 1", eval_rook_mobility,
         -12 - 9 - 10},
    });
}

TEST_F(EvalTerms, RookPairs) {
    expect_cases(*b, {
        {"open file between the rooks", "r2k5/9/9/9/9/9/9/9/9/R3K4 w - - 0 1", eval_rook_pairs, 0},
        {"own knight between", "r2k5/9/9/9/N8/9/9/9/9/R3K4 w - - 0 1", eval_rook_pairs, -40},
        {"enemy knight between", "r2k5/9/9/9/n8/9/9/9/9/R3K4 w - - 0 1", eval_rook_pairs, 40},
        {"two pieces between", "r2k5/9/9/9/n8/N8/9/9/9/R3K4 w - - 0 1", eval_rook_pairs, 0},
        {"own cannon between, enemy rook in own half", "3k5/9/9/9/9/r8/C8/9/9/R3K4 w - - 0 1", eval_rook_pairs, -80},
        {"own cannon between, enemy rook across the river", "r2k5/9/9/9/C8/9/9/9/9/R3K4 w - - 0 1",
         eval_rook_pairs, -22},
        {"own cannon guarded by an own knight", "r2k5/9/9/9/C8/9/9/9/2N6/R3K4 w - - 0 1", eval_rook_pairs, 0},
        {"enemy cannon between, rook below on the file", "3k5/9/9/R8/9/c8/9/9/4K4/r8 w - - 0 1",
         eval_rook_pairs, 22},
        {"own cannon between on the rank", "3k5/9/9/9/9/R2C1r3/9/9/9/4K4 w - - 0 1", eval_rook_pairs, -80},
        {"own cannon between, enemy rook far right", "3k5/9/9/9/9/R2C2r2/9/9/9/4K4 w - - 0 1", eval_rook_pairs, 0},
        {"enemy knight between on the rank, enemy rook left", "3k5/9/9/9/9/r2n2R2/9/9/9/4K4 w - - 0 1",
         eval_rook_pairs, 40},
    });
}

TEST_F(EvalTerms, KingFileScreens) {
    expect_cases(*b, {
        // Screens: White pawn e3 next to the king, Black pawn e5 next to the cannon on e7
        // (-12); the Black rook on f4 on the open f wing (-20); it sees f0 and the Black
        // king stands on the f file (-64).
        {"cannon, gap and rook", "5k3/9/4c4/9/4p4/5r3/4P4/9/9/3AK4 w - - 0 1", eval_king_file, -96},
        {"enemy king off the gap file", "3k5/9/4c4/9/4p4/5r3/4P4/9/9/3AK4 w - - 0 1", eval_king_file, -56},
        {"both home advisors", "5k3/9/4c4/9/4p4/5r3/4P4/9/9/3AKA3 w - - 0 1", eval_king_file, -12},
        {"three screens", "5k3/9/4c4/4p4/4p4/5r3/4P4/9/9/3AK4 w - - 0 1", eval_king_file, 0},
        {"one screen", "5k3/9/4c4/9/9/5r3/4P4/9/9/3AK4 w - - 0 1", eval_king_file, 0},
        {"rook screened from the gap", "5k3/9/4c4/9/4p4/5r3/4P4/5N3/9/3AK4 w - - 0 1", eval_king_file, -12 - 20},
        {"king off its home point", "5k3/9/4c4/9/4p4/5r3/4P4/9/4K4/3A5 w - - 0 1", eval_king_file, -12},
    });
}

TEST_F(EvalTerms, KingRankScreens) {
    expect_cases(*b, {
        // Left: own pawn c1 next to the king, enemy pawn b1 next to the cannon on a1 ("p/P 20");
        // right: enemy knight g1 next to the king ("N/* 95").
        {"cannons third on both sides", "3k5/9/9/9/9/9/9/9/cpP1K1nPc/9 w - - 0 1", king_rank_screens, -115},
        {"one screen on the left", "3k5/9/9/9/9/9/9/9/c1P1K1nPc/9 w - - 0 1", king_rank_screens, -95},
        {"three screens on the right", "3k5/9/9/9/9/9/9/9/c1P1KPnPc/9 w - - 0 1", king_rank_screens, 0},
        {"no cannon third", "3k5/9/9/9/9/9/9/9/npP1K1nPn/9 w - - 0 1", king_rank_screens, 0},
    });
}

// ---------------------------------------------------------------- king safety

TEST_F(EvalTerms, KingThreats) {
    expect_cases(*b, {
        {"file cannon facing across an open file", "3k5/9/4c4/9/9/9/9/9/9/4K4 w - - 0 1", eval_king_threats, -30},
        // Type 1, one rook on the cannon's wing and a pawn by the palace: L = 200.
        {"rank cannon, rook and pawn", "5k3/9/9/9/9/9/1r7/9/2p6/c2K5 w - - 0 1", eval_king_threats, -200},
        // Nothing facing, one rook and one knight on the king's wing: 150.
        {"exposed king", "4k4/9/9/9/9/r8/n8/9/3K5/9 w - - 0 1", eval_king_threats, -150},
        {"exposed king on the e file, rook and knight on both wings", "3k5/9/9/9/9/r7r/n7n/9/4K4/9 w - - 0 1",
         eval_king_threats, -150 - 150},
        // The advisors beside the king on e0 hem it in against a file cannon: F = 150 with a rook.
        {"file cannon, hemmed king, rook", "3k5/9/4c4/9/9/r8/9/9/9/3AKA3 w - - 0 1", eval_king_threats, -150},
        {"file cannon, free king, rook", "3k5/9/4c4/9/9/r8/9/9/9/4K4 w - - 0 1", eval_king_threats, -30},
        // A rank cannon against a back-rank king with e1 held: type 13, L' = 150 with a rook, else 15.
        {"back-rank king, rank cannon, rook", "3k5/9/9/9/9/r8/9/9/4A4/c3K4 w - - 0 1", eval_king_threats, -150},
        {"back-rank king, rank cannon", "3k5/9/9/9/9/9/9/9/4A4/c3K4 w - - 0 1", eval_king_threats, -15},
        // A White knight on c2 behind a Black pawn on c3.
        {"knight behind pawn", "3k5/9/9/9/9/9/2p6/2N6/9/4K4 w - - 0 1", eval_king_threats, -15},
        {"nothing near", START_FEN, eval_king_threats, 0},
    });
}

TEST_F(EvalTerms, PalacePawns) {
    expect_cases(*b, {
        {"pawn on e1, no advisors", "3k5/9/9/9/9/9/9/4K4/4p4/9 w - - 0 1", eval_palace_pawns, -100},
        {"pawn on d2, no advisors, king on e2", "3k5/9/9/9/9/9/9/3pK4/9/9 w - - 0 1", eval_palace_pawns, -36},
        // Two advisors, king on e0, only d0 held: pawns on the f wing count.
        {"advisor gap on f", "3k5/9/9/9/9/9/9/4A4/5p3/3AK4 w - - 0 1", eval_palace_pawns, -16},
        // One advisor, an enemy rook in the half and a pawn on d1: bare palace 30 on top.
        {"bare palace", "3k5/9/9/9/9/r8/9/9/3p5/3AK4 w - - 0 1", eval_palace_pawns, -10 - 30},
        {"full advisors, nothing near", "3aka3/9/9/9/9/9/9/9/9/3AKA3 w - - 0 1", eval_palace_pawns, 0},
    });
}

TEST_F(EvalTerms, PalaceKnights) {
    expect_cases(*b, {
        // Black knight on f2 against the king on d0: C[kp 1] = 2, times (1 + 0) * 8.
        {"knight on f2, king on d0", "4k4/9/9/9/9/9/9/5n3/9/3K5 w - - 0 1", palace_knights, -16},
        // Knight on c1 with a cannon on the d file and the king on d0: A[1 * 4 + 1] = 2.
        {"knight c1, cannon on d", "4k4/9/9/9/9/3c5/9/9/2n6/3K5 w - - 0 1", palace_knights, -32},
        {"no knight near", "4k4/9/9/9/9/3c5/9/9/9/3K5 w - - 0 1", palace_knights, 0},
    });
}

TEST_F(EvalTerms, KingExits) {
    expect_cases(*b, {
        // King on e1 hemmed by advisors on d1 and f1 and a knight on e2, 8 pieces: -30.
        {"advisor, advisor, knight", "4k4/9/9/9/9/9/9/4N4/3AKA3/2BR1RB2 w - - 0 1", king_exits, -30 + 0},
        {"home point with an open exit", START_FEN, king_exits, 0},
        // Advisors on d1 and f1 and a rook on e2, 4 pieces: -33.
        {"advisor, advisor, rook", "3k5/9/9/9/9/9/9/4R4/3AKA3/9 w - - 0 1", king_exits, -33},
        // Knight, bishop and cannon on the three exits, 4 pieces: -13.
        {"every exit held by other pieces", "4k4/9/9/9/9/9/9/4C4/3NKB3/9 w - - 0 1", king_exits, -13},
        // A twelfth non-pawn piece (a third rook): every category gives 1, the open one too.
        {"twelve pieces", "rnbakabnr/9/1c5c1/p1p1p1p1p/9/4R4/P1P1P1P2/1C5C1/9/RNBAKABNR w - - 0 1", king_exits,
         1},
    });
}

// ---------------------------------------------------------------- knights

TEST_F(EvalTerms, Knights) {
    expect_cases(*b, {
        {"leg in front blocked", "3k5/9/9/9/9/9/9/9/1P7/1N2K4 w - - 0 1", eval_knights, -30},
        {"leg in front held by an enemy rook", "3k5/9/9/9/9/9/9/9/1r7/1N2K4 w - - 0 1", eval_knights, -112},
        {"free start point", "3k5/9/9/9/9/9/9/9/9/1N2K4 w - - 0 1", eval_knights, 0},
        {"leg held by an enemy pawn near home", "3k5/9/9/9/9/9/9/1p7/1N7/4K4 w - - 0 1", eval_knights, -10},
        {"edge knight beside an enemy rook", "3k5/9/9/9/9/Nr7/9/9/9/4K4 w - - 0 1", eval_knights, -50},
        {"edge knight with legs blocked", "3k5/9/9/9/P8/Nr7/9/9/9/4K4 w - - 0 1", eval_knights, -50 - 4},
        {"two knights a knight's move apart", "3k5/9/9/9/9/9/4N4/2N6/9/4K4 w - - 0 1", eval_knights, 9},
        {"knight covered by a bishop", "3k5/9/9/9/9/9/9/4N4/9/2B1K4 w - - 0 1", eval_knights, 4},
        {"knight covered by both bishops", "3k5/9/9/9/9/9/9/4N4/9/2B1K1B2 w - - 0 1", eval_knights, 4},
        {"leg behind on the enemy back rank", "3k1N3/5P3/9/9/9/9/9/9/9/4K4 w - - 0 1", eval_knights, -38},
        {"leg behind held by an enemy rook", "3k1N3/5r3/9/9/9/9/9/9/9/4K4 w - - 0 1", eval_knights, -108},
    });
}

// ---------------------------------------------------------------- whole

// Every term is exactly antisymmetric: the mirrored position gives the negated value.
TEST_F(EvalTerms, MirroredPositionNegatesEveryTerm) {
    const Term terms[] = {eval_king_threats, eval_rook_mobility, eval_knights,    eval_king_file, king_rank_screens,
                          eval_rook_pairs,   eval_palace_pawns,  palace_knights, king_exits};
    const char* names[] = {"eval_king_threats", "eval_rook_mobility", "eval_knights",
                           "eval_king_file",    "king_rank_screens",  "eval_rook_pairs",
                           "eval_palace_pawns", "palace_knights",     "king_exits"};
    auto mirror = std::make_unique<Board>();
    int failures = 0;
    random_play(20, 120, 7, [&](const Board& board) {
        const std::string m = mirror_fen(board_fen(board));
        board_from_fen(*mirror, m.c_str());
        for (int t = 0; t < 9 && failures < 5; ++t) {
            const int v = terms[t](board), w = terms[t](*mirror);
            if (v != -w) {
                ++failures;
                ADD_FAILURE() << names[t] << " gives " << v << " for " << board_fen(board) << " and " << w
                              << " for its mirror";
            }
        }
    });
}

// Positions that set-up accepts though no game reaches them: every term stays
// inside its tables (run under the sanitizers) and stays exactly antisymmetric, the
// evaluation is the sum of the terms, and a king outside its palace has no
// king-specific score.
TEST_F(EvalTerms, OddPositionsStayInsideTheTables) {
    const char* fens[] = {
        "4k4/9/9/9/9/4K4/9/9/9/9 w - - 0 1",                         // White king across the river
        "K8/9/9/9/9/9/9/9/9/8k b - - 0 1",                           // kings in the corners
        "4k4/4K4/9/9/9/9/9/9/9/9 b - - 0 1",                         // White king in Black's palace
        "4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1",                         // kings facing
        "rrrk5/nnn6/ccc6/aaaa5/bb7/9/BB7/AAAA5/CCCNNN3/RRRK5 w - - 0 1",  // extra pieces, 16 a side
        "3k5/9/9/9/9/9/9/PPPPP4/9/4K4 w - - 0 1",                    // five pawns behind their start rank
        "3k1PPPP/4P4/9/9/9/9/9/9/ppppp4/4K4 w - - 0 1",              // pawns on the back ranks
        "N7N/9/9/9/9/9/9/9/9/n2K1k2n w - - 0 1",                     // knights in the corners, kings facing
        "RNBAKABNR/9/9/9/9/9/9/9/9/rnbakabnr w - - 0 1",             // the armies exchanged
        "2cak4/9/4c4/9/9/9/9/9/9/3K2c1c w - - 0 1",                  // cannons on kings' lines
        "4k4/4a4/4aa3/9/9/9/9/3AA4/3AA4/3AKA3 w - - 0 1",            // six advisors
    };
    const Term terms[] = {eval_king_threats, eval_rook_mobility, eval_knights,    eval_king_file, king_rank_screens,
                          eval_rook_pairs,   eval_palace_pawns,  palace_knights, king_exits};
    auto mirror = std::make_unique<Board>();
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        const Board& board = set(fen);
        const std::string m = mirror_fen(fen);
        board_from_fen(*mirror, m.c_str());
        // A third piece of a kind gets no slot, and which of three is the third depends on
        // the order of set-up, not on the position: the terms that look pieces up by slot
        // need not be antisymmetric then.
        bool extra = false;
        for (int p = 0; p < PIECE_INDEX_COUNT; ++p) extra |= p < W_KING && p > B_PAWN && board.piece_count[p] > 2;
        int sum = material_table[material_index(board)].value + board_pst_sum(board);
        for (int t = 0; t < 9; ++t) {
            const int v = terms[t](board);
            if (!extra) {
                EXPECT_EQ(terms[t](*mirror), -v) << "term " << t << ", mirror " << m;
            }
            sum += v;
        }
        // Unless a recogniser scores the ending, the evaluation is that sum for the side to move.
        EvalInfo info;
        const int score = evaluate(board, info);
        if (material_table[material_index(board)].recogniser == 0) {
            EXPECT_EQ(score, board.side == WHITE ? sum : -sum);
        }
    }
    // White king outside its palace, Black's cannons and rooks aimed at it: no king term.
    const Board& away = set("3k5/9/9/9/2c1K1c2/r7r/9/9/9/9 w - - 0 1");
    for (Term t : {eval_king_file, king_rank_screens, eval_palace_pawns, palace_knights, king_exits})
        EXPECT_EQ(t(away), 0);
    EXPECT_EQ(eval_king_threats(away), 0);
}

}  // namespace
