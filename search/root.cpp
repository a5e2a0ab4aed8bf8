#include <algorithm>

#include "search/multipv.h"
#include "search/tree.h"
#include "search/tt.h"

void root_moves_first_order(MoveList& root_moves, SearchThread& th) {
    move_list_score_by_code(root_moves);
    move_list_sort(root_moves);
    Move hash_move = 0;
    int depth = 0, bound = 0, value = 0;
    if (!tt_probe(th.board.key, hash_move, depth, bound, value)) hash_move = 0;
    score_moves(root_moves, th.board, 0, hash_move, th.tables);
    move_list_sort(root_moves);
}

int search_root(RootInfo& root, SearchThread& th, int depth, bool full_window) {
    Board& b = th.board;
    ThreadControl& control = thread_controls[th.index];
    ThreadResult& result = thread_results[th.index];
    th.nodes++;
    control.node_countdown--;

    EvalSlot& slot = th.eval_stack[0];
    if (search_network != nullptr) nnue_stack_start(th.nnue, *search_network, b);
    static_eval(th, 0, slot.info);
    slot.evaluated = true;

    MoveList& moves = root.root_moves;
    if (moves.count == 0) return NO_SCORE;

    for (int i = 0; i < moves.count; ++i) moves.scores[i] = NO_SCORE;
    int alpha = -MATE_VALUE;
    int best = NO_SCORE;
    const bool single_evasion = moves.count == 1 && board_in_check(b);
    // Thread 0 may keep several lines; then a move is measured against the K-th best
    // score so far instead of the best, and the first window is full until K are known.
    const int lines = th.index == 0 ? search_lines_searched() : 1;
    if (lines > 1) lines_begin_iteration();
    Move child_pv[PV_SIZE];
    UndoInfo undo;

    // Helper threads take the moves after the first in a rotated order, each from its own
    // offset: all threads share one root order, so without this every helper would search
    // the same moves as thread 0 at the same time. Spread over the list, they fill the shared
    // table with the subtrees thread 0 comes to next. Thread 0 keeps the list order.
    const int rotation = th.index * (moves.count - 1) / std::max(search_thread_count, 1);
    for (int k = 0; k < moves.count; ++k) {
        const int j = k == 0 ? 0 : 1 + (k - 1 + rotation) % (moves.count - 1);
        const Move m = moves.moves[j];
        root.root_depth = depth / 64;
        root.root_move = m;
        root.root_index = j;
        root.root_count = moves.count;
        report_currmove(th.index);

        const bool gives_check = record_move(b, m);
        int new_depth = single_evasion ? depth - 16 : depth - 64;
        if (move_to_square(m) == b.last_capture_square) new_depth += 48;
        if (gives_check) new_depth += 64;
        new_depth = std::min(new_depth, depth);

        search_play(th, 0, m, undo);
        th.eval_stack[1].evaluated = false;
        const int floor = lines > 1 && !full_window ? lines_floor() : alpha;
        int score;
        if (full_window || best == NO_SCORE || (lines > 1 && floor == -MATE_VALUE)) {
            score = -search_full(th, -MATE_VALUE, -floor, new_depth, 1, child_pv, 0);
        } else {
            score = -search_full(th, -floor - 1, -floor, new_depth, 1, child_pv, 1);
            if (score > floor) {
                root.best_changed = true;
                root.easy_move = false;
                root.stop_pending = false;
                report_currmove(th.index);
                score = -search_full(th, -MATE_VALUE, -floor, new_depth, 1, child_pv, 0);
            }
        }
        unplay_move(b, m, undo);

        moves.scores[j] = static_cast<std::int16_t>(score <= floor ? -MATE_VALUE : score);
        if (lines > 1 && score > floor) lines_record(m, score, child_pv);
        if (score > best) {
            if (best == NO_SCORE || score > floor) {
                result.best_move = m;
                result.best_score = score;
                result.best_depth = depth / 64;
                pv_cat(result.best_pv.data(), m, child_pv);
                report_best_line(th.index);
            }
            if (score > alpha && !full_window) alpha = score;
            best = score;
        }
    }

    move_list_sort(moves);
    if (best > -MATE_VALUE && best < MATE_VALUE) tt_store_pv(result.best_pv.data(), b);
    return best;
}
