// Several best root lines of thread 0, for "MultiPV" and "Skill Level": within an
// iteration, a root move that beats the K-th best score found so far is searched
// again with a full window, so the K best moves end the iteration with exact scores
// at the same depth.
#pragma once

#include <array>

#include "board/moves.h"
#include "search/params.h"

constexpr int MAX_LINES = 128;  // the largest "MultiPV"

struct RootLine {
    Move move;
    int score;
    std::array<Move, PV_SIZE> pv;  // 0-terminated, starting with move
};

struct RootLines {
    int wanted;                         // K, 1..MAX_LINES
    int exact_count;                    // entries of `best`
    std::array<int, MAX_LINES> best;    // the best exact scores of this iteration, highest first
    int searched_count;
    std::array<RootLine, MAX_MOVES> searched;  // every root move with an exact score this iteration
    // The last finished iteration's lines, best first: what is reported and chosen from.
    int finished_depth;
    int finished_count;
    std::array<RootLine, MAX_LINES> finished;
};

extern RootLines root_lines;

// Before a search and before each iteration of thread 0.
void lines_clear(int wanted);
void lines_begin_iteration();
// The score a root move must beat to be one of the K best so far; -MATE_VALUE until
// K moves have exact scores.
int lines_floor();
// m scored `score` exactly, along m then child_pv.
void lines_record(Move m, int score, const Move* child_pv);
// The iteration of `depth` has ended with the root moves sorted best first.
void lines_finish_iteration(const MoveList& sorted, int depth);
