// Replies to check, generated from the checkers rather than by filtering
// every move.
#include "board/moves.h"

namespace {

constexpr std::array<int, 4> advisor_steps = {-17, -15, 15, 17};

// Finds replies to a check by asking which points remove it: the checker itself, the points
// between it and the king, a knight's leg, or a screen that can step aside. run() lists king moves
// first, then the rest. The members below are a snapshot taken at construction, so the board must
// come back unchanged from any move played on it during the search.
struct Evasions {
    MoveList& list;
    Board& b;
    const AttackInfo& info;
    // When set, a move is tested before it is added; otherwise single-check moves and king moves
    // may still leave the king attacked.
    bool legal;
    // When set, the search stops at the first reply and the answer is the return value; the list
    // then serves at most as scratch space.
    bool find_any;
    bool found = false;
    int side = b.side;
    int own = colour_bit[b.side];
    int enemy = colour_bit[1 - b.side];
    // Slot 0 of the piece list holds the king, because init_list() sorts it to the front.
    Square king = b.piece_list[b.side][0];

    // One comparison settles two things: the enemy bit must be present and the king bit absent, so
    // an empty point (0) fails as well.
    bool capturable(int code) const { return (code & (enemy | KING)) == enemy; }
    bool enterable(Square t) const { return b.squares[t] == 0 || capturable(b.squares[t]); }

    // Adds a non-king move; true when the search for any reply is over.
    bool add(Square f, Square t) {
        if (legal && move_exposes_king(b, f, t, side)) return false;
        // Only this path returns true, so in listing mode the callers' early returns never fire
        // and they run through all their candidates.
        if (find_any) return found = true;
        list.moves[list.count++] = make_move(f, t);
        return false;
    }

    // Can the own piece on f (not a pawn, not the king) move to t?
    bool can_reach(Square f, Square t) const {
        // The difference table rules out impossible shapes first; the branches then test what
        // depends on the position. The colour of a piece on t is not looked at, so callers pass
        // the checker or a point they know to be empty.
        const int code = b.squares[f];
        const int d = t - f;
        if (!(delta_attackers[d] & code & ~(WHITE_BIT | BLACK_BIT))) return false;
        if (code & ROOK) return path_is_clear(b, f, t);
        // A cannon moves quietly over a clear path but captures over exactly one piece.
        if (code & CANNON) return b.squares[t] == 0 ? path_is_clear(b, f, t) : one_screen_between(b, f, t);
        if (code & KNIGHT) return b.squares[f + knight_leg_of_delta[d]] == 0;
        // The leg table also holds the elephant's midpoint; elephant_point[t] keeps it from
        // crossing the river.
        if (code & BISHOP) return b.squares[f + knight_leg_of_delta[d]] == 0 && elephant_point[t];
        if (code & ADVISOR) return advisor_point[t] != 0;
        return false;
    }

    bool pawn_can_reach(Square f, Square t) const {
        return t == f + forward_step[side] || (!own_half[side][f] && (t == f + 1 || t == f - 1));
    }

    bool own_pawn_on(Square s) const { return b.squares[s] == pawn_code[side]; }

    // Pawns that can step onto t: from behind, then from the sides across the river.
    bool pawns_to(Square t, bool line_shortcut) {
        const Square from[3] = {t - forward_step[side], t - 1, t + 1};
        for (int i = 0; i < 3; ++i) {
            // A sideways step stays on its rank, so if t is on the own half the pawn came from
            // there too and has no such step.
            if (i > 0 && own_half[side][t]) break;
            const Square f = from[i];
            if (!own_pawn_on(f)) continue;
            // A pawn next to a blocking point and in line with the king stands on the checking
            // line already, so its step would only shift the screen along it.
            if (line_shortcut && delta_line_step[f - king] != 0) continue;
            if (add(f, t)) return true;
        }
        return false;
    }

    bool pieces_to(Square t, bool line_shortcut) {
        const auto& pieces = b.piece_list[side];
        // Starts at 1 to pass over the king and ends at the zero terminator; pawns have their own
        // list and are covered by pawns_to().
        for (int i = 1; pieces[i] != 0; ++i) {
            const Square f = pieces[i];
            // Same reasoning as for pawns: a slider in line with the king that reaches a blocking
            // point only slides along the checking line. The other pieces cannot move along a
            // line, so they need no such test.
            if (line_shortcut && (b.squares[f] & (ROOK | CANNON)) && delta_line_step[f - king] != 0) continue;
            if (can_reach(f, t) && add(f, t)) return true;
        }
        return false;
    }

    bool king_moves() {
        for (int i = 0; king_destinations[king][i] != 0; ++i) {
            const Square t = king_destinations[king][i];
            const int step = delta_line_step[t - king];
            // Stepping straight away from a line checker stays on its line. With the checker at
            // king + 48 and step 16, the move by -16 is skipped, while +16 goes on to the later
            // tests because it may capture. A zero checker step never matches, since step is ±1 or
            // ±16 here.
            if (step == -info.checker_steps[0] || step == -info.checker_steps[1] || step == -info.checker_steps[2])
                continue;
            if (!enterable(t)) continue;
            if (legal && king_destination_attacked(b, king, t, 1 - side)) continue;
            if (find_any) return found = true;
            list.moves[list.count++] = make_move(king, t);
        }
        return false;
    }

    // Moves of a slider along `step` from f: the empty points, then the capture.
    bool slide(Square f, int step, bool cannon) {
        Square t = f + step;
        for (; b.squares[t] == 0; t += step)
            if (add(f, t)) return true;
        if (cannon) {
            // Without a piece to jump over, the second scan would start beyond the border.
            if (b.squares[t] == EDGE) return false;
            for (t += step; b.squares[t] == 0; t += step) {}
        }
        return capturable(b.squares[t]) && add(f, t);
    }

    // First occupied point beyond s along step, when it holds a piece that can be taken.
    Square jump_target(Square s, int step) const {
        // Steps before testing, so the piece on s itself is passed over; the border value is not
        // zero and ends the scan.
        do s += step;
        while (b.squares[s] == 0);
        return capturable(b.squares[s]) ? s : 0;
    }

    // Moves that take the own screen s off the checking line (step d from the king).
    bool screen_moves(Square s, int d, Square checker) {
        const int code = b.squares[s];
        // The direction at right angles to the line: 1 for a check along a file, 16 for one along
        // a rank.
        const int across = (d == 16 || d == -16) ? 1 : 16;
        if (code & (CANNON | ROOK)) {
            if (code & CANNON) {
                // An own cannon can also leave the line by jumping along it, with the king or the
                // checker as its screen. Both captures land outside the stretch between king and
                // checker, which is left without a screen.
                const Square over_king = jump_target(king, -d);
                if (over_king != 0 && add(s, over_king)) return true;
                const Square over_checker = jump_target(checker, d);
                if (over_checker != 0 && add(s, over_checker)) return true;
            }
            return slide(s, -across, code & CANNON) || slide(s, across, code & CANNON);
        }
        if (code & KNIGHT) {
            // Knight lists hold all eight jumps, including those off the board, so the loop counts
            // instead of waiting for a zero.
            for (int j = 0; j < 8; ++j) {
                const Square t = knight_destinations[s][j];
                if (b.squares[s + knight_leg_of_delta[t - s]] == 0 && enterable(t) && add(s, t)) return true;
            }
            return false;
        }
        if (code & BISHOP) {
            // These lists are zero-terminated and never cross the river, so no elephant_point test
            // is needed.
            for (int j = 0; elephant_destinations[s][j] != 0; ++j) {
                const Square t = elephant_destinations[s][j];
                if (b.squares[s + knight_leg_of_delta[t - s]] == 0 && enterable(t) && add(s, t)) return true;
            }
            return false;
        }
        if (code & ADVISOR) {
            for (int step : advisor_steps)
                if (advisor_point[s + step] && enterable(s + step) && add(s, s + step)) return true;
            return false;
        }
        if (code & PAWN) {
            // Before the river a pawn only steps forward, which along a file keeps it on the
            // checking line.
            if (own_half[side][s]) return false;
            return (enterable(s + 1) && add(s, s + 1)) || (enterable(s - 1) && add(s, s - 1));
        }
        return false;
    }

    bool single_check() {
        const Square w = info.checker_squares[0];
        // The capture is tried without the line shortcut, because a rook standing on the checking
        // line may be the piece that takes the checker.
        if (pawns_to(w, false) || pieces_to(w, false)) return true;
        const int d = info.checker_steps[0];
        if (d != 0) {
            // Visits the points strictly between: for a checker at king + 48 and d = 16 these are
            // king + 16 and king + 32. An adjacent checker leaves none.
            for (Square c = king + d; c != w; c += d) {
                if (b.squares[c] == 0) {
                    // A piece placed here blocks a rook, and gives a cannon a second screen, which
                    // stops its check as well.
                    if (pawns_to(c, true) || pieces_to(c, true)) return true;
                } else if (b.squares[c] & own) {
                    // Only an own screen is worth moving. Capturing an enemy screen would just put
                    // the capturing piece in its place.
                    if (screen_moves(c, d, w)) return true;
                }
            }
            return false;
        }
        // The leg is counted from the knight towards the king, so the difference is king - w;
        // occupying that point stops the jump.
        if (b.squares[w] & KNIGHT) return pieces_to(w + knight_leg_of_delta[king - w], false);
        return false;
    }

    bool double_check() {
        const Square a = info.checker_squares[0], c = info.checker_squares[1];
        const int da = info.checker_steps[0], dc = info.checker_steps[1];
        // Both checkers on one ray means a rook with a cannon behind it that uses the rook as
        // screen. A piece between king and rook stops both. The loop ends before the rook, since
        // capturing it would leave the capturing piece as the cannon's new screen.
        if (da != 0 && da == dc) {
            const Square rook = (b.squares[a] & ROOK) ? a : c;
            for (Square s = king + da; s != rook; s += da)
                if (pawns_to(s, false) || pieces_to(s, false)) return true;
            return false;
        }
        const bool cannon_knight = ((b.squares[a] & CANNON) && (b.squares[c] & KNIGHT)) ||
                                   ((b.squares[a] & KNIGHT) && (b.squares[c] & CANNON));
        if (!cannon_knight) return false;
        const Square cannon = (b.squares[a] & CANNON) ? a : c;
        const Square knight = cannon == a ? c : a;
        const int step = cannon == a ? da : dc;
        Square screen = king + step;
        while (b.squares[screen] == 0) screen += step;
        // One move answers both checks only if the cannon's own-side screen leaves the line and
        // also deals with the knight.
        if (!(b.squares[screen] & own)) return false;
        const Square leg = knight + knight_leg_of_delta[king - knight];
        const bool pawn = b.squares[screen] & PAWN;
        // Both targets lie off the cannon's line. With king - knight = 33 the leg is knight + 16,
        // which is king - 17, a diagonal neighbour of the king.
        for (Square t : {knight, leg}) {
            const bool reach = pawn ? pawn_can_reach(screen, t) : can_reach(screen, t);
            if (reach && (t == knight || b.squares[t] == 0) && add(screen, t)) return true;
        }
        return false;
    }

    // Double and triple checks have replies beyond the common shapes above (taking
    // a rook that screens a cannon, moving a screen onto the other checker's line...).
    // They are rare, so every remaining move is tested by playing it.
    bool complete_multiple_check(int first_other) {
        int n = first_other;
        // Compacts the list in place, keeping moves that pass the exact test. King moves lie
        // before first_other and are not touched.
        for (int i = first_other; i < list.count; ++i)
            if (move_is_legal_exact(list.moves[i], b)) list.moves[n++] = list.moves[i];
        const int known = n;
        list.count = n;
        MoveList all;
        all.count = 0;
        list_moves(all, b);
        for (int i = 0; i < all.count; ++i) {
            const Move m = all.moves[i];
            // king_moves() has dealt with these already; listing them again would create
            // duplicates.
            if (move_from_square(m) == king) continue;
            bool seen = false;
            for (int j = first_other; j < known && !seen; ++j) seen = list.moves[j] == m;
            if (seen || !move_is_legal_exact(m, b)) continue;
            if (find_any) return found = true;
            list.moves[list.count++] = m;
        }
        return false;
    }

    bool run() {
        list.count = 0;
        if (king_moves()) return true;
        if (info.checker_count == 1) return single_check();
        const int first_other = list.count;
        if (info.checker_count == 2) {
            // Without the per-move test the exact pass below judges these moves.
            const bool was_legal = legal, was_find_any = find_any;
            // Both flags go off so that double_check() stores its candidates for the exact pass;
            // they must be restored before that pass, which reads find_any.
            legal = false;
            find_any = false;
            double_check();
            legal = was_legal;
            find_any = was_find_any;
        }
        // The second part reports a reply that was already in the list before the full search,
        // which returns true only for a newly found one.
        return complete_multiple_check(first_other) || (find_any && list.count > first_other);
    }
};

}  // namespace

// The result has meaning only with find_any; when listing it is false even if moves were found.
bool generate_evasions(MoveList& list, Board& b, const AttackInfo& info, bool legal, bool find_any) {
    Evasions e{list, b, info, legal, find_any};
    return e.run();
}

void list_evasions(MoveList& list, Board& b, const AttackInfo& info) { generate_evasions(list, b, info, false, false); }

void list_legal_evasions(MoveList& list, Board& b, const AttackInfo& info) {
    generate_evasions(list, b, info, true, false);
}

bool has_legal_evasion(Board& b, const AttackInfo& info) {
    MoveList scratch;
    // The list is needed even for a yes or no answer, because double-check candidates are
    // collected in it.
    scratch.count = 0;
    return generate_evasions(scratch, b, info, true, true);
}
