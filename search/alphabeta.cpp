/*
 * Scores a position by recursive alpha-beta from the side to move's view, with depth counted in
 * 1/64 plies. A node first tries to return early through repetition, mate distance, the
 * transposition table or a null move, and only then searches its moves, less promising ones at
 * less depth or not at all. A node type of 0 marks a full-window node, and 1 and -1 alternate
 * between parent and child elsewhere. Parent and child share the thread's board and its evaluation
 * stack, so each move is undone and the child's slot invalidated before the next one.
 */
#include <algorithm>

#include "search/busy.h"
#include "search/repetition.h"
#include "search/tree.h"
#include "search/tt.h"

namespace {

// Moves a node may defer; beyond that it searches them in their turn.
constexpr int DEFERRED_MAX = 64;

// Pieces that make a null move safe to try: half the pawns, the knights, cannons and rooks.
int null_move_material(const Board& b) {
    const int s = b.side;
    // Halving in integers makes a lone pawn count 0, so a side with nothing more never tries a
    // null move.
    return b.piece_count[W_PAWN + s] / 2 + b.piece_count[W_KNIGHT + s] + b.piece_count[W_CANNON + s] +
           b.piece_count[W_ROOK + s];
}

// A score inside the window sets both bits: with entry_alpha 10 and beta 20, 15 is exact, 20 only
// a lower bound and 10 only an upper one. It needs the alpha from before the move loop, which
// raises alpha to the best score.
int bound_of(int score, int entry_alpha, int beta) {
    return (score > entry_alpha ? BOUND_LOWER : 0) | (score < beta ? BOUND_UPPER : 0);
}

}  // namespace

// Returns a score that may lie outside alpha and beta, and leaves the best line in pv. An abandon
// thrown by search_check unwinds without undoing moves, which is why search_iterate clones the
// root board before each iteration.
int search_full(SearchThread& th, int alpha, int beta, int depth, int height, Move* pv, int node_type) {
    Board& b = th.board;
    const SearchParams& sp = search_params;
    EvalSlot& slot = th.eval_stack[height];
    // A node about to drop into the quiescence search leaves the network's score to
    // it (the hand-made one is found again in its cache).
    if (!slot.evaluated && (depth >= 64 || search_network == nullptr)) {
        static_eval(th, height, slot.info);
        slot.evaluated = true;
    }
    // Less than one whole ply is left.
    if (depth < 64) return search_quiesce(th, alpha, beta, 0, height, pv);

    count_node(th, height, pv);
    // Must come before the table probe: a repetition depends on the path, which the key alone does
    // not tell.
    if (position_repeats(b)) return repetition_score(b, height);

    // Mate distance: nobody can do better than mating next move or worse than being mated now.
    int lower = height - (MATE_VALUE - 2);
    // A side that can still move is mated two plies on at the earliest, so its floor is height + 2
    // - MATE_VALUE. The mate test runs only when that floor beats alpha.
    if (lower > alpha) {
        if (board_is_mated(b)) lower = height - MATE_VALUE;
        if (lower > alpha) {
            alpha = lower;
            if (alpha >= beta) return lower;
        }
    }
    // A child mated at height + 1 returns height + 1 - MATE_VALUE; negated, that is the ceiling
    // here.
    const int upper = MATE_VALUE - 1 - height;
    if (upper < beta) {
        beta = upper;
        if (upper <= alpha) return upper;
    }

    Move hash_move = 0;
    {
        Move tt_move = 0;
        int tt_depth = 0, tt_bound = 0, tt_value = 0;
        if (tt_probe(b.key, tt_move, tt_depth, tt_bound, tt_value)) {
            // Kept even when the entry is too shallow to cut, because it still orders the moves.
            hash_move = tt_move;
            // Full-window nodes take no score from the table, since returning here would leave pv
            // without its line.
            if (node_type != 0) {
                int usable = tt_bound;
                // Depths are compared in whole plies: at depth 300 an entry of depth 4 is deep
                // enough.
                if (tt_depth < depth / 64) {
                    // Too shallow: only a mate bound still holds.
                    usable = tt_value < -MATE_THRESHOLD ? (tt_bound & BOUND_UPPER)
                             : tt_value > MATE_THRESHOLD ? (tt_bound & BOUND_LOWER)
                                                         : 0;
                }
                const int v = value_from_tt(tt_value, height);
                if (usable == BOUND_EXACT || ((usable & BOUND_LOWER) && v >= beta) ||
                    ((usable & BOUND_UPPER) && v <= alpha))
                    return v;
            }
        }
    }

    // Extended moves can keep the full depth, so depth alone does not end the recursion.
    if (height >= MAX_HEIGHT) return slot.info.score;

    const int entry_alpha = alpha;
    AttackInfo attack;
    const bool in_check = find_checkers(attack, b);
    bool mate_threat = false;

    Move best_move = 0;
    int best = NO_SCORE;
    Move searched[MAX_MOVES];
    int searched_count = 0;
    Move scratch[PV_SIZE];
    UndoInfo undo;

    const int null_material = null_move_material(b);
    // A side in check cannot pass. Under null_fail_high_only the static score must already reach
    // beta, unless the child would have no depth left and costs just a quiescence search.
    const bool try_null = sp.null_enabled && depth >= 128 && node_type != 0 && !in_check && !is_mate_value(beta) &&
                          null_material > 0 &&
                          (!sp.null_fail_high_only || depth <= sp.null_reduction + 64 || beta <= slot.info.score);
    bool verified = false;
    if (try_null) {
        board_set_move_at(b, b.history_size, 0);
        play_null_move(b, undo);
        if (search_network != nullptr) {
            // The network sees whose move it is: the child is evaluated on its own.
            nnue_stack_null(th.nnue, height);
            th.eval_stack[height + 1].evaluated = false;
        } else {
            // The same position with the other side to move: its score is exactly the
            // parent's, negated (the evaluation has no term for the side to move).
            th.eval_stack[height + 1] = slot;
            th.eval_stack[height + 1].info.score = -slot.info.score;
        }
        // The one-point window asks only whether the side still reaches beta after passing.
        int s = -search_full(th, -beta, -beta + 1, depth - sp.null_reduction - 64, height + 1, scratch, -node_type);
        unplay_null_move(b, undo);
        bool cutoff = s >= beta;
        // Passing can be better than every real move, so search_verify must confirm the cutoff
        // with one. Under verify_endgame_only, a material count of 3 or more skips this.
        if (cutoff && sp.verify_enabled && depth >= sp.verify_reduction + 64 &&
            !(sp.verify_endgame_only && null_material >= 3)) {
            Move verified_move = 0;
            const int v = search_verify(th, alpha, beta, depth - sp.verify_reduction, height, scratch, hash_move,
                                        verified_move);
            // A confirmed cutoff skips the move loop but shares the history updates and table
            // store at the end, as if this one move had been searched.
            if (v >= beta) {
                pv_copy(pv, scratch);
                best_move = verified_move;
                searched[searched_count++] = verified_move;
                best = v;
                verified = true;
            } else {
                s = v;
                cutoff = false;
            }
        }
        if (!verified) {
            if (cutoff) {
                // A mate found after passing proves no mate by a real move, so the score is
                // capped.
                const int score = std::min(s, MATE_THRESHOLD);
                tt_store(b.key, 0, depth / 64, bound_of(score, entry_alpha, beta), value_to_tt(score, height));
                return score;
            }
            // This exact score means the opponent mates at once if the side passes; the moves
            // below are then searched deeper.
            mate_threat = s == height - (MATE_VALUE - 2);
        }
    }

    if (!verified) {
        // Without a table move, a shallower search of the same node finds one to try first. With x
        // at 0, depth 320 gives d = 160 and depth 192 gives d = 64.
        if (depth >= 192 && node_type == 0 && hash_move == 0) {
            const int side = b.side;
            const auto& now = slot.info.threat;
            const auto& before = th.eval_stack[height - 1].info.threat;
            const int x = std::max({0, now[side] - before[side], -(now[1 - side] - before[1 - side])});
            const int d = std::min((depth - x) / 2, depth - x - 128);
            const int s = search_full(th, alpha, beta, d, height, scratch, 0);
            // A fail low names no move above alpha, so the search is repeated with the lower bound
            // opened.
            if (s <= alpha) search_full(th, -MATE_VALUE, beta, d, height, scratch, 0);
            hash_move = scratch[0];
        }

        MovePicker picker;
        picker_init(picker, b, attack, depth, height, hash_move, th.tables);
        const bool single_reply = in_check && picker.moves.count == 1;
        bool history_skipped = false;
        bool futility_ready = false;
        int futility_value = 0;
        Move child_pv[PV_SIZE];

        // A helper puts off the moves another thread is searching (all but its first move)
        // and takes them after the picker's others, with the order values they had.
        const bool may_defer = th.index != 0 && depth >= BUSY_DEPTH;
        // Thread 0 marks its moves too, though it never defers any, so that helpers can avoid
        // them.
        const bool marks = search_thread_count > 1 && depth >= BUSY_DEPTH;
        std::array<Move, DEFERRED_MAX> deferred;
        std::array<int, DEFERRED_MAX> deferred_value;
        int deferred_count = 0, deferred_next = 0;
        bool picking = true;

        for (;;) {
            Move m = 0;
            int move_value = 0;
            if (picking && (m = picker_next(picker, th.tables)) != 0) {
                move_value = picker.move_value;
            } else if (deferred_next < deferred_count) {
                // Also keeps a deferred move from being deferred again while its position is still
                // marked.
                picking = false;
                m = deferred[static_cast<std::size_t>(deferred_next)];
                move_value = deferred_value[static_cast<std::size_t>(deferred_next++)];
            } else {
                break;
            }
            const std::uint64_t child_key = board_key_after(b, m);
            if (may_defer && picking && searched_count > 0 && deferred_count < DEFERRED_MAX &&
                busy_marked(child_key)) {
                deferred[static_cast<std::size_t>(deferred_count)] = m;
                deferred_value[static_cast<std::size_t>(deferred_count++)] = move_value;
                continue;
            }
            prefetch_key(th, child_key);
            const bool gives_check = record_move(b, m);
            int nd = single_reply ? depth - 16 : depth - 64;
            if (node_type == 0 && move_to_square(m) == b.last_capture_square) nd += 48;
            if (gives_check)
                nd += 64;
            else if (mate_threat)
                nd += 48;
            // At depth 320 a plain move gets 256 and a recapture in a full-window node 304; a
            // recapture that checks would get 368 and is held to 320.
            nd = std::min(nd, depth);
            const bool unextended = node_type != 0 && !in_check && nd <= depth - 64;

            // Quiet moves near the leaves are skipped when the static score plus a margin cannot
            // exceed alpha. At depth 64 with a static score of 50, the value is 121, so an alpha
            // of 130 skips them.
            if (sp.futility_pruning && depth < 192 && unextended && !gives_check && !move_is_capture(m, b)) {
                if (!futility_ready) {
                    futility_value = (depth >= 128 ? sp.ext_futility_margin : 71) + slot.info.score;
                    futility_ready = true;
                }
                if (futility_value <= alpha) {
                    // Raising best makes a node whose moves were all skipped return this estimate;
                    // left at NO_SCORE it would be taken for a mate.
                    if (futility_value > best) {
                        best = futility_value;
                        pv[0] = 0;
                    }
                    continue;
                }
            }

            if (depth < 320 && unextended) {
                const int limit = depth < 256 ? sp.history_threshold / 3 : sp.history_threshold / 4;
                if (move_value < limit) {
                    // Remembered so that a node left without a searched move is not scored as
                    // mated.
                    history_skipped = true;
                    continue;
                }
            }

            int search_depth = nd;
            bool reduced = false;
            if (sp.history_pruning && depth >= 192 && unextended && searched_count >= 3 &&
                move_value < sp.history_threshold) {
                // Later moves lose more: at depth 384 with nd 320 and four moves searched, 320 -
                // 64 - 8 leaves 248.
                search_depth = nd - 64 - 2 * searched_count;
                if (sp.ext_history_pruning && move_value < sp.history_threshold / 2 && depth >= 512)
                    search_depth -= 64;
                reduced = true;
            }

            // Holds until the end of this pass through the loop, and is released by an exception
            // as well.
            const BusyMark mark(marks, child_key);
            search_play(th, height, m, undo);
            // Siblings share this slot, so the previous child's evaluation must not be reused.
            th.eval_stack[height + 1].evaluated = false;
            int s;
            if (node_type == 0 && searched_count > 0) {
                // After the first move, a one-point window tests whether this one beats alpha at
                // all; only then is its real score searched.
                s = -search_full(th, -alpha - 1, -alpha, search_depth, height + 1, child_pv, 1);
                if (s > alpha) s = -search_full(th, -beta, -alpha, search_depth, height + 1, child_pv, 0);
            } else {
                s = -search_full(th, -beta, -alpha, search_depth, height + 1, child_pv, -node_type);
                // A reduced move that beats alpha must prove it at normal depth.
                if (reduced && s > alpha)
                    s = -search_full(th, -beta, -alpha, depth - 64, height + 1, child_pv, -node_type);
            }
            unplay_move(b, m, undo);
            searched[searched_count++] = m;

            if (s > best) {
                best = s;
                pv_cat(pv, m, child_pv);
                if (s > alpha) {
                    alpha = s;
                    best_move = m;
                    if (s >= beta) break;
                }
            }
            // The first move was expected to cut and did not, so the remaining children are
            // searched as type 1, expected to cut themselves.
            if (node_type == 1) node_type = -1;
        }

        if (best == NO_SCORE) {
            // With nothing pruned there was no legal move, which loses whether or not the side is
            // in check.
            if (!history_skipped) return height - MATE_VALUE;
            // Every legal move was pruned on its history: a fail low, not a mate.
            tt_store(b.key, 0, depth / 64, BOUND_UPPER, value_to_tt(alpha, height));
            return alpha;
        }
    }

    if (best_move != 0) {
        history_good(best_move, b, depth, height, th.tables);
        if (best >= beta && !move_is_capture(best_move, b)) {
            // Stops before the last entry, which is the cutoff move itself.
            for (int i = 0; i + 1 < searched_count; ++i) history_tried(searched[i], b, th.tables);
            history_cutoff(best_move, b, th.tables);
        }
    }
    tt_store(b.key, best_move, depth / 64, bound_of(best, entry_alpha, beta), value_to_tt(best, height));
    return best;
}

// Searches one ply of real moves without a null move, table cutoff or pruning at this node, so a
// confirmed score rests on a move. best_move stays 0 unless some move beats alpha. The caller
// stores the result.
int search_verify(SearchThread& th, int alpha, int beta, int depth, int height, Move* pv, Move hash_move,
                  Move& best_move) {
    Board& b = th.board;
    count_node(th, height, pv);
    AttackInfo attack;
    find_checkers(attack, b);
    best_move = 0;
    int best = NO_SCORE;
    MovePicker picker;
    picker_init(picker, b, attack, depth, height, hash_move, th.tables);
    Move child_pv[PV_SIZE];
    UndoInfo undo;
    while (const Move m = picker_next(picker, th.tables)) {
        prefetch_child(th, b, m);
        // The caller has already taken off the verification reduction; a checking move loses no
        // further ply.
        const int nd = record_move(b, m) ? depth : depth - 64;
        search_play(th, height, m, undo);
        th.eval_stack[height + 1].evaluated = false;
        const int s = -search_full(th, -beta, -alpha, nd, height + 1, child_pv, -1);
        unplay_move(b, m, undo);
        if (s > best) {
            best = s;
            pv_cat(pv, m, child_pv);
            if (s > alpha) {
                alpha = s;
                best_move = m;
                if (s >= beta) return s;
            }
        }
    }
    return best == NO_SCORE ? height - MATE_VALUE : best;
}
