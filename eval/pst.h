// Piece values and the piece-square tables that carry them, written into the
// board's table of piece-square values.
#pragma once

#include <array>
#include <cstdint>

#include "board/board.h"

// By type index: pawn, elephant, advisor, knight, cannon, rook, king.
constexpr std::array<int, 7> piece_value = {30, 70, 70, 200, 200, 500, 10000};

// The piece-square values are the board's table, board_square_values (board/board.h),
// which the board sums into pst_score; these fill it. They write one table for the
// whole process: between searches only, from one thread (eval_prepare, in
// eval/evaluate.h, is the one call a board needs before it is evaluated).

// The values of the tables in eval/pst.cpp alone, the same for any material.
void pst_reset();
// The values of pst_reset, adapted to b's material. b's pst_score is left as it
// was: eval_prepare sums it again.
void pst_adjust(const Board& b);
