#include <gtest/gtest.h>

#include <memory>

#include "board/board.h"
#include "eval/params.h"
#include "search/see.h"
#include "shell/notation.h"

namespace {

class See : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine_params_init();
        see_values_init();
    }
};

struct SeeCase {
    const char* what;
    const char* fen;
    const char* move;
    int value;
};

TEST_F(See, ValueTable) {
    EXPECT_EQ(see_value[0], 0);
    EXPECT_EQ(see_value[PAWN | WHITE_BIT], 30);
    EXPECT_EQ(see_value[PAWN | BLACK_BIT], 30);
    EXPECT_EQ(see_value[BISHOP | BLACK_BIT], 70);
    EXPECT_EQ(see_value[ADVISOR | WHITE_BIT], 70);
    EXPECT_EQ(see_value[KNIGHT | WHITE_BIT], 200);
    EXPECT_EQ(see_value[CANNON | BLACK_BIT], 200);
    EXPECT_EQ(see_value[ROOK | WHITE_BIT], 500);
    EXPECT_EQ(see_value[KING | BLACK_BIT], 10000);
    EXPECT_EQ(see_value[PAWN], -1);
    EXPECT_EQ(see_value[3], -1);
    EXPECT_EQ(see_value[511], -1);
}

TEST_F(See, Exchanges) {
    const SeeCase cases[] = {
        {"rook takes an undefended cannon", "3k5/9/9/9/c8/9/9/9/9/R3K4 w - - 0 1", "a0a5", 200},
        {"rook takes a cannon defended by a pawn", "3k5/9/9/p8/c8/9/9/9/9/R3K4 w - - 0 1", "a0a5", -300},
        {"knight takes an undefended crossed pawn", "3k5/9/9/9/9/9/2p6/9/1N7/4K4 w - - 0 1", "b1c3", 70},
        {"second rook behind joins after the recapture", "r2k5/9/9/9/n8/9/9/9/R8/R3K4 w - - 0 1", "a1a5", 200},
        {"a rook behind a capturing cannon stays out", "r2k5/9/9/n8/9/P8/9/C8/9/R3K4 w - - 0 1", "a2a6", 0},
        {"a cannon behind a capturing cannon joins", "r2k5/9/9/n8/9/P8/9/C8/9/C3K4 w - - 0 1", "a2a6", 200},
        {"an advisor's recapture frees a knight's leg", "5k3/4aN3/3c5/9/2N6/9/9/9/9/4K4 w - - 0 1", "c5d7",
         70},
        {"quiet move onto a pawn's point", "3k5/9/9/9/p8/9/9/9/9/R3K4 w - - 0 1", "a0a4", -500},
        {"king takes a defended piece", "3kr4/9/9/9/9/9/9/4n4/4K4/9 w - - 0 1", "e1e2", 200 - 10000},
        {"king takes an undefended piece", "3k5/9/9/9/9/9/9/4n4/4K4/9 w - - 0 1", "e1e2", 200},
        // The king is the cannon's screen: once it stands on the target, the cannon has none.
        {"a cannon screened by the capturing king stays out", "3k5/9/9/9/9/9/9/9/c3Kn3/9 w - - 0 1", "e1f1",
         200},
        // A rook behind the king on its line reaches the target once the king has left.
        {"a rook behind the capturing king joins", "3k5/9/9/9/9/9/9/9/r3Kn3/9 w - - 0 1", "e1f1", 200 - 10000},
        // The rook is the cannon's screen: once it stands on the target, the cannon has none.
        {"a cannon screened by the capturing rook stays out", "r2k5/9/9/9/n8/9/9/R8/9/C3K4 w - - 0 1", "a2a5",
         -300},
        {"quiet move onto a rook's line", "3k5/9/9/9/9/8r/9/9/9/R3K4 w - - 0 1", "a0a4", -500},
        {"quiet move onto a cannon's line", "3k5/9/9/9/9/4P3c/9/9/9/R3K4 w - - 0 1", "a0a4", -500},
        {"quiet move to a safe point", "3k5/9/9/9/9/9/9/9/9/R3K4 w - - 0 1", "a0a4", 0},
        {"black captures too", "4k4/9/9/9/4r4/4N4/4P4/9/9/3K5 b - - 0 1", "e5e4", 200 - 500},
    };
    auto b = std::make_unique<Board>();
    for (const SeeCase& c : cases) {
        SCOPED_TRACE(c.what);
        board_from_fen(*b, c.fen);
        EXPECT_EQ(see_move(move_parse(c.move), *b), c.value);
    }
}

TEST_F(See, AddAttackersOrdersByCode) {
    // White cannon (over the pawn), knight and pawn all reach e5; the list keeps the
    // largest code first so that the pawn is taken first.
    auto b = std::make_unique<Board>();
    board_from_fen(*b, "3k5/9/9/9/4p4/4P4/3N5/9/4C4/4K4 w - - 0 1");
    AttackerList list{};
    see_add_attackers(list, *b, square_of(4, 5), WHITE);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.squares[0], square_of(4, 1));  // cannon over the pawn on e4
    EXPECT_EQ(list.squares[1], square_of(3, 3));  // knight
    EXPECT_EQ(list.squares[2], square_of(4, 4));  // pawn
}

}  // namespace
