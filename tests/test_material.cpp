#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "eval/material.h"
#include "eval/params.h"

namespace {

class Material : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine_params_init();
        material_build();
    }
};

// Counts R N C A B P for White, then for Black.
struct Signature {
    int wr, wn, wc, wa, wb, wp, br, bn, bc, ba, bb, bp;
};

int index_of(const Signature& s) {
    return material_index_of(s.wr, s.wn, s.wc, s.wa, s.wb, s.wp, s.br, s.bn, s.bc, s.ba, s.bb, s.bp);
}

const MaterialEntry& entry_of(const Signature& s) { return material_table[index_of(s)]; }

TEST_F(Material, IndexWeights) {
    EXPECT_EQ(material_index_of(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 708588);
    EXPECT_EQ(material_index_of(0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0), 8748);
    EXPECT_EQ(material_index_of(0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0), 1458);
    EXPECT_EQ(material_index_of(0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0), 486);
    EXPECT_EQ(material_index_of(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0), 6);
    EXPECT_EQ(material_index_of(2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 5), MATERIAL_TABLE_SIZE - 1);
}

TEST_F(Material, BoardIndexCapsExtraPieces) {
    auto b = std::make_unique<Board>();
    b->piece_count.fill(0);
    b->piece_count[W_KING] = b->piece_count[B_KING] = 1;
    b->piece_count[W_ROOK] = 2;
    b->piece_count[B_CANNON] = 2;
    b->piece_count[B_PAWN] = 4;
    const int two = material_index(*b);
    EXPECT_EQ(two, material_index_of(2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 4));
    b->piece_count[W_ROOK] = 3;
    b->piece_count[B_CANNON] = 4;
    EXPECT_EQ(material_index(*b), two);
}

struct ValueCase {
    const char* what;
    Signature s;
    int value;
    int recogniser;
};

// The values from the material rules, with the counts of each case:
//   units 2R + N + C; attack 500R + 200N + 200C; material attack + 70A + 70B + 30P.
//   Equal units: +39 for White (-40 for Black) when only it has rooks, or, with rooks on
//   neither or both sides, only it has a knight-and-cannon pair. Unequal: the stronger
//   side gets 10, 10, 40, 70 for 0..3 units of the weaker.
//   Pawn majority, from the row of the weaker side's units when below 4: row 0 gives
//   0, 30, 60, 90, 90, 90 by the surplus.
//   Defenders: each advisor and bishop is worth 0, 0, 10, 20, 20, 20, 10, 0, 0 by the
//   smaller side's units, each advisor 5 more.
//   Endgame pawns, against attack of at most 1000: each pawn (5 - pawns) * 5 plus
//   (1000 - enemy attack) / 40.
//   A drawish recogniser row takes back three quarters of the value plus the material
//   edge: value - 3 * (value + material edge) / 4.
TEST_F(Material, Examples) {
    // Rook against two advisors and two bishops: 10 for the surplus over 0 units, 5 for
    // each of Black's advisors; a drawish row, the rook's material edge 500 - 4 * 70.
    const int rook_vs_defenders = 10 - 2 * 5;
    const int rook_vs_defenders_shrunk = rook_vs_defenders - 3 * (rook_vs_defenders + 500 - 4 * 70) / 4;
    const ValueCase cases[] = {
        // Equal sides: every rule gives both the same.
        {"full material", {2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 5}, 0, 0},
        {"bare kings", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1},
        {"rook against two advisors and two bishops", {1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0}, rook_vs_defenders_shrunk,
         5},
        {"two advisors and two bishops against a rook", {0, 0, 0, 2, 2, 0, 1, 0, 0, 0, 0, 0}, -rook_vs_defenders_shrunk,
         5},
        // Two units each, the pair on one side only, nothing else.
        {"knight and cannon against two knights", {0, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 39, 0},
        {"two knights against knight and cannon", {0, 2, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}, -40, 0},
        // No units: the majority of 4 in row 0, and four endgame pawns against no attack.
        {"four pawns against nothing", {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}, 90 + 4 * ((5 - 4) * 5 + 1000 / 40), 0},
        // Eight units each: defenders worth 0, the advisors' 5 each remain.
        {"one advisor fewer", {2, 2, 2, 2, 2, 5, 2, 2, 2, 1, 2, 5}, 5, 0},
        // Equal units, rooks on one side only; defenders worth 10 at 2 units, advisors 5 more.
        {"rook against knight and cannon", {1, 0, 0, 2, 2, 0, 0, 1, 1, 1, 1, 0}, 39 + (4 * 10 + 2 * 5) - (2 * 10 + 5), 0},
        {"knight and cannon against rook", {0, 1, 1, 1, 1, 0, 1, 0, 0, 2, 2, 0}, -40 + (2 * 10 + 5) - (4 * 10 + 2 * 5), 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entry_of(c.s).value, c.value);
        EXPECT_EQ(entry_of(c.s).recogniser, c.recogniser);
    }
}

TEST_F(Material, RecogniserTwins) {
    int marked = 0;
    int w = 0;
    for (int wi = 0; wi < MATERIAL_SIDE_COUNT; ++wi) {
        for (int bi = 0; bi < MATERIAL_SIDE_COUNT; ++bi, ++w) {
            const MaterialEntry& e = material_table[w];
            const MaterialEntry& t = material_table[bi * MATERIAL_SIDE_COUNT + wi];
            if (e.recogniser != 0) ++marked;
            // A signature and its colour-swapped twin are always recognised together.
            ASSERT_EQ(e.recogniser, t.recogniser) << "index " << w;
            if (e.recogniser != 0 && recogniser_rows[e.recogniser].kind == 1) {
                ASSERT_EQ(e.value, -t.value) << "index " << w;
            }
        }
    }
    EXPECT_GT(marked, 0);
}

// Which row owns each signature, worked out here from the rows' ranges: a row names
// every combination of counts inside its ranges, with its first side as White and as
// Black, and the first row to name a signature owns it. Row 0 names the bare kings but
// owns nothing: it has no function of its own.
TEST_F(Material, RecognisersMarkExactlyTheSignaturesOfTheirRows) {
    std::vector<std::uint16_t> owner(MATERIAL_TABLE_SIZE, 0);
    int named = 0;
    for (int id = 1; id < RECOGNISER_COUNT; ++id) {
        const RecogniserRow& row = recogniser_rows[id];
        // Fields R N C P A B of the first side, then of the second.
        std::array<int, 12> n{};
        std::function<void(int)> each = [&](int field) {
            if (field == 12) {
                const int first_white = material_index_of(n[0], n[1], n[2], n[4], n[5], n[3], n[6], n[7], n[8], n[10],
                                                          n[11], n[9]);
                const int first_black = material_index_of(n[6], n[7], n[8], n[10], n[11], n[9], n[0], n[1], n[2], n[4],
                                                          n[5], n[3]);
                for (int i : {first_white, first_black}) {
                    if (owner[i] == 0) {
                        owner[i] = static_cast<std::uint16_t>(id);
                        ++named;
                    }
                }
                return;
            }
            for (n[field] = row.low[field]; n[field] <= row.high[field]; ++n[field]) each(field + 1);
        };
        each(0);
    }
    int wrong = 0;
    for (int i = 0; i < MATERIAL_TABLE_SIZE && wrong < 5; ++i) {
        if (material_table[i].recogniser == owner[i]) continue;
        ++wrong;
        ADD_FAILURE() << "index " << i << ": recogniser " << material_table[i].recogniser << ", its rows give "
                      << owner[i];
    }
    // The rows name thousands of signatures (one row alone, row 1, names 81 twice over).
    EXPECT_GT(named, 1000);
}

TEST_F(Material, RowsParsed) {
    const RecogniserRow& r27 = recogniser_rows[27];  // 0 1 0 1 2 2 / 0 0 0 3-4 2 2
    EXPECT_EQ(r27.kind, 1);
    EXPECT_EQ(r27.low[9], 3);
    EXPECT_EQ(r27.high[9], 4);
    EXPECT_EQ(r27.low[1], 1);
    EXPECT_EQ(r27.high[1], 1);
    EXPECT_EQ(recogniser_rows[0].kind, 0);
    EXPECT_EQ(recogniser_rows[3].kind, 2);
    EXPECT_EQ(recogniser_rows[170].low[10], 2);
    EXPECT_EQ(recogniser_rows[170].high[11], 2);
    // Marked-only rows keep the base value: a pawn against a lone advisor.
    const Signature row2 = {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(entry_of(row2).recogniser, 2);
}

// Each switch leaves out its own step and nothing else.
TEST_F(Material, Switches) {
    struct SwitchCase {
        const char* what;
        int EngineParams::*field;
        Signature s;
        int value;
    };
    // Each value is the Examples value less its own step (see the rules above Examples).
    const SwitchCase cases[] = {
        // Knight and cannon against two knights: the pair bonus was all.
        {"attack balance", &EngineParams::eval_attack_balance, {0, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 0},
        // Two rooks and two pawns against nothing: without the surplus of 10 over 0 units,
        // the majority of 2 in row 0 (60) and two endgame pawns against no attack (White's
        // 1000 is no more than the limit, but Black has no pawns).
        {"attack balance keeps the pawn row", &EngineParams::eval_attack_balance, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0},
         60 + 2 * ((5 - 2) * 5 + 1000 / 40)},
        {"pawn majority", &EngineParams::eval_pawn_majority, {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0},
         4 * ((5 - 4) * 5 + 1000 / 40)},
        // Rook against knight and cannon, defenders on both sides: the rook's +39 alone.
        {"defenders", &EngineParams::eval_defenders, {1, 0, 0, 2, 2, 0, 0, 1, 1, 1, 1, 0}, 39},
        {"endgame pawns", &EngineParams::eval_endgame_pawns, {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}, 90},
        // Rook and two advisors against two advisors and two bishops, unshrunk: the
        // surplus of 10 over 0 units; the advisors' 5 each cancel.
        {"recognisers", &EngineParams::eval_recognisers, {1, 0, 0, 2, 0, 0, 0, 0, 0, 2, 2, 0}, 10},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.what);
        engine_params.*c.field = 0;
        material_build();
        EXPECT_EQ(entry_of(c.s).value, c.value);
        engine_params_init();
    }
    material_build();
    // Each row names a value its switch changes.
    for (const SwitchCase& c : cases) EXPECT_NE(entry_of(c.s).value, c.value) << c.what;
    EXPECT_EQ(entry_of({1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0}).recogniser, 5);
    EXPECT_EQ(entry_of({1, 0, 0, 2, 0, 0, 0, 0, 0, 2, 2, 0}).recogniser, 5);
}

}  // namespace
