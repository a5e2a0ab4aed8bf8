// Play below full strength for human opponents ("Skill Level"): a shallower search,
// and a choice among the best lines with a random error that grows as the level
// drops. The move played is always one the search scored as one of its best lines.
#pragma once

#include <random>

#include "search/multipv.h"

constexpr int SKILL_MAX = 20;  // full strength: the search as it is, no choice
constexpr int SKILL_LINES = 4;  // lines searched to choose from below full strength

// The deepest iteration of a level below SKILL_MAX.
constexpr int skill_depth(int level) { return level + 1; }
// The largest error added to a line's score, in the engine's units (a pawn is 30):
// 160 at level 0, 40 at level 10, 10 at level 15. Squared, so that the levels near
// the top stay apart as well.
constexpr int skill_error(int level) { return (SKILL_MAX - level) * (SKILL_MAX - level) * 2 / 5; }

// Index of the line whose score plus a random share of the level's error is largest.
int skill_pick(const RootLine* lines, int count, int level, std::mt19937& random);
// After thread 0's search at a level below SKILL_MAX: its result becomes the line
// picked from its last finished iteration.
void skill_apply(int level);
