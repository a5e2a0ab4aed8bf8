// Counting the leaves of the legal move tree: the check of the move generator.
#pragma once

#include <cstdint>

#include "board/board.h"

std::uint64_t perft(Board& b, int depth);
// Perft of each legal root move: each(move, its count) in the generator's order;
// returns the total (depth 0: 1, with no call).
std::uint64_t perft_divide(Board& b, int depth, void (*each)(Move m, std::uint64_t count));
