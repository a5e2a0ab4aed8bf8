// Piece values and piece-square tables, and their adjustment to the material
// on the board.
#include "eval/pst.h"

#include "eval/params.h"

namespace {

// The board's table, which this file fills.
auto& pst = board_square_values;

using Source = std::array<int, 90>;

// Builds a table from rows written from rank 9 down to rank 0, files a to i.
constexpr Source from_rows(std::initializer_list<std::initializer_list<int>> rows) {
    // Squares that no row names stay 0, so an empty row leaves its whole rank neutral.
    Source t{};
    int rank = 9;
    for (const auto& row : rows) {
        int file = 0;
        for (int v : row) t[rank * 9 + file++] = v;
        // Stepped per row, not per value, so that an empty row still uses up its rank.
        --rank;
    }
    return t;
}

constexpr Source with_points(std::initializer_list<std::pair<const char*, int>> points) {
    Source t{};
    // The letter is the file and the digit the rank: "c4" becomes 4 * 9 + 2 = 38.
    for (const auto& [name, v] : points) t[(name[1] - '0') * 9 + (name[0] - 'a')] = v;
    return t;
}

// Positional share of each type, from White's side, by Square90.
constexpr std::array<Source, 7> pst_source = {
    from_rows({{-150, -125, -100, -75, -200, -75, -100, -125, -150},
               {200, 287, 387, 450, 675, 450, 387, 287, 200},
               {187, 250, 337, 400, 350, 400, 337, 250, 187},
               {175, 237, 325, 325, 325, 325, 325, 237, 175},
               {150, 200, 275, 275, 300, 275, 275, 200, 150},
               {12, 0, 75, 0, 50, 0, 75, 0, 12},
               {0, 0, 12, 0, 37, 0, 12, 0, 0},
               {},
               {},
               {}}),
    with_points({{"c4", 12}, {"g4", 12}, {"a2", -37}, {"i2", -37}, {"e2", 50}}),
    with_points({{"e1", 37}}),
    from_rows({{150, 137, 162, 175, 162, 175, 162, 137, 150},
               {137, 212, 250, 200, 175, 200, 250, 212, 137},
               {212, 225, 225, 275, 300, 275, 225, 225, 212},
               {180, 310, 257, 345, 287, 345, 257, 310, 180},
               {154, 214, 289, 286, 319, 286, 289, 214, 154},
               {127, 179, 257, 214, 274, 214, 257, 179, 127},
               {62, 97, 147, 140, 207, 140, 147, 97, 62},
               {75, 90, 135, 130, 162, 130, 135, 90, 75},
               {-25, 12, 0, 0, -225, 0, 0, 12, -25},
               {-75, -12, 45, -12, -137, -12, 45, -12, -75}}),
    from_rows({{207, 207, 182, 137, 100, 137, 182, 207, 207},
               {169, 194, 132, 125, 100, 125, 132, 194, 169},
               {169, 207, 107, 125, 125, 125, 107, 207, 169},
               {200, 200, 200, 209, 209, 209, 200, 200, 200},
               {175, 200, 187, 209, 209, 209, 187, 200, 175},
               {150, 212, 237, 221, 234, 221, 237, 212, 150},
               {175, 225, 225, 246, 259, 246, 225, 225, 175},
               {200, 200, 250, 271, 271, 271, 250, 200, 200},
               {200, 225, 275, 246, 271, 246, 275, 225, 200},
               {75, 200, 262, 259, 234, 259, 262, 200, 75}}),
    from_rows({{160, 222, 185, 315, 185, 315, 185, 222, 160},
               {230, 247, 255, 322, 335, 322, 255, 247, 230},
               {185, 235, 185, 315, 347, 315, 185, 235, 185},
               {255, 280, 292, 322, 367, 322, 292, 280, 255},
               {230, 255, 267, 297, 342, 297, 267, 255, 230},
               {242, 267, 280, 310, 335, 310, 280, 267, 242},
               {205, 230, 242, 272, 317, 272, 242, 230, 205},
               {142, 230, 192, 260, 230, 260, 192, 230, 142},
               {142, 205, 192, 235, 117, 235, 192, 205, 142},
               {67, 205, 180, 247, 55, 247, 180, 205, 67}}),
    with_points({{"d2", -300}, {"e2", -400}, {"f2", -300}, {"d1", -125}, {"e1", -150}, {"f1", -125},
                 {"d0", -62}, {"f0", -62}}),
};

// Knight gain per rank as it advances, for sides short of heavy material.
constexpr std::array<int, 10> knight_advance = {0, 0, 0, 0, 1, 2, 3, 3, 3, 1};

// 1 on files a-d of ranks 0-2, 2 on files f-i of ranks 0-2.
constexpr int pawn_wing(int p) {
    const int rank = p / 9, file = p % 9;
    if (rank > 2) return 0;
    // File e belongs to neither wing and gives 0.
    return file <= 3 ? 1 : file >= 5 ? 2 : 0;
}

// The weights repeat the knight, rook and cannon entries of piece_value as literals, so a change
// there has to be made here too. Two of each make 1800.
int heavy_material(const Board& b, int c) {
    return 200 * b.piece_count[W_KNIGHT + c] + 500 * b.piece_count[W_ROOK + c] + 200 * b.piece_count[W_CANNON + c];
}

// Knight bonus (a, b) for colour c, judged by its own pieces and the enemy's defenders.
std::pair<int, int> knight_bonus(const Board& b, int c) {
    const int u = b.piece_count[W_CANNON + c] + 2 * b.piece_count[W_ROOK + c] + b.piece_count[W_KNIGHT + c];
    const int e = 1 - c;
    const int defenders = b.piece_count[W_BISHOP + e] + b.piece_count[W_ADVISOR + e];
    // A rook counts double in u: rook and knight make 3 and earn (4, 4) whatever the enemy has,
    // while a lone rook makes 2 and needs an enemy with at most two bishops and advisors in all.
    if (u >= 3 || (u == 2 && defenders <= 2)) return {4, 4};
    return {2, 4};
}

// The predicate gets rank and file as White sees them, for either colour. Black's values carry the
// opposite sign, so a gain for Black is a negative v.
void add_on(int piece, int v, auto&& where) {
    for (int p = 0; p < 90; ++p)
        if (where(p / 9, p % 9)) pst[piece][p] = static_cast<std::int16_t>(pst[piece][p] + v);
}

bool has_pawn_on_wing(const Board& b, int c, int wing, bool turned) {
    // The pawn list ends at its first 0.
    for (int i = 0; b.pawn_list[c][i] != 0; ++i) {
        const int p = square_to_90[b.pawn_list[c][i]];
        // 89 - p turns the board by half, ranks and files alike: a white pawn on h8 is p = 79,
        // becomes 10 (b1) and so counts as wing 1.
        if (pawn_wing(turned ? 89 - p : p) == wing) return true;
    }
    return false;
}

}  // namespace

void pst_reset() {
    for (auto& row : pst) row.fill(0);
    for (int t = 0; t < 7; ++t) {
        for (int p = 0; p < 90; ++p) {
            // The source is in fifths of a point, added before a division that truncates: a pawn
            // on e8 gets (150 + 675) / 5 = 165, one on a4 (150 + 12) / 5 = 32.
            pst[2 * t][p] = static_cast<std::int16_t>((5 * piece_value[t] + pst_source[t][p]) / 5);
        }
        // Black's table is White's turned by half and negated, so mirrored pieces cancel exactly.
        // It needs its own loop: square 0 reads White's square 89, which is filled last.
        for (int p = 0; p < 90; ++p) pst[2 * t + 1][p] = static_cast<std::int16_t>(-pst[2 * t][89 - p]);
    }
}

void pst_adjust(const Board& b) {
    // Starting from the plain tables keeps the gains of an earlier call from piling up.
    pst_reset();
    if (!engine_params.eval_endgame_pawns) return;
    // White's own pieces decide here: two rooks and a knight make 1200 and still qualify, a cannon
    // more makes 1400 and does not.
    if (heavy_material(b, WHITE) <= 1200) {
        const auto [a, k] = knight_bonus(b, WHITE);
        // With (4, 4) a knight on rank 4 gains 4 + 4 * 1 = 8, one on rank 7 gains 4 + 4 * 3 = 16.
        for (int p = 0; p < 90; ++p)
            if (p / 9 >= 4) pst[W_KNIGHT][p] = static_cast<std::int16_t>(pst[W_KNIGHT][p] + a + k * knight_advance[p / 9]);
    }
    if (heavy_material(b, BLACK) <= 1200) {
        const auto [a, k] = knight_bonus(b, BLACK);
        // Ranks 5 down to 0 are Black's ranks 4 to 9, hence 9 - rank below; subtracting is a gain
        // for Black.
        for (int p = 0; p < 90; ++p)
            if (p / 9 <= 5)
                pst[B_KNIGHT][p] = static_cast<std::int16_t>(pst[B_KNIGHT][p] - (a + k * knight_advance[9 - p / 9]));
    }
    // For pawns it is the enemy's pieces that decide, with a limit of two rooks' worth.
    if (heavy_material(b, BLACK) <= 1000) {
        // The gain goes to the opposite wing: turned, wing 1 means a white pawn on files f-i of
        // ranks 7-9, and it is files a-d there that rise. Pawns on both wings raise both.
        if (has_pawn_on_wing(b, WHITE, 1, true)) add_on(W_PAWN, 10, [](int r, int f) { return r >= 7 && f <= 3; });
        if (has_pawn_on_wing(b, WHITE, 2, true)) add_on(W_PAWN, 10, [](int r, int f) { return r >= 7 && f >= 5; });
    }
    if (heavy_material(b, WHITE) <= 1000) {
        // Ranks 0-2 are already the far end for Black, so no turn is needed; again a pawn on one
        // wing raises the other.
        if (has_pawn_on_wing(b, BLACK, 1, false)) add_on(B_PAWN, -10, [](int r, int f) { return r <= 2 && f >= 5; });
        if (has_pawn_on_wing(b, BLACK, 2, false)) add_on(B_PAWN, -10, [](int r, int f) { return r <= 2 && f <= 3; });
    }
}
