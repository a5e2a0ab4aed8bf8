// King safety terms: cannons facing a king with attackers near, exposed kings,
// enemy pawns by the palace, enemy knights next to it, and kings walled in.
// Each side's part is computed from that king's view (a danger is negative).
#include "eval/eval_tables.h"
#include "eval/terms.h"

namespace {

constexpr std::array<int, 2> back_rank = {0, 9};
constexpr std::array<int, 2> palace_centre_point = {13, 76};  // e1, e8
// File part of a facing cannon: ranks 3-9 for White's king, 0-6 for Black's (bit 9 - rank).
constexpr std::array<int, 2> file_threat_mask = {0x7F, 0x3F8};

// OR of a zone table over the pawns of one colour.
int pawn_zone(const Board& b, const ZoneTable& zone, int king_colour, int pawn_colour) {
    int bits = 0;
    for (int s = SLOT_PAWN + pawn_colour; s < SLOT_COUNT; s += 2) bits |= zone[king_colour][slot_point(b, s)];
    return bits;
}

int king_threats_side(const Board& b, int c) {
    const int e = 1 - c;
    const int pawns = pawn_zone(b, zone_pawns, c, e);
    const int own_knights = zone_pawns[c][slot_point(b, SLOT_KNIGHT + c)] | zone_pawns[c][slot_point(b, SLOT_KNIGHT + 2 + c)];
    // A knight of the palace's wing behind an enemy pawn on the third rank.
    int v = (own_knights & 3 & (pawns >> 2)) ? -15 : 0;

    const int k = slot_point(b, SLOT_KING + c);
    const int i = palace_index[c][k];
    if (i < 0) return v;
    const int r = point_rank[k], f = point_file[k];
    const int rook1 = slot_point(b, SLOT_ROOK + e), rook2 = slot_point(b, SLOT_ROOK + 2 + e);
    const int knight1 = slot_point(b, SLOT_KNIGHT + e), knight2 = slot_point(b, SLOT_KNIGHT + 2 + e);
    const int cannon1 = slot_point(b, SLOT_CANNON + e), cannon2 = slot_point(b, SLOT_CANNON + 2 + e);

    // Enemy cannons facing the king with nothing between.
    const int rank_part = rank_ray[f][b.rank_bits[r]] & (rank_cannon_bits[cannon1][r] | rank_cannon_bits[cannon2][r]) & 0x1C7;
    const int file_part = file_ray[r][b.file_bits[f]] & (file_cannon_bits[cannon1][f] | file_cannon_bits[cannon2][f]) &
                          file_threat_mask[c];
    const bool centre_held = b.squares[square_from_90[palace_centre_point[c]]] != 0;
    const int j = rank_part | (r == back_rank[c] && centre_held ? 0x20 : 0) | (f - 3) * 8;
    if (rank_part | file_part) {
        int near = 0;
        if (file_part) near = neighbour_block[c][i][point_slot(b, r, f - 1)][point_slot(b, r, f + 1)];
        else if (rank_part & 0x44) near = NEAR_BIT;  // the cannon on file c or g
        const int type = threat_type[j] | (file_part ? 8 : 0);
        const int index = type | zone_rook_first[c][rook1] | zone_rook_second[c][rook2] | zone_knights[c][knight1] |
                          zone_knights[c][knight2] | (zone_cannons[c][cannon1] & zone_cannons[c][cannon2]) |
                          (pawns & 0x1800) | near;
        v -= king_danger[index];
    }

    // A king that has left its back rank with attackers on its wing.
    if (r != back_rank[c] && threat_type[j] == 0) {
        auto exposed = [&](const ZoneTable& zone, const ZoneTable& cannon_zone, int pawn_bit) {
            const int index = zone[c][rook1] << 4 | zone[c][rook2] << 3 | (zone[c][knight1] | zone[c][knight2]) << 2 |
                              pawn_bit << 1 | (cannon_zone[c][cannon1] | cannon_zone[c][cannon2]);
            return exposed_king[index];
        };
        if (f == 3) v -= exposed(exposed_zone_d, exposed_cannon_d, pawns & 1);
        else if (f == 5) v -= exposed(exposed_zone_f, exposed_cannon_f, (pawns >> 1) & 1);
        else v -= exposed(exposed_zone_d, exposed_cannon_d, 0) + exposed(exposed_zone_f, exposed_cannon_f, 0);
    }
    return v;
}

int palace_pawns_side(const Board& b, int c) {
    const int k = slot_point(b, SLOT_KING + c);
    const int i = palace_index[c][k];
    if (i < 0) return 0;
    const int e = 1 - c;
    const int advisors = b.piece_count[W_ADVISOR + c];
    const int shape = advisor_shape[slot_point(b, SLOT_ADVISOR + c)][slot_point(b, SLOT_ADVISOR + 2 + c)];
    // Three advisors or more are scored as none.
    const int cls = pawn_class[(advisors < 3 ? advisors : 3) * 64 + shape * 16 + i];
    int v = 0;
    for (int s = SLOT_PAWN + e; s < SLOT_COUNT; s += 2) {
        const int p = slot_point(b, s);
        v -= pawn_danger[c == WHITE ? p : point_turned[p]][cls];
    }

    // Enemy rooks in the own half against a palace short of advisors.
    const int rook1 = slot_point(b, SLOT_ROOK + e), rook2 = slot_point(b, SLOT_ROOK + 2 + e);
    const bool rook_in_half = own_half[c][b.slot_square[SLOT_ROOK + e]] || own_half[c][b.slot_square[SLOT_ROOK + 2 + e]];
    if (advisors < 2 && rook_in_half) {
        const int king_rank = c == WHITE ? point_rank[k] : 9 - point_rank[k];
        const int index = king_rank << 5 | bare_rook_zone[c][rook1] << 4 | bare_rook_zone[c][rook2] << 3 |
                          (bare_knight_zone[c][slot_point(b, SLOT_KNIGHT + e)] |
                           bare_knight_zone[c][slot_point(b, SLOT_KNIGHT + 2 + e)]) << 2 |
                          pawn_zone(b, bare_pawn_zone, c, e) << 1 | advisors;
        v -= bare_palace[index];
    }
    return v;
}

// The penalty (positive) for enemy knights next to the palace of king colour c.
int palace_knights_penalty(const Board& b, int c) {
    const int e = 1 - c;
    int flags = palace_knight_flags_knight[c][slot_point(b, SLOT_KNIGHT + e)] |
                palace_knight_flags_knight[c][slot_point(b, SLOT_KNIGHT + 2 + e)];
    if (flags == 0) return 0;
    const int centre = point_slot(b, palace_centre_point[c]);
    flags |= palace_knight_flags_king[c][slot_point(b, SLOT_KING + c)] |
             palace_knight_flags_cannon[c][slot_point(b, SLOT_CANNON + e)] |
             palace_knight_flags_cannon[c][slot_point(b, SLOT_CANNON + 2 + e)] |
             (centre == SLOT_ADVISOR + c || centre == SLOT_ADVISOR + 2 + c ? 1 : 0);
    const int attackers = (b.piece_count[W_KNIGHT + e] + b.piece_count[W_CANNON + e]) * 8 + b.piece_count[W_ROOK + e] * 16;
    return attackers * palace_attack_weight[flags];
}

int king_exit_value(const Board& b, int c) {
    const int k = slot_point(b, SLOT_KING + c);
    if (palace_index[c][k] < 0) return 0;
    const KingExits& x = king_exit_record[k];
    const auto& cls = exit_class[c];
    const int v = (cls[point_slot(b, x.point[0])] | cls[point_slot(b, x.point[1])] << 2 |
                   cls[point_slot(b, x.point[2])] << 4 | 0xC0) &
                  x.mask;
    return exit_penalty[b.piece_list_size[c]][exit_category[v]];
}

}  // namespace

int eval_king_threats(const Board& b) { return king_threats_side(b, WHITE) - king_threats_side(b, BLACK); }

int eval_palace_pawns(const Board& b) { return palace_pawns_side(b, WHITE) - palace_pawns_side(b, BLACK); }

int palace_knights(const Board& b) { return palace_knights_penalty(b, BLACK) - palace_knights_penalty(b, WHITE); }

int king_exits(const Board& b) { return king_exit_value(b, WHITE) - king_exit_value(b, BLACK); }
