// Judging a repeated position: perpetual check, chasing, or a plain draw.
#pragma once

#include "board/board.h"

// Rule scores, from the side to move's view, not evaluations: the side checked
// forever wins PERPETUAL_CHECK_VALUE less the height (sooner is better), the side
// whose piece is chased forever wins CHASE_VALUE.
constexpr int PERPETUAL_CHECK_VALUE = 29700;
constexpr int CHASE_VALUE = 5000;

// Score from the side to move's view, for a position that position_repeats has found.
int repetition_score(const Board& b, int height);
