// Rook and cannon line terms: rook mobility, opposed rooks, and cannons behind
// two screens on a king's rank or file (with enemy rooks at the gap of a
// missing home advisor).
#include "eval/eval_tables.h"
#include "eval/terms.h"

namespace {

constexpr bool slot_of_colour(int slot, int colour) { return slot >= 2 && (slot & 1) == colour; }

// Score of one rook from its own side's view: boxed in by its own pieces,
// trapped, or short of room on its lines.
int rook_lines(const Board& b, Square sq, int colour) {
    const int r = square_rank(sq), f = square_file(sq);
    const LineScan& file = file_scan[r][b.file_bits[f]];
    const LineScan& rank = rank_scan[f][b.rank_bits[r]];
    int v = 0;
    if (file.flags & FILE_BOXED) {
        const bool low_own = file.low < 0 || slot_of_colour(point_slot(b, file.low, f), colour);
        const bool high_own = file.high > 9 || slot_of_colour(point_slot(b, file.high, f), colour);
        if (low_own && high_own) v -= 10;
    }
    if (rank.flags & RANK_BOXED) {
        const bool low_own = rank.low < 0 || slot_of_colour(point_slot(b, r, rank.low), colour);
        const bool high_own = rank.high > 8 || slot_of_colour(point_slot(b, r, rank.high), colour);
        if (low_own && high_own) v -= 10;
    }
    if (file.count + rank.count <= 2) v += rook_trap[colour == WHITE ? sq : square_turned(sq)];
    return v + file.value + rank.value;
}

// What stands between two opposed rooks: 0 White cannon, 1 Black cannon,
// 2 White knight, 3 Black knight, 4 anything else.
constexpr std::array<int, SLOT_COUNT> between_class = [] {
    std::array<int, SLOT_COUNT> t{};
    t.fill(4);
    t[SLOT_CANNON] = t[SLOT_CANNON + 2] = 0;
    t[SLOT_CANNON + 1] = t[SLOT_CANNON + 3] = 1;
    t[SLOT_KNIGHT] = t[SLOT_KNIGHT + 2] = 2;
    t[SLOT_KNIGHT + 1] = t[SLOT_KNIGHT + 3] = 3;
    return t;
}();

bool knight_move_from(const Board& b, Square sq, int first_knight_slot) {
    const int p = square_to_90[sq];
    return point_relation[p][slot_point(b, first_knight_slot)] == REL_KNIGHT ||
           point_relation[p][slot_point(b, first_knight_slot + 2)] == REL_KNIGHT;
}

int rook_pair(const Board& b, Square white, Square black) {
    const int r = square_rank(white), f = square_file(white);
    const bool on_file = square_file(black) == f;
    if (!on_file && square_rank(black) != r) return 0;
    const LineTriples& t = on_file ? file_triples[b.file_bits[f]][r] : rank_triples[b.rank_bits[r]][f];
    // Below on the file or left on the rank: the lower side of the triples.
    const bool low_side = black < white;
    const auto& side = low_side ? t.low : t.high;
    if (side[1] != (on_file ? square_rank(black) : square_file(black))) return 0;
    const int screen = on_file ? point_slot(b, side[0], f) : point_slot(b, r, side[0]);
    const int cls = between_class[screen];
    if (on_file) {
        // A cannon between the rooks counts nothing while a knight of its side guards that side's rook.
        if (cls == 0 && knight_move_from(b, white, SLOT_KNIGHT)) return 0;
        if (cls == 1 && knight_move_from(b, black, SLOT_KNIGHT + 1)) return 0;
    }
    return t.pair[low_side ? 5 + cls : cls];
}

// Ranks strictly between a point of rank r and the back rank of the side
// whose gap it aims at, as bits of a file's occupancy: [gap side][r].
constexpr std::array<std::array<int, 10>, 2> between_back_rank = [] {
    std::array<std::array<int, 10>, 2> t{};
    for (int r = 0; r < 10; ++r)
        for (int k = 0; k < 10; ++k) {
            if (k > 0 && k < r) t[WHITE][r] |= 1 << (9 - k);
            if (k < 9 && k > r) t[BLACK][r] |= 1 << (9 - k);
        }
    return t;
}();

// An enemy rook that sees the back-rank point of the open file x.
bool rook_sees_gap(const Board& b, int rook_slot, int x, int king_colour) {
    for (int s : {rook_slot, rook_slot + 2}) {
        const Square sq = b.slot_square[s];
        if (sq != 0 && square_file(sq) == x && (b.file_bits[x] & between_back_rank[king_colour][square_rank(sq)]) == 0)
            return true;
    }
    return false;
}

// The cannons on a king's file behind exactly two screens, and the enemy rooks
// at the gap of a missing home advisor; the king's side's view (a penalty is negative).
int king_file_side(const Board& b, int colour) {
    const Square k = b.slot_square[SLOT_KING + colour];
    if (palace_index[colour][k] < 0) return 0;
    const int enemy = 1 - colour;
    const int r = square_rank(k), f = square_file(k);
    const FileScreens& e = colour == WHITE ? file_screens_white[b.file_bits[f]][r]
                                           : file_screens_black[b.file_bits[f]][9 - r];
    const int cannons = file_cannon_bits[b.slot_square[SLOT_CANNON + enemy]][f] |
                        file_cannon_bits[b.slot_square[SLOT_CANNON + 2 + enemy]][f];
    if ((cannons & e.cannon_mask) == 0) return 0;
    const ScreenTable& penalty = colour == WHITE ? file_screen_white_king : file_screen_black_king;
    int v = -penalty[point_slot(b, e.near, f)][point_slot(b, e.far, f)];

    constexpr std::array<Square, 2> home = {square_of(4, 0), square_of(4, 9)};
    if (k != home[colour]) return v;
    const int shape = advisor_shape(b.slot_square[SLOT_ADVISOR + colour], b.slot_square[SLOT_ADVISOR + 2 + colour]);
    if (shape >= 2) return v;
    for (int s : {SLOT_ROOK + enemy, SLOT_ROOK + 2 + enemy}) {
        const Square sq = b.slot_square[s];
        v -= gap_rook_bonus[colour == WHITE ? sq : square_turned(sq)][shape];
    }
    // Black's shape is told from Black's own side, so its open file is the other one.
    const int x = gap_file[colour == WHITE ? shape : 1 - shape];
    if (rook_sees_gap(b, SLOT_ROOK + enemy, x, colour))
        v -= square_file(b.slot_square[SLOT_KING + enemy]) == x ? 64 : 24;
    return v;
}

// Cannons on a king's rank behind exactly two screens; the king's side's view.
int king_rank_side(const Board& b, int colour) {
    const Square k = b.slot_square[SLOT_KING + colour];
    if (palace_index[colour][k] < 0) return 0;
    const int enemy = 1 - colour;
    const int r = square_rank(k);
    const RankScreens& e = rank_screens[b.rank_bits[r]][square_file(k) - 3];
    const int m = (rank_cannon_bits[b.slot_square[SLOT_CANNON + enemy]][r] |
                   rank_cannon_bits[b.slot_square[SLOT_CANNON + 2 + enemy]][r]) &
                  e.cannon_mask;
    if (m == 0) return 0;
    const ScreenTable& penalty = colour == WHITE ? rank_screen_white_king : rank_screen_black_king;
    int v = 0;
    if (m & 0x1C0) v -= penalty[point_slot(b, r, e.left_near)][point_slot(b, r, e.left_far)];
    if (m & 0x007) v -= penalty[point_slot(b, r, e.right_near)][point_slot(b, r, e.right_far)];
    return v;
}

}  // namespace

int eval_rook_mobility(const Board& b) {
    int v = 0;
    for (int s : {SLOT_ROOK + 1, SLOT_ROOK + 3})
        if (b.slot_square[s]) v -= rook_lines(b, b.slot_square[s], BLACK);
    for (int s : {SLOT_ROOK, SLOT_ROOK + 2})
        if (b.slot_square[s]) v += rook_lines(b, b.slot_square[s], WHITE);
    return v;
}

int eval_rook_pairs(const Board& b) {
    int v = 0;
    for (int w : {SLOT_ROOK, SLOT_ROOK + 2}) {
        const Square white = b.slot_square[w];
        if (white == 0) continue;
        for (int k : {SLOT_ROOK + 1, SLOT_ROOK + 3})
            if (b.slot_square[k]) v += rook_pair(b, white, b.slot_square[k]);
    }
    return v;
}

int eval_king_file(const Board& b) { return king_file_side(b, WHITE) - king_file_side(b, BLACK); }

int king_rank_screens(const Board& b) { return king_rank_side(b, WHITE) - king_rank_side(b, BLACK); }
