/*
 * Scores a repeated position from the last four moves, two by each side. Perpetual check is judged
 * first, from the check bits stored with the moves; only then is the opponent's last moved piece
 * tested for chasing ours. The chase test combines the move geometry with the blockers on the
 * board.
 */
#include "search/repetition.h"

#include "board/moves.h"

namespace {

// Would a piece of type `type` standing on `from` attack `to` on the current board?
bool piece_attacks(const Board& b, int type, Square from, Square to) {
    switch (type) {
        case ROOK: return path_is_clear(b, from, to);
        case CANNON: return one_screen_between(b, from, to);
        case KNIGHT: return b.squares[from + knight_leg_of_delta[to - from]] == 0;
        default: return false;
    }
}

}  // namespace

int repetition_score(const Board& b, int height) {
    const int h = b.history_size;
    const int m1 = board_move_at(b, h - 1);  // the opponent's last move
    const int m2 = board_move_at(b, h - 2);  // ours before it
    const int m3 = board_move_at(b, h - 3);
    const int m4 = board_move_at(b, h - 4);
    const bool c1 = (m1 & MOVE_CHECK_BIT) != 0, c2 = (m2 & MOVE_CHECK_BIT) != 0;
    const bool c3 = (m3 & MOVE_CHECK_BIT) != 0, c4 = (m4 & MOVE_CHECK_BIT) != 0;

    // Both sides checking throughout cancels out to a draw. If only the opponent did, we win:
    // 29694 at height 6.
    if (c1 && c3) return c2 && c4 ? 0 : PERPETUAL_CHECK_VALUE - height;
    if (c2 && c4) return height - PERPETUAL_CHECK_VALUE;

    // Chase: the opponent's piece keeps attacking the piece we keep moving.
    const Square t1 = move_to_square(m1), t2 = move_to_square(m2);
    const Square t3 = move_to_square(m3), t4 = move_to_square(m4);
    const int chaser = b.squares[t1];
    const int chased = b.squares[t2];
    const int type = chaser & (ROOK | CANNON | KNIGHT);
    // The geometry must fit first, because piece_attacks looks only at what stands between the
    // squares.
    if (type == 0 || (delta_attackers[t1 - t2] & type) == 0 || (delta_attackers[t3 - t4] & type) == 0)
        return 0;
    const bool a1 = piece_attacks(b, type, t1, t2);
    // The earlier pair of squares is judged with today's blockers, not those of that time.
    const bool a2 = piece_attacks(b, type, t3, t4);
    switch (type) {
        case ROOK:
            // Rook against rook attacks both ways, so it is no chase.
            if (a1) return (chased & ROOK) ? 0 : a2 ? CHASE_VALUE : 50;
            return (chased & ROOK) ? 50 : a2 ? 25 : 0;
        case CANNON:
            if (a1) return (chased & CANNON) ? 0 : a2 ? CHASE_VALUE : 50;
            return a2 ? 25 : 0;
        default:  // knight
            return a1 && a2 ? CHASE_VALUE : 0;
    }
}
