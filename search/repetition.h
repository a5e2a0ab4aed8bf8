// Judging a repeated position: perpetual check, chasing, or a plain draw.
#pragma once

#include "board/board.h"

// Score from the side to move's view, for a position that position_repeats has found.
int repetition_score(const Board& b, int height);
