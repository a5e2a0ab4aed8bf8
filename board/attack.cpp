// The attacking rules as questions about kings: attacked points, checkers,
// checks given by a move, lines a move uncovers.
#include "board/moves.h"

namespace {

inline int type_of(int code) { return code & ~(WHITE_BIT | BLACK_BIT); }

// First occupied point from s (exclusive) along step.
inline Square first_occupied(const Board& b, Square s, int step) {
    do s += step;
    while (b.squares[s] == 0);
    return s;
}

inline bool holds(const Board& b, Square s, int type, int colour) {
    return b.squares[s] == (type | colour_bit[colour]);
}

}  // namespace

bool path_is_clear(const Board& b, Square from, Square to) {
    const int step = delta_line_step[to - from];
    if (step == 0) return to - from == delta_step[to - from];
    for (Square s = from + step; s != to; s += step)
        if (b.squares[s] != 0) return false;
    return true;
}

bool one_screen_between(const Board& b, Square from, Square to) {
    const int step = delta_line_step[to - from];
    if (step == 0) return false;
    int screens = 0;
    for (Square s = from + step; s != to; s += step) screens += b.squares[s] != 0;
    return screens == 1;
}

bool cannon_move_possible(const Board& b, Square from, Square to) {
    return b.squares[to] == 0 ? path_is_clear(b, from, to) : one_screen_between(b, from, to);
}

// Does a rook, cannon or knight of colour c at the front of c's list attack t?
// A cannon whose first occupied point towards t is `vacated` does not count.
static bool pieces_attack(const Board& b, Square t, int c, Square vacated) {
    const auto& list = b.piece_list[c];
    int i = 1;
    for (; list[i] != 0 && (b.squares[list[i]] & ROOK); ++i) {
        const Square p = list[i];
        if (!(delta_attackers[t - p] & ROOK)) continue;
        const int step = delta_line_step[t - p];
        Square s = p + step;
        while (s != t && b.squares[s] == 0) s += step;
        if (s == t) return true;
    }
    for (; list[i] != 0 && (b.squares[list[i]] & CANNON); ++i) {
        const Square p = list[i];
        if (!(delta_attackers[t - p] & CANNON)) continue;
        const int step = delta_line_step[t - p];
        Square s = p + step;
        while (s != t && b.squares[s] == 0) s += step;
        if (s == t || s == vacated || b.squares[s] == EDGE) continue;
        s += step;
        while (s != t && b.squares[s] == 0) s += step;
        if (s == t) return true;
    }
    for (; list[i] != 0 && (b.squares[list[i]] & KNIGHT); ++i) {
        const Square p = list[i];
        if ((delta_attackers[t - p] & KNIGHT) && b.squares[p + knight_leg_of_delta[t - p]] == 0) return true;
    }
    return false;
}

static bool pawn_attacks(const Board& b, Square t, int c) {
    const int pawn = pawn_code[c];
    return b.squares[t - forward_step[c]] == pawn || b.squares[t - 1] == pawn || b.squares[t + 1] == pawn;
}

bool square_attacked(const Board& b, Square target, int attacker) {
    return pawn_attacks(b, target, attacker) || pieces_attack(b, target, attacker, 0);
}

bool king_destination_attacked(const Board& b, Square from, Square to, int attacker) {
    if (pawn_attacks(b, to, attacker) || pieces_attack(b, to, attacker, from)) return true;
    // The kings face each other on a clear file only; a set-up position may put
    // them on one rank, where nothing is attacked.
    const Square king = b.piece_list[attacker][0];
    return square_file(king) == square_file(to) && path_is_clear(b, to, king);
}

bool board_in_check(const Board& b) {
    return square_attacked(b, b.piece_list[b.side][0], 1 - b.side);
}

void collect_checkers(AttackInfo& info, const Board& b) {
    const Square k = b.piece_list[b.side][0];
    const int c = 1 - b.side;
    info.checker_types = 0;
    info.checker_count = 0;
    info.checker_steps[0] = info.checker_steps[1] = info.checker_steps[2] = 0;
    auto record = [&](Square s, int step) {
        if (info.checker_count == 4) return;
        info.checker_squares[info.checker_count] = s;
        info.checker_steps[info.checker_count] = step;
        ++info.checker_count;
    };

    // Play never leaves two pawns giving check, but a set-up position may; each
    // one counts, or a reply to the first would be taken for a way out.
    const int pawn = pawn_code[c];
    for (Square s : {k - forward_step[c], k - 1, k + 1})
        if (b.squares[s] == pawn) record(s, 0);

    const auto& list = b.piece_list[c];
    for (int i = 1; list[i] != 0; ++i) {
        const Square p = list[i];
        const int code = b.squares[p];
        if (!(code & (ROOK | CANNON | KNIGHT))) break;
        const int d = k - p;
        if (!(delta_attackers[d] & type_of(code))) continue;
        if (code & KNIGHT) {
            if (b.squares[p + knight_leg_of_delta[d]] != 0) continue;
            info.checker_types |= code;
            record(p, 0);
            continue;
        }
        const int step = delta_line_step[d];
        Square s = first_occupied(b, p, step);
        if (code & CANNON) {
            if (s == k) continue;
            s = first_occupied(b, s, step);
        }
        if (s != k) continue;
        info.checker_types |= code;
        record(p, -step);
    }
    info.checker_squares[info.checker_count] = 0;
    info.checker_steps[info.checker_count] = 0;
}

bool move_gives_check(Move m, Board& b) {
    const Square f = move_from_square(m), t = move_to_square(m);
    const int p = b.squares[f];
    const Square k = b.piece_list[1 - b.side][0];
    const int d = k - t;
    if (delta_attackers[d] & type_of(p)) {
        if (p & ROOK) {
            if (first_occupied(b, t, delta_line_step[d]) == k) return true;
        } else if (p & CANNON) {
            const int step = delta_line_step[d];
            b.squares[f] = 0;
            const Square screen = first_occupied(b, t, step);
            const bool check = screen != k && first_occupied(b, screen, step) == k;
            b.squares[f] = p;
            if (check) return true;
        } else if (p & KNIGHT) {
            if (b.squares[t + knight_leg_of_delta[d]] == 0) return true;
        } else if (p & PAWN) {
            // A pawn that has passed the king does not attack it.
            if (t != k + forward_step[b.side]) return true;
        }
    }
    return move_exposes_king(b, f, t, 1 - b.side);
}

// The piece arriving on t shares a line with the king k (step towards k):
// does it become the only screen of an enemy cannon?
static bool becomes_screen(const Board& b, Square t, Square k, int step, int enemy) {
    if (first_occupied(b, t, step) != k) return false;
    return holds(b, first_occupied(b, t, -step), CANNON, enemy);
}

bool move_exposes_king(const Board& b, Square f, Square t, int c) {
    const Square k = b.piece_list[c][0];
    const int e = 1 - c;
    const int line = delta_line_step[k - t];
    const int disc = discovery_step[k - f];
    if (disc == 0) return line != 0 && becomes_screen(b, t, k, line, e);

    if (disc > 16) {  // f is a diagonal neighbour of the king: a knight's leg
        for (int j = disc; j <= disc + 1; ++j) {
            const Square n = k - knight_pair_of[j];
            if (n != t && holds(b, n, KNIGHT, e)) return true;
        }
        return line != 0 && becomes_screen(b, t, k, line, e);
    }

    const bool stays = line != 0 && (line == disc || line == -disc);
    const bool changes_axis = line != 0 && !stays;
    const bool capture = b.squares[t] != 0;
    const Square p1 = first_occupied(b, f, disc);
    const Square x = first_occupied(b, f, -disc);
    if (p1 == k) {
        if (holds(b, x, ROOK, e) || holds(b, x, KING, e)) {
            if (!stays) return true;
            if (!capture) return false;
            if (t != x) return true;
            return holds(b, first_occupied(b, x, -disc), CANNON, e);
        }
        if (b.squares[x] != EDGE && holds(b, first_occupied(b, x, -disc), CANNON, e)) {
            const Square y = first_occupied(b, x, -disc);
            if (!stays) return true;
            if (!capture) return false;
            return t != y;
        }
        return changes_axis && becomes_screen(b, t, k, line, e);
    }
    if (holds(b, x, CANNON, e) && first_occupied(b, p1, disc) == k) {
        if (!stays) return true;
        if (!capture) return false;
        return t != x;
    }
    return changes_axis && becomes_screen(b, t, k, line, e);
}

bool board_is_mated(Board& b) {
    AttackInfo info;
    collect_checkers(info, b);
    return info.checker_count > 0 && !has_legal_evasion(b, info);
}
