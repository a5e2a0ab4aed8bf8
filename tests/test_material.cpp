#include <gtest/gtest.h>

#include <memory>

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

TEST_F(Material, Examples) {
    const ValueCase cases[] = {
        {"full material", {2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 5}, 0, 0},
        {"bare kings", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1},
        {"rook against two advisors and two bishops", {1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0}, -165, 5},
        {"two advisors and two bishops against a rook", {0, 0, 0, 2, 2, 0, 1, 0, 0, 0, 0, 0}, 165, 5},
        {"knight and cannon against two knights", {0, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 39, 0},
        {"two knights against knight and cannon", {0, 2, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}, -40, 0},
        {"four pawns against nothing", {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}, 210, 0},
        {"one advisor fewer", {2, 2, 2, 2, 2, 5, 2, 2, 2, 1, 2, 5}, 5, 0},
        // Equal units, rooks on one side only: +39 for White, -40 for Black, plus defenders.
        {"rook against knight and cannon", {1, 0, 0, 2, 2, 0, 0, 1, 1, 1, 1, 0}, 64, 0},
        {"knight and cannon against rook", {0, 1, 1, 1, 1, 0, 1, 0, 0, 2, 2, 0}, -65, 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entry_of(c.s).value, c.value);
        EXPECT_EQ(entry_of(c.s).recogniser, c.recogniser);
    }
}

TEST_F(Material, RecogniserCountAndTwins) {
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
    EXPECT_EQ(marked, 3669);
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
    const SwitchCase cases[] = {
        {"attack balance", &EngineParams::eval_attack_balance, {0, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 0},
        {"attack balance keeps the pawn row", &EngineParams::eval_attack_balance, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0},
         140},
        {"pawn majority", &EngineParams::eval_pawn_majority, {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}, 120},
        {"defenders", &EngineParams::eval_defenders, {2, 2, 2, 2, 2, 5, 2, 2, 2, 1, 2, 5}, 0},
        {"endgame pawns", &EngineParams::eval_endgame_pawns, {0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}, 90},
        {"recognisers", &EngineParams::eval_recognisers, {1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0}, 0},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.what);
        engine_params.*c.field = 0;
        material_build();
        EXPECT_EQ(entry_of(c.s).value, c.value);
        engine_params_init();
    }
    material_build();
    EXPECT_EQ(entry_of({1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0}).recogniser, 5);
}

}  // namespace
