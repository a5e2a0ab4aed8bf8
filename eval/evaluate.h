// The evaluation's entry points and its cache.
#pragma once

#include "board/board.h"

struct EvalInfo {
    int threat[2];  // per colour, for the search's threat test; always 0 here
    int score;
};

// Readies the evaluation for b, a board just set up (from a FEN) or about to be
// searched: adapts the piece-square values (board_square_values) to its material
// and sums them into b.pst_score. The values then suit b and the boards its moves
// lead to, until the next call. It writes the one table of the process: between
// searches, from one thread.
void eval_prepare(Board& b);
int evaluate(const Board& b, EvalInfo& info);
// Starts loading the cache entry of key, so that an evaluation soon after finds it in cache.
void eval_cache_prefetch(std::uint64_t key);
int evaluate_lazy(const Board& b, int alpha, int beta);
void eval_cache_release();

// The evaluation's settings: the cache switch and its size in the unit of
// "Eval Cache Size", and the lazy-evaluation switch and margin.
void eval_cache_configure(bool enabled, int size);
int eval_cache_entry_count();  // 0 while the cache is off
void eval_lazy_configure(bool enabled, int margin);

// The recogniser functions: the full sum, and the scaled-down material-and-placement
// score of a drawish ending.
struct MaterialEntry;
int eval_full(const MaterialEntry& entry, const Board& b);
int eval_drawish(const MaterialEntry& entry, const Board& b);
// Builds every evaluation table and the material table; a second call does nothing.
void eval_tables_init();
void material_release();
