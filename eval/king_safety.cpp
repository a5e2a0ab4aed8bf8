// King safety terms: cannons facing a king with attackers near, exposed kings,
// enemy pawns by the palace, enemy knights next to it, and kings walled in.
// Each side's part is computed from that king's view (a danger is negative).
#include "eval/eval_tables.h"
#include "eval/terms.h"

namespace {

constexpr std::array<int, 2> back_rank = {0, 9};
constexpr std::array<Square, 2> palace_centre_square = {square_of(4, 1), square_of(4, 8)};  // e1, e8
// File part of a facing cannon: ranks 3-9 for White's king, 0-6 for Black's (bit 9 - rank).
constexpr std::array<int, 2> file_threat_mask = {0x7F, 0x3F8};

// OR of a king's zone table over the pawns of one colour.
int pawn_zone(const Board& b, const ZoneTable& zone, int king_colour, int pawn_colour) {
    const auto& z = zone[king_colour];
    const auto& sq = b.slot_square;
    const int s = SLOT_PAWN + pawn_colour;
    return z[sq[s]] | z[sq[s + 2]] | z[sq[s + 4]] | z[sq[s + 6]] | z[sq[s + 8]];
}

// The pieces of one side that the king terms look at, as Squares (0 when missing).
struct Attackers {
    Square rook1, rook2, knight1, knight2, cannon1, cannon2;
};
Attackers attackers_of(const Board& b, int e) {
    const auto& sq = b.slot_square;
    return {sq[SLOT_ROOK + e], sq[SLOT_ROOK + 2 + e], sq[SLOT_KNIGHT + e], sq[SLOT_KNIGHT + 2 + e],
            sq[SLOT_CANNON + e], sq[SLOT_CANNON + 2 + e]};
}

int king_threats_side(const Board& b, int c) {
    const int e = 1 - c;
    const int pawns = pawn_zone(b, zone_pawns, c, e);
    const int own_knights = zone_pawns[c][b.slot_square[SLOT_KNIGHT + c]] | zone_pawns[c][b.slot_square[SLOT_KNIGHT + 2 + c]];
    // A knight of the palace's wing behind an enemy pawn on the third rank.
    int v = (own_knights & 3 & (pawns >> 2)) ? -15 : 0;

    const Square k = b.slot_square[SLOT_KING + c];
    const int i = palace_index[c][k];
    if (i < 0) return v;
    const int r = square_rank(k), f = square_file(k);
    const Attackers a = attackers_of(b, e);

    // Enemy cannons facing the king with nothing between.
    const int rank_part =
        rank_ray[f][b.rank_bits[r]] & (rank_cannon_bits[a.cannon1][r] | rank_cannon_bits[a.cannon2][r]) & 0x1C7;
    const int file_part = file_ray[r][b.file_bits[f]] & (file_cannon_bits[a.cannon1][f] | file_cannon_bits[a.cannon2][f]) &
                          file_threat_mask[c];
    const bool centre_held = b.squares[palace_centre_square[c]] != 0;
    const int j = rank_part | (r == back_rank[c] && centre_held ? 0x20 : 0) | (f - 3) * 8;
    if (rank_part | file_part) {
        int near = 0;
        if (file_part) near = neighbour_block[c][i][b.square_slot[k - 1]][b.square_slot[k + 1]];
        else if (rank_part & 0x44) near = NEAR_BIT;  // the cannon on file c or g
        const int type = threat_type[j] | (file_part ? 8 : 0);
        const int index = type | zone_rook_first[c][a.rook1] | zone_rook_second[c][a.rook2] |
                          zone_knights[c][a.knight1] | zone_knights[c][a.knight2] |
                          (zone_cannons[c][a.cannon1] & zone_cannons[c][a.cannon2]) | (pawns & 0x1800) | near;
        v -= king_danger[index];
    }

    // A king that has left its back rank with attackers on its wing.
    if (r != back_rank[c] && threat_type[j] == 0) {
        auto exposed = [&](const ZoneTable& zone, const ZoneTable& cannon_zone, int pawn_bit) {
            const auto& z = zone[c];
            const int index = z[a.rook1] << 4 | z[a.rook2] << 3 | (z[a.knight1] | z[a.knight2]) << 2 | pawn_bit << 1 |
                              (cannon_zone[c][a.cannon1] | cannon_zone[c][a.cannon2]);
            return exposed_king[index];
        };
        if (f == 3) v -= exposed(exposed_zone_d, exposed_cannon_d, pawns & 1);
        else if (f == 5) v -= exposed(exposed_zone_f, exposed_cannon_f, (pawns >> 1) & 1);
        else v -= exposed(exposed_zone_d, exposed_cannon_d, 0) + exposed(exposed_zone_f, exposed_cannon_f, 0);
    }
    return v;
}

int palace_pawns_side(const Board& b, int c) {
    const Square k = b.slot_square[SLOT_KING + c];
    const int i = palace_index[c][k];
    if (i < 0) return 0;
    const int e = 1 - c;
    const int advisors = b.piece_count[W_ADVISOR + c];
    const int shape = advisor_shape(b.slot_square[SLOT_ADVISOR + c], b.slot_square[SLOT_ADVISOR + 2 + c]);
    // Three advisors or more are scored as none.
    const int cls = pawn_class[(advisors < 3 ? advisors : 3) * 64 + shape * 16 + i];
    int v = 0;
    for (int s = SLOT_PAWN + e; s < SLOT_COUNT; s += 2) {
        const Square sq = b.slot_square[s];
        v -= pawn_danger[c == WHITE ? sq : square_turned(sq)][cls];
    }

    // Enemy rooks in the own half against a palace short of advisors.
    const Attackers a = attackers_of(b, e);
    if (advisors < 2 && (own_half[c][a.rook1] || own_half[c][a.rook2])) {
        const int king_rank = c == WHITE ? square_rank(k) : 9 - square_rank(k);
        const int index = king_rank << 5 | bare_rook_zone[c][a.rook1] << 4 | bare_rook_zone[c][a.rook2] << 3 |
                          (bare_knight_zone[c][a.knight1] | bare_knight_zone[c][a.knight2]) << 2 |
                          pawn_zone(b, bare_pawn_zone, c, e) << 1 | advisors;
        v -= bare_palace[index];
    }
    return v;
}

// The penalty (positive) for enemy knights next to the palace of king colour c.
int palace_knights_penalty(const Board& b, int c) {
    const int e = 1 - c;
    const auto& sq = b.slot_square;
    int flags = palace_knight_flags_knight[c][sq[SLOT_KNIGHT + e]] | palace_knight_flags_knight[c][sq[SLOT_KNIGHT + 2 + e]];
    if (flags == 0) return 0;
    const int centre = b.square_slot[palace_centre_square[c]];
    flags |= palace_knight_flags_king[c][sq[SLOT_KING + c]] | palace_knight_flags_cannon[c][sq[SLOT_CANNON + e]] |
             palace_knight_flags_cannon[c][sq[SLOT_CANNON + 2 + e]] |
             (centre == SLOT_ADVISOR + c || centre == SLOT_ADVISOR + 2 + c ? 1 : 0);
    const int weight = (b.piece_count[W_KNIGHT + e] + b.piece_count[W_CANNON + e]) * 8 + b.piece_count[W_ROOK + e] * 16;
    return weight * palace_attack_weight[flags];
}

int king_exit_value(const Board& b, int c) {
    const Square k = b.slot_square[SLOT_KING + c];
    if (palace_index[c][k] < 0) return 0;
    const KingExits& x = king_exit_record[k];
    const auto& cls = exit_class[c];
    const int v = (cls[b.square_slot[x.square[0]]] | cls[b.square_slot[x.square[1]]] << 2 |
                   cls[b.square_slot[x.square[2]]] << 4 | 0xC0) &
                  x.mask;
    return exit_penalty[b.piece_list_size[c]][exit_category[v]];
}

}  // namespace

int eval_king_threats(const Board& b) { return king_threats_side(b, WHITE) - king_threats_side(b, BLACK); }

int eval_palace_pawns(const Board& b) { return palace_pawns_side(b, WHITE) - palace_pawns_side(b, BLACK); }

int palace_knights(const Board& b) { return palace_knights_penalty(b, BLACK) - palace_knights_penalty(b, WHITE); }

int king_exits(const Board& b) { return king_exit_value(b, WHITE) - king_exit_value(b, BLACK); }
