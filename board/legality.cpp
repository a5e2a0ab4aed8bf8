// Tests that show a move from elsewhere (table, killers, variation) belongs
// to this position, and whether a pseudo-legal move is legal.
#include "board/moves.h"

namespace {

template <bool QuietOnly>
bool playable(Move m, const Board& b) {
    const Square f = move_from_square(m), t = move_to_square(m);
    const int p = b.squares[f];
    const int own = colour_bit[b.side];
    if (!(p & own) || (p & EDGE)) return false;
    const int q = b.squares[t];
    // The target may be empty or an enemy piece other than the king, never off the board.
    if (q != 0 && (QuietOnly || (q & (own | KING | EDGE)))) return false;
    const int d = t - f;
    if (!(delta_attackers[d] & p & ~(WHITE_BIT | BLACK_BIT))) return false;
    if (p & ROOK) return path_is_clear(b, f, t);
    if (p & CANNON) return QuietOnly ? path_is_clear(b, f, t) : cannon_move_possible(b, f, t);
    if (p & KNIGHT) return b.squares[f + knight_leg_of_delta[d]] == 0;
    if (p & BISHOP) return b.squares[f + knight_leg_of_delta[d]] == 0 && elephant_point[t];
    if (p & PAWN) return t == f + forward_step[b.side] || (!own_half[b.side][t] && (t == f + 1 || t == f - 1));
    if (p & ADVISOR) return advisor_point[t] != 0;
    return in_palace[t] != 0;  // king
}

}  // namespace

bool move_is_playable(Move m, const Board& b) { return playable<false>(m, b); }

bool quiet_move_is_playable(Move m, const Board& b) { return playable<true>(m, b); }

bool move_leaves_king_safe(Move m, const Board& b) {
    const Square f = move_from_square(m), t = move_to_square(m);
    if (b.squares[f] & KING) return !king_destination_attacked(b, f, t, 1 - b.side);
    return !move_exposes_king(b, f, t, b.side);
}

bool move_is_capture(Move m, const Board& b) { return b.squares[move_to_square(m)] != 0; }

bool move_is_legal_exact(Move m, Board& b) {
    UndoInfo u;
    const int mover = b.side;
    play_move(b, m, u);
    const Square k = b.piece_list[mover][0];
    const Square other = b.piece_list[1 - mover][0];
    const bool facing = square_file(k) == square_file(other) && path_is_clear(b, k, other);
    const bool safe = !facing && !square_attacked(b, k, 1 - mover);
    unplay_move(b, m, u);
    return safe;
}
