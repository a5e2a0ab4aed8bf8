// Counting the leaves of the legal move tree: the check of the move generator.
#pragma once

#include <cstdint>

#include "board/board.h"

std::uint64_t perft(Board& b, int depth);
