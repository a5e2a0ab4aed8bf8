// Knight term: the pieces on a knight's leg points, an own bishop covering it,
// and two knights a knight's move apart.
#include "eval/eval_tables.h"
#include "eval/terms.h"

namespace {

// One knight of colour c on square sq, from its own side's view.
int knight_value(const Board& b, Square sq, int c) {
    const int p = square_to_90[sq];
    const int own_rank = c == WHITE ? square_rank(sq) : 9 - square_rank(sq);
    // The leg points towards the enemy and behind, one rank away.
    const int ahead = forward_step[c];
    int v = 0;
    if (own_rank <= 6) v += knight_front[c][b.square_slot[sq + ahead]][p];
    if (own_rank >= 6) v += knight_back[c][b.square_slot[sq - ahead]][p];
    if (const int step = edge_inner_step[p]) v += knight_edge[c][b.square_slot[sq + step]][p];
    if (knight_bishop_point[p] == 1 + c &&
        (point_relation[p][slot_point(b, SLOT_BISHOP + c)] == REL_ELEPHANT ||
         point_relation[p][slot_point(b, SLOT_BISHOP + 2 + c)] == REL_ELEPHANT))
        v += 4;
    return v;
}

int knights_side(const Board& b, int c) {
    const Square first = b.slot_square[SLOT_KNIGHT + c], second = b.slot_square[SLOT_KNIGHT + 2 + c];
    int v = 0;
    if (first) {
        v += knight_value(b, first, c);
        if (point_relation[square_to_90[first]][square_to_90[second]] == REL_KNIGHT) v += 9;
    }
    if (second) v += knight_value(b, second, c);
    return v;
}

}  // namespace

int eval_knights(const Board& b) { return knights_side(b, WHITE) - knights_side(b, BLACK); }
