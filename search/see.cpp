#include "search/see.h"

#include "board/moves.h"
#include "eval/pst.h"

std::array<int, 512> see_value;

void see_values_init() {
    see_value.fill(-1);
    see_value[0] = 0;
    for (int i = 0; i < PIECE_INDEX_COUNT; ++i) see_value[piece_code_of_index[i]] = piece_value[i >> 1];
}

namespace {

// Worth of a pawn that has crossed the river.
constexpr int CROSSED_PAWN_VALUE = 70;
constexpr int KING_VALUE = 10000;

// Exchange value of the piece on q: a pawn across the river is worth more.
int see_piece_value(const Board& b, Square q) {
    const int p = b.squares[q];
    if ((p & PAWN) != 0 && own_half[piece_colour(p)][q] == 0) return CROSSED_PAWN_VALUE;
    return see_value[p];
}

void see_list_add(AttackerList& list, const Board& b, Square q) {
    if (list.count == ATTACKER_LIST_CAPACITY) return;
    const int code = b.squares[q];
    // Largest code first; the new entry goes after every entry with a code as large.
    int i = list.count;
    while (i > 0 && b.squares[list.squares[i - 1]] < code) {
        list.squares[i] = list.squares[i - 1];
        --i;
    }
    list.squares[i] = q;
    ++list.count;
}

void see_list_remove(AttackerList& list, Square q) {
    for (int i = 0; i < list.count; ++i) {
        if (list.squares[i] != q) continue;
        for (int j = i + 1; j < list.count; ++j) list.squares[j - 1] = list.squares[j];
        --list.count;
        return;
    }
}

Square take_last(AttackerList& list) { return list.squares[--list.count]; }

// The first point from q along step that is occupied or is t itself.
Square walk(const Board& b, Square q, int step, Square t) {
    Square s = q + step;
    while (s != t && b.squares[s] == 0) s += step;
    return s;
}

// The first occupied point from q along step (a point off the board counts as occupied).
Square next_occupied(const Board& b, Square q, int step) {
    Square s = q + step;
    while (b.squares[s] == 0) s += step;
    return s;
}

bool is_type(int code, int type) { return (code & type) != 0; }

}  // namespace

void see_add_attackers(AttackerList& list, const Board& b, Square t, int c) {
    const int pawn = pawn_code[c];
    if (b.squares[t - forward_step[c]] == pawn) see_list_add(list, b, t - forward_step[c]);
    if (own_half[c][t] == 0) {
        if (b.squares[t - 1] == pawn) see_list_add(list, b, t - 1);
        if (b.squares[t + 1] == pawn) see_list_add(list, b, t + 1);
    }
    const Square king = b.piece_list[c][0];
    if (king != 0 && (delta_attackers[t - king] & KING) != 0 && in_palace[t] != 0) see_list_add(list, b, king);

    for (int i = 1; b.piece_list[c][i] != 0; ++i) {
        const Square q = b.piece_list[c][i];
        const int p = b.squares[q];
        const int d = t - q;
        if ((delta_attackers[d] & p & ~(WHITE_BIT | BLACK_BIT)) == 0) continue;
        if ((p & ROOK) != 0) {
            if (walk(b, q, delta_line_step[d], t) == t) see_list_add(list, b, q);
        } else if ((p & CANNON) != 0) {
            const Square screen = walk(b, q, delta_line_step[d], t);
            if (screen != t && walk(b, screen, delta_line_step[d], t) == t) see_list_add(list, b, q);
        } else if ((p & KNIGHT) != 0) {
            if (b.squares[q + knight_leg_of_delta[d]] == 0) see_list_add(list, b, q);
        } else if ((p & BISHOP) != 0) {
            if (b.squares[q + knight_leg_of_delta[d]] == 0 && elephant_point[t] != 0) see_list_add(list, b, q);
        } else if ((p & ADVISOR) != 0) {
            if (advisor_point[t] != 0) see_list_add(list, b, q);
        }
    }
}

void see_xray(AttackerList* lists, const Board& b, Square q, Square t) {
    const int p = b.squares[q];
    // A king steps along a line like a rook: what stood behind it sees t afterwards.
    if ((p & (PAWN | ROOK | CANNON | KING)) != 0) {
        const int away = -delta_line_step[t - q];
        const Square b1 = next_occupied(b, q, away);
        const int p1 = b.squares[b1];
        if ((p & CANNON) != 0) {
            // A cannon behind now jumps over the screen this cannon used.
            if (is_type(p1, CANNON)) see_list_add(lists[piece_colour(p1)], b, b1);
            return;
        }
        if (is_type(p1, ROOK)) {
            see_list_add(lists[piece_colour(p1)], b, b1);
        } else if (is_type(p1, CANNON)) {
            see_list_remove(lists[piece_colour(p1)], b1);  // q was its screen
        }
        if (p1 == EDGE) return;
        const Square b2 = next_occupied(b, b1, away);
        const int p2 = b.squares[b2];
        if (is_type(p2, CANNON)) see_list_add(lists[piece_colour(p2)], b, b2);
    } else if ((p & ADVISOR) != 0) {
        // The knights that attack t with their leg on q: one step from q along each
        // component of the diagonal from t to q.
        const int d = q - t;
        const int file_step = (d == 15 || d == -17) ? -1 : 1;
        const int rank_step = d > 0 ? 16 : -16;
        for (const Square k : {q + file_step, q + rank_step}) {
            const int n = b.squares[k];
            if (is_type(n, KNIGHT)) see_list_add(lists[piece_colour(n)], b, k);
        }
    }
}

int see_exchange(AttackerList* lists, const Board& b, int c, Square t, int w) {
    if (lists[c].count == 0) return 0;
    const Square d = take_last(lists[c]);
    see_xray(lists, b, d, t);
    if (w == KING_VALUE) return KING_VALUE;
    const int rest = see_exchange(lists, b, 1 - c, t, see_piece_value(b, d));
    return w - rest > 0 ? w - rest : 0;
}

int see_move(Move m, const Board& b) {
    const Square f = move_from_square(m);
    const Square t = move_to_square(m);
    const int s = piece_colour(b.squares[f]);
    const int o = 1 - s;
    const int a = see_piece_value(b, f);
    const int v = b.squares[t] == 0 ? 0 : see_piece_value(b, t);

    AttackerList lists[2];
    lists[0].count = 0;
    lists[1].count = 0;
    see_add_attackers(lists[o], b, t, o);
    see_xray(lists, b, f, t);
    if (lists[o].count == 0) return v;

    see_add_attackers(lists[s], b, t, s);
    see_list_remove(lists[s], f);
    // The mover stands on t now, so an own cannon that used it as its screen on this
    // line no longer reaches t; the board still shows the mover on f, so take it out.
    if ((b.squares[f] & (PAWN | ROOK)) != 0) {
        const Square behind = next_occupied(b, f, -delta_line_step[t - f]);
        if (is_type(b.squares[behind], CANNON) && piece_colour(b.squares[behind]) == s)
            see_list_remove(lists[s], behind);
    }

    const Square d = take_last(lists[o]);
    see_xray(lists, b, d, t);
    int gain;
    if (a == KING_VALUE) {
        gain = KING_VALUE;
    } else {
        const int rest = see_exchange(lists, b, s, t, see_piece_value(b, d));
        gain = a - rest > 0 ? a - rest : 0;
    }
    return v - gain;
}
