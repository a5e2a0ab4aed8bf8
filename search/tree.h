// The search tree below the driver: root, full-width, verification and quiescence nodes.
#pragma once

#include "search/search.h"
#include "search/tt.h"

int search_root(RootInfo& root, SearchThread& th, int depth, bool full_window);
int search_full(SearchThread& th, int alpha, int beta, int depth, int height, Move* pv, int node_type);
int search_verify(SearchThread& th, int alpha, int beta, int depth, int height, Move* pv, Move hash_move,
                  Move& best_move);
int search_quiesce(SearchThread& th, int alpha, int beta, int depth, int height, Move* pv);
// Puts the root moves in their first order: table move, good captures, quiet moves, bad captures.
void root_moves_first_order(MoveList& root_moves, SearchThread& th);

// The static score of the thread's board at this height, by the evaluation of the
// running search: the network's (no cache, no lazy shortcut: its accumulators are
// brought up to date from the parent's) or the hand-made one.
inline int static_eval(SearchThread& th, int height, EvalInfo& info) {
    if (search_network == nullptr) return evaluate(th.board, info);
    info.threat[0] = 0;
    info.threat[1] = 0;
    info.score = units_of_centipawns(nnue_stack_evaluate(th.nnue, height, th.board));
    return info.score;
}
inline int static_eval_lazy(SearchThread& th, int height, int alpha, int beta) {
    if (search_network == nullptr) return evaluate_lazy(th.board, alpha, beta);
    return units_of_centipawns(nnue_stack_evaluate(th.nnue, height, th.board));
}
// Starts loading the slot of this key's score in the running evaluation's cache.
inline void prefetch_score(const SearchThread& th, std::uint64_t key) {
    if (search_network == nullptr)
        eval_cache_prefetch(key);
    else
        nnue_stack_prefetch(th.nnue, key);
}
// Plays m on the thread's board from this height, telling the network's accumulators.
inline void search_play(SearchThread& th, int height, Move m, UndoInfo& undo) {
    if (search_network != nullptr) nnue_stack_move(th.nnue, height, th.board, m);
    play_move(th.board, m, undo);
}

// Bookkeeping shared by every node below the root: counts the node and runs the periodic check.
inline void count_node(SearchThread& th, int height, Move* pv) {
    ThreadControl& c = thread_controls[th.index];
    th.nodes++;
    pv[0] = 0;
    if (th.seldepth < height) th.seldepth = height;
    if (--c.node_countdown <= 0) {
        c.node_countdown += c.check_interval;
        search_check(th);
    }
}

// The side to move's checkers, when the last move was marked as a check.
inline bool find_checkers(AttackInfo& info, const Board& b) {
    if (board_move_at(b, b.history_size - 1) & MOVE_CHECK_BIT) {
        collect_checkers(info, b);
        return info.checker_count > 0;
    }
    info.checker_types = 0;
    info.checker_count = 0;
    info.checker_squares[0] = 0;
    info.checker_steps[0] = 0;
    return false;
}

// Records the move about to be played, with its check mark; returns whether it checks.
inline bool record_move(Board& b, Move m) {
    const bool gives_check = move_gives_check(m, b);
    board_set_move_at(b, b.history_size, m | (gives_check ? MOVE_CHECK_BIT : 0));
    return gives_check;
}

// Starts loading the entries the position of this key probes first: its table bucket and
// the slot of its score in the running evaluation's cache, which are far apart in
// memory and rarely in cache.
inline void prefetch_key(const SearchThread& th, std::uint64_t key) {
    tt_prefetch(key);
    prefetch_score(th, key);
}
// The same for the position after m.
inline void prefetch_child(const SearchThread& th, const Board& b, Move m) { prefetch_key(th, board_key_after(b, m)); }
