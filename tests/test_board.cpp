#include <gtest/gtest.h>

#include "board/moves.h"

TEST(Board, StartPositionSetsUp) {
    static Board b;
    board_from_fen(b, START_FEN);
    EXPECT_EQ(b.side, WHITE);
}
