// The UCCI command interpreter: one input line in, its action and replies out.
#pragma once

#include <cstdint>

#include "board/board.h"

// Handles at most one waiting command line; returns at once when none waits.
// The search's periodic check calls it too, unless its own stop is under way.
void ucci_step();
// Handles one command line (cut in place where a handler needs to).
void ucci_execute(char* line);

// Sets b from a position text: "fen " and its FEN (or the start position),
// then the moves after "moves ". The list stops at the first text that is
// not a legal move of the position reached; every move before it is played.
void position_apply(Board& b, char* text);

// What one search thread reports at the end of a search.
struct ThreadReport {
    std::uint64_t nodes;
    double nps;
    double elapsed;  // seconds
    Move best_move;
    int best_score;
    int best_depth;  // the iteration that produced the best move
    const Move* best_pv;  // 0-terminated
};

// Writes "info hashfull" and the bestmove line of the thread whose result
// comes from the deepest iteration (then the higher score, then the lower index).
void report_result(const ThreadReport* threads, int count);
