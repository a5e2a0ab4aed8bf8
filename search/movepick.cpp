/*
 * Decides the order in which moves are searched. Out of check, a picker generates each group of
 * moves only when the one before is used up, so an early cutoff saves the later generators. An
 * init function chooses the start position in stage_table; the matching next function then filters
 * the current list and loads the next stage until it returns 0. The full-width and quiescence
 * functions work as separate pairs and must not be mixed on one picker. The history functions feed
 * search results back into OrderTables, from which later pickers take killers, quiet order and
 * success shares.
 */
#include "search/movepick.h"

#include <algorithm>

#include "search/see.h"

namespace {

bool is_capture(Move m, const Board& b) { return b.squares[move_to_square(m)] != 0; }

void score_captures(MoveList& list, const Board& b) {
    // Fewer than two moves need no order, so their scores stay unwritten and must not be read.
    if (list.count < 2) return;
    for (int i = 0; i < list.count; ++i)
        list.scores[i] = static_cast<std::int16_t>(capture_score(list.moves[i], b) + 6);
    move_list_sort(list);
}

void score_quiet(MoveList& list, const Board& b, const OrderTables& t) {
    if (list.count < 2) return;
    // History 0 gives -24000 and history 500 gives -23500, the same scale as in score_moves.
    for (int i = 0; i < list.count; ++i)
        list.scores[i] = static_cast<std::int16_t>(t.history[history_index(list.moves[i], b)] - 24000);
    move_list_sort(list);
}

void score_quiesce_evasions(MoveList& list, const Board& b) {
    if (list.count < 2) return;
    for (int i = 0; i < list.count; ++i) {
        const Move m = list.moves[i];
        // Quiet evasions all tie at -24000, behind the captures; history plays no part here.
        list.scores[i] = static_cast<std::int16_t>(is_capture(m, b) ? capture_score(m, b) + 6 : -24000);
    }
    move_list_sort(list);
}

void set_single(MoveList& list, Move m) {
    list.count = 0;
    if (m != 0) move_list_add(list, m);
}

// Halves a success-share pair once its tries reach the top.
void age_share(std::uint16_t& hits, std::uint16_t& tries) {
    if (tries >= SHARE_ONE) {
        // Rounding up keeps both counts at 1 or more and hits no greater than tries: 5001 of 16384
        // becomes 2501 of 8192, nearly the same share.
        hits = static_cast<std::uint16_t>((hits + 1) / 2);
        tries = static_cast<std::uint16_t>((tries + 1) / 2);
    }
}

}  // namespace

void search_tables_reset(OrderTables& t) {
    for (auto& k : t.killers) k = {0, 0};
    t.history.fill(0);
    // Starting at 1 of 1 gives an untried move the full share of 16384 and keeps picker_next from
    // dividing by zero.
    t.history_hits.fill(1);
    t.history_tries.fill(1);
}

// Needs the board before the move is played. One step in victim index adds 7, which outweighs any
// attacker difference below 7; among equal victims the lower attacker index comes first.
int capture_score(Move m, const Board& b) {
    return 7 * piece_type_index_of[b.squares[move_to_square(m)]] -
           piece_type_index_of[b.squares[move_from_square(m)]];
}

bool capture_is_good(Move m, const Board& b) {
    const int victim = b.squares[move_to_square(m)];
    // These victims count as good whatever the recapture, so the exchange is worked out only for
    // the others.
    if (victim & (PAWN | KNIGHT | CANNON | ROOK)) return true;
    return see_move(m, b) >= 0;
}

void score_moves(MoveList& list, const Board& b, int height, Move hash_move, const OrderTables& t) {
    if (list.count < 2) return;
    const Move k1 = t.killers[height][0], k2 = t.killers[height][1];
    for (int i = 0; i < list.count; ++i) {
        const Move m = list.moves[i];
        int score;
        // The score bands repeat the staged order: hash move, good captures around 4006, killers
        // at 4 and 3, quiet moves from -24000 upwards, bad captures around -27994. The hash test
        // comes first so that a hash move that captures still leads.
        if (m == hash_move)
            score = 32766;
        else if (is_capture(m, b))
            score = capture_score(m, b) + (capture_is_good(m, b) ? 4006 : -27994);
        else if (m == k1)
            score = 4;
        else if (m == k2)
            score = 3;
        else
            score = t.history[history_index(m, b)] - 24000;
        list.scores[i] = static_cast<std::int16_t>(score);
    }
}

void picker_init(MovePicker& p, Board& b, const AttackInfo& attack, int depth, int height, Move hash_move,
                 const OrderTables& t) {
    p.board = &b;
    p.attack = &attack;
    p.depth = depth;
    p.height = height;
    p.hash_move = hash_move;
    // Copied, because the search below may change the table while this picker is in use; the
    // killer stage and the quiet stage must agree on which two moves to skip.
    p.killer1 = t.killers[height][0];
    p.killer2 = t.killers[height][1];
    p.position = 0;
    p.move_value = SHARE_ONE;
    p.bad_captures.count = 0;
    if (attack.checker_count == 0) {
        // Nothing is generated yet: the empty list makes the first picker_next call load the hash
        // stage at position 2.
        p.moves.count = 0;
        p.stage = STAGE_END;
        p.stage_position = START_FULL;
        return;
    }
    // In check the whole list is built, scored and sorted at once, and picker_next returns its
    // moves without a king test. The stage position is therefore already past STAGE_EVASIONS, at
    // the end code.
    list_legal_evasions(p.moves, b, attack);
    score_moves(p.moves, b, height, hash_move, t);
    move_list_sort(p.moves);
    p.stage = STAGE_EVASIONS;
    p.stage_position = START_FULL_CHECK + 1;
}

Move picker_next(MovePicker& p, const OrderTables& t) {
    Board& b = *p.board;
    for (;;) {
        while (p.position < p.moves.count) {
            const Move m = p.moves.moves[p.position++];
            p.move_value = SHARE_ONE;
            switch (p.stage) {
                case STAGE_EVASIONS:
                    return m;
                case STAGE_HASH:
                    // The hash move was not generated from this board, so it must be shown
                    // playable before the king test.
                    if (move_is_playable(m, b) && move_leaves_king_safe(m, b)) return m;
                    break;
                case STAGE_CAPTURES:
                    if (m == p.hash_move) break;
                    if (!capture_is_good(m, b)) {
                        // Put aside without a king test, which follows in STAGE_BAD_CAPTURES. The
                        // list keeps the capture order, and the hash move is already filtered out.
                        move_list_add(p.bad_captures, m);
                        break;
                    }
                    if (move_leaves_king_safe(m, b)) return m;
                    break;
                case STAGE_BAD_CAPTURES:
                    if (move_leaves_king_safe(m, b)) return m;
                    break;
                case STAGE_KILLERS:
                    if (m == p.hash_move) break;
                    // Killers come from other positions at the same height, so a piece may have
                    // moved or a path closed since.
                    if (quiet_move_is_playable(m, b) && move_leaves_king_safe(m, b)) return m;
                    break;
                case STAGE_QUIET:
                    // Already offered in earlier stages; without this they would be searched
                    // twice.
                    if (m == p.hash_move || m == p.killer1 || m == p.killer2) break;
                    if (move_leaves_king_safe(m, b)) {
                        const int i = history_index(m, b);
                        // With 3 hits in 4 tries the share is 3 * 16384 / 4 = 12288. Moves from
                        // the other stages keep SHARE_ONE.
                        p.move_value = t.history_hits[i] * SHARE_ONE / t.history_tries[i];
                        return m;
                    }
                    break;
                default:
                    break;
            }
        }
        const int code = stage_table[p.stage_position++];
        p.position = 0;
        switch (code) {
            case STAGE_HASH:
                set_single(p.moves, p.hash_move);
                break;
            case STAGE_CAPTURES:
                list_captures(p.moves, b);
                score_captures(p.moves, b);
                p.bad_captures.count = 0;
                break;
            case STAGE_BAD_CAPTURES:
                // The moves alone: the put-aside list never had scores written.
                p.moves.count = p.bad_captures.count;
                std::copy_n(p.bad_captures.moves.begin(), p.bad_captures.count, p.moves.moves.begin());
                break;
            case STAGE_KILLERS:
                p.moves.count = 0;
                if (p.killer1 != 0) move_list_add(p.moves, p.killer1);
                if (p.killer2 != 0) move_list_add(p.moves, p.killer2);
                break;
            case STAGE_QUIET:
                list_quiet_moves(p.moves, b);
                score_quiet(p.moves, b, t);
                break;
            default:
                p.stage = STAGE_END;
                p.stage_position--;  // stay at the end code
                p.moves.count = 0;
                return 0;
        }
        // Set once the list is filled, so that the loop above applies this stage's filter. An
        // empty list simply leads on to the next stage.
        p.stage = code;
    }
}

void picker_init_quiesce(MovePicker& p, Board& b, const AttackInfo& attack, bool want_checks) {
    p.board = &b;
    p.attack = &attack;
    p.hash_move = 0;
    p.killer1 = p.killer2 = 0;
    // Being in check overrides want_checks, since every evasion has to be tried.
    p.stage_position = attack.checker_count > 0 ? START_Q_CHECK : want_checks ? START_Q_CHECKS : START_Q_CAPTURES;
    p.stage = STAGE_END;
    p.moves.count = 0;
    p.position = 0;
    p.move_value = SHARE_ONE;
}

Move picker_next_quiesce(MovePicker& p) {
    Board& b = *p.board;
    for (;;) {
        while (p.position < p.moves.count) {
            const Move m = p.moves.moves[p.position++];
            switch (p.stage) {
                case STAGE_Q_EVASIONS:
                    // This list may hold moves that leave the king attacked, unlike the in-check
                    // list of picker_init.
                    if (move_leaves_king_safe(m, b)) return m;
                    break;
                case STAGE_Q_CAPTURES:
                    // Losing captures are dropped for good here, not put aside for later.
                    if (capture_is_good(m, b) && move_leaves_king_safe(m, b)) return m;
                    break;
                case STAGE_Q_CHECKS:
                    // The generator yields legal moves only; the side is not in check here.
                    if (see_move(m, b) >= -100) return m;
                    break;
                default:
                    break;
            }
        }
        const int code = stage_table[p.stage_position++];
        p.position = 0;
        switch (code) {
            case STAGE_Q_EVASIONS:
                list_evasions(p.moves, b, *p.attack);
                score_quiesce_evasions(p.moves, b);
                break;
            case STAGE_Q_CAPTURES:
                list_captures(p.moves, b);
                score_captures(p.moves, b);
                break;
            case STAGE_Q_CHECKS:
                list_checks(p.moves, b);
                break;
            default:
                p.stage = STAGE_END;
                p.stage_position--;
                p.moves.count = 0;
                return 0;
        }
        p.stage = code;
    }
}

// Call it with m not yet played or already taken back, since history_index reads the piece on the
// from square. The same holds for the two functions below.
void history_good(Move m, const Board& b, int depth, int height, OrderTables& t) {
    if (move_is_capture(m, b)) return;
    auto& k = t.killers[height];
    // Keeps the two killers different: storing B over A, B gives B, A, while storing A again
    // changes nothing.
    if (m != k[0]) {
        k[1] = k[0];
        k[0] = m;
    }
    // Depth is in 1/64 ply, so 320 is 5 plies and adds 25; deeper results weigh more.
    const int plies = depth / 64;
    std::uint16_t& h = t.history[history_index(m, b)];
    h = static_cast<std::uint16_t>(h + plies * plies);
    // The whole table is halved, not just this entry, so that moves keep their relative order.
    if (h >= SHARE_ONE)
        for (auto& e : t.history) e = static_cast<std::uint16_t>((e + 1) / 2);
}

void history_tried(Move m, const Board& b, OrderTables& t) {
    if (move_is_capture(m, b)) return;
    const int i = history_index(m, b);
    t.history_tries[i]++;
    age_share(t.history_hits[i], t.history_tries[i]);
}

// Counts the try as well as the hit. From 1 of 1, a failed try gives 1 of 2 (share 8192), and a
// cutoff after it 2 of 3 (share 10922).
void history_cutoff(Move m, const Board& b, OrderTables& t) {
    if (move_is_capture(m, b)) return;
    const int i = history_index(m, b);
    t.history_hits[i]++;
    t.history_tries[i]++;
    age_share(t.history_hits[i], t.history_tries[i]);
}
