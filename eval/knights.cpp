// Knight term: the pieces on a knight's leg points, an own bishop covering it,
// and two knights a knight's move apart.
#include "eval/eval_tables.h"
#include "eval/terms.h"

namespace {

// One knight of colour c at p, from its own side's view.
int knight_value(const Board& b, int p, int c) {
    const int r = point_rank[p];
    // The leg point towards the enemy and the one behind, 9 points apart.
    const int ahead = c == WHITE ? 9 : -9;
    const int own_rank = c == WHITE ? r : 9 - r;
    int v = 0;
    if (own_rank <= 6) v += knight_front[c][point_slot(b, p + ahead)][p];
    if (own_rank >= 6) v += knight_back[c][point_slot(b, p - ahead)][p];
    const int inner = edge_inner[p];
    if (inner != NO_POINT) v += knight_edge[c][point_slot(b, inner)][p];
    if (knight_bishop_point[p] == 1 + c &&
        (point_relation[p][slot_point(b, SLOT_BISHOP + c)] == REL_ELEPHANT ||
         point_relation[p][slot_point(b, SLOT_BISHOP + 2 + c)] == REL_ELEPHANT))
        v += 4;
    return v;
}

int knights_side(const Board& b, int c) {
    const int first = slot_point(b, SLOT_KNIGHT + c), second = slot_point(b, SLOT_KNIGHT + 2 + c);
    int v = 0;
    if (first != NO_POINT) {
        v += knight_value(b, first, c);
        if (point_relation[first][second] == REL_KNIGHT) v += 9;
    }
    if (second != NO_POINT) v += knight_value(b, second, c);
    return v;
}

}  // namespace

int eval_knights(const Board& b) { return knights_side(b, WHITE) - knights_side(b, BLACK); }
