/*
 * Searches on from the end of the main search until the position is quiet, so that no score is
 * taken in the middle of an exchange. Out of check the static score is a floor that captures, and
 * at first quiet checks, try to raise; in check there is no floor and the evasions are searched.
 * Each call passes the window on negated and swapped.
 */
#include <cstdint>

#include "search/repetition.h"
#include "search/see.h"
#include "search/tree.h"

int search_quiesce(SearchThread& th, int alpha, int beta, int depth, int height, Move* pv) {
    Board& b = th.board;
    const SearchParams& sp = search_params;
    count_node(th, height, pv);
    if (position_repeats(b)) return repetition_score(b, height);

    AttackInfo attack;
    const bool in_check = find_checkers(attack, b);
    // Makes up for the 64 taken off below, so a node in check costs no depth: from depth 0 its
    // children get 0 instead of -64.
    const int check_depth = in_check ? depth + 64 : depth;
    if (height >= MAX_HEIGHT) return static_eval_lazy(th, height, alpha, beta);

    const int entry_alpha = alpha;
    int best;
    int delta_base;
    if (!in_check) {
        const int v = static_eval_lazy(th, height, alpha, beta);
        best = v;
        if (v > alpha) {
            alpha = v;
            if (v >= beta) return v;
        }
        delta_base = sp.delta_pruning ? v + sp.delta_margin : MATE_VALUE;
    } else {
        best = NO_SCORE;
        delta_base = MATE_VALUE;
    }
    // Delta pruning only helps null-window nodes out of check.
    const bool delta_node = sp.delta_pruning && beta == entry_alpha + 1 && !in_check;

    MovePicker picker;
    picker_init_quiesce(picker, b, attack, check_depth >= 64 * sp.qs_check_floor);
    Move child_pv[PV_SIZE];
    UndoInfo undo;
    while (const Move m = picker_next_quiesce(picker)) {
        prefetch_score(th, board_key_after(b, m));  // quiescence nodes never probe the table
        const bool gives_check = record_move(b, m);
        // Read before search_play, which puts the moving piece on this square.
        const int victim = b.squares[move_to_square(m)];
        if (delta_node && !gives_check && (victim & ROOK) == 0) {
            const int value = static_cast<std::int16_t>(delta_base + see_value[victim]);
            if (value <= alpha) {
                // The estimate for the skipped move still counts towards the returned score, with
                // an empty variation.
                if (value > best) {
                    best = value;
                    pv[0] = 0;
                }
                continue;
            }
        }
        search_play(th, height, m, undo);
        const int s = -search_quiesce(th, -beta, -alpha, check_depth - 64, height + 1, child_pv);
        unplay_move(b, m, undo);
        if (s > best) {
            best = s;
            pv_cat(pv, m, child_pv);
            if (s > alpha) {
                alpha = s;
                if (s >= beta) return s;
            }
        }
    }
    // NO_SCORE remains only in check with no legal evasion, which is mate: -29995 at height 5.
    return best == NO_SCORE ? height - MATE_VALUE : best;
}
