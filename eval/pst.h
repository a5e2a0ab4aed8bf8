// Piece values and the piece-square tables that carry them.
#pragma once

#include <array>
#include <cstdint>

#include "board/board.h"

// By type index: pawn, elephant, advisor, knight, cannon, rook, king.
constexpr std::array<int, 7> piece_value = {30, 70, 70, 200, 200, 500, 10000};

// Per piece index and Square90: value of the piece there, White minus Black.
// Rebuilt by pst_reset/pst_adjust between searches only; read-only while threads search.
extern std::array<std::array<std::int16_t, 256>, PIECE_INDEX_COUNT> pst;

void pst_reset();
void pst_adjust(const Board& b);
