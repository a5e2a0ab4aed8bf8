// Tables of the positional terms. A piece is found by its slot; tables read at
// pieces are indexed by its Square (0 for a missing piece reads 0), those of
// lines by rank or file and occupancy, a few by the point p = 9 * rank + file
// (Square90; 90 for a missing piece reads 0 or "none").
// Tables declared const are built at compile time; the others are written once
// by eval_tables_init and read-only afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "board/board.h"

constexpr int NO_POINT = 90;
constexpr int SLOT_COUNT = 34;

// ---- Reading the Board by point and slot ----
// Slots of White's pieces; Black's are one higher, a second piece of a kind two higher.
constexpr int SLOT_KING = 2, SLOT_ADVISOR = 4, SLOT_BISHOP = 8, SLOT_KNIGHT = 12;
constexpr int SLOT_ROOK = 16, SLOT_CANNON = 20, SLOT_PAWN = 24;
// The point of the piece holding a slot; 90 when that piece is off the board.
inline int slot_point(const Board& b, int slot) { return square_to_90[b.slot_square[slot]]; }
// The slot of the piece on a playable point: 0 when empty or slotless.
inline int point_slot(const Board& b, int rank, int file) { return b.square_slot[square_of(file, rank)]; }

// ---- Geometry ----
// How q lies from p: 0 file below, 1 file above, 2 rank left, 3 rank right,
// 4 knight's move, 5 elephant's move, 6 diagonal neighbour, 7 otherwise.
extern const std::array<std::array<std::uint8_t, 128>, 91> point_relation;
enum PointRelation : int {
    REL_BELOW, REL_ABOVE, REL_LEFT, REL_RIGHT, REL_KNIGHT, REL_ELEPHANT, REL_DIAGONAL, REL_NONE
};
// Tables indexed by the Square of a piece (as the Board's slot_square gives it):
// 256 entries, 0 off the board, so that the Square 0 of a missing piece reads 0.
template <class T>
using SquareTable = std::array<T, 256>;
// Bit (8 - file) when the square is on the rank, bit (9 - rank) when it is on the file.
extern const SquareTable<std::array<std::int16_t, 10>> rank_cannon_bits;
extern const SquareTable<std::array<std::int16_t, 9>> file_cannon_bits;
// The square seen from the other side of the board (turned by 180 degrees): 254 - s.
constexpr Square square_turned(Square s) { return 254 - s; }

// ---- Lines (built by eval_tables_init) ----
// A rook's reach along a rank [file][rank_bits] or file [rank][file_bits]:
// the bits of the points it moves to or captures on.
extern std::array<std::array<std::uint16_t, 512>, 9> rank_ray;
extern std::array<std::array<std::uint16_t, 1024>, 10> file_ray;

// The nearest occupied points on each side of a rook and what they leave it.
struct LineScan {
    std::int8_t low;    // nearest occupied rank below (file left), -1 if none
    std::int8_t high;   // nearest occupied rank above (file right), 10 (9) if none
    std::int8_t value;  // mobility value of the line
    std::uint8_t flags; // FILE_* or RANK_* bits below
    std::int8_t count;  // room to move on the line
};
constexpr int FILE_BOXED = 4, RANK_BOXED = 8;   // span of at most 2
constexpr int FILE_REACH = 1, RANK_REACH = 2;   // reaches the far side
constexpr int FILE_SHORT = 16, RANK_SHORT = 32; // span of at most 5
extern std::array<std::array<LineScan, 1024>, 10> file_scan;  // [rank][file_bits]
extern std::array<std::array<LineScan, 512>, 9> rank_scan;    // [file][rank_bits]

// The first three occupied points on each side, nearest first (10 on a file,
// 9 on a rank when missing), and the opposed-rook values numbered 6 to 15.
struct LineTriples {
    std::array<std::int8_t, 3> low;
    std::array<std::int8_t, 3> high;
    std::array<std::int8_t, 10> pair;  // pair[n - 6] is value number n
};
extern std::array<std::array<LineTriples, 10>, 1024> file_triples;  // [file_bits][rank]
extern std::array<std::array<LineTriples, 9>, 512> rank_triples;    // [rank_bits][file]

// Screens on a king's rank, [rank_bits][king file - 3]: the first two occupied files
// on each side, and the bits of the third occupied point of each side.
struct RankScreens {
    std::int8_t left_near, left_far, right_near, right_far;
    std::int16_t cannon_mask;
};
extern std::array<std::array<RankScreens, 3>, 512> rank_screens;
// Screens on a king's file, scanning away from its back rank, indexed
// [file_bits][ranks from the back rank]: the ranks of the first two occupied
// points and the bit of the third.
struct FileScreens {
    std::int8_t near, far;
    std::int16_t cannon_mask;
};
extern std::array<std::array<FileScreens, 3>, 1024> file_screens_white;
extern std::array<std::array<FileScreens, 3>, 1024> file_screens_black;
// Penalty for a cannon behind two screens, [slot next to the king][slot next to the cannon].
using ScreenTable = std::array<std::array<std::int16_t, SLOT_COUNT>, SLOT_COUNT>;
extern ScreenTable rank_screen_black_king, rank_screen_white_king;
extern ScreenTable file_screen_black_king, file_screen_white_king;

// ---- Rooks ----
extern const SquareTable<std::int8_t> rook_trap;  // White's view; Black reads the turned square
// Shape of a side's home advisors from their two squares: 0 only the left home
// point held (d0 or f9), 1 only the right one (f0 or d9), 3 both or neither.
extern const SquareTable<std::uint8_t> advisor_home;  // 1 on d0 and f9, 2 on f0 and d9
constexpr std::array<int, 4> advisor_shape_of = {3, 0, 1, 3};
inline int advisor_shape(Square a, Square b) { return advisor_shape_of[advisor_home[a] | advisor_home[b]]; }
constexpr std::array<int, 2> gap_file = {5, 3};  // shape 0 leaves f open, shape 1 d
extern const SquareTable<std::array<std::int8_t, 2>> gap_rook_bonus;  // [square][shape], Black rook's view

// ---- King safety ----
// A zone table per king colour, [king colour][square]: the White king's zone,
// then the Black king's (the same mirrored across the river, or turned by 180
// degrees where the term says so); the bits name enemy pieces near that king.
using ZoneTable = std::array<SquareTable<std::int16_t>, 2>;
extern const ZoneTable zone_rook_first;
extern const ZoneTable zone_rook_second;
extern const ZoneTable zone_knights;
extern const ZoneTable zone_pawns;
extern const ZoneTable zone_cannons;
extern const ZoneTable exposed_zone_d;
extern const ZoneTable exposed_zone_f;
extern const ZoneTable exposed_cannon_d;
extern const ZoneTable exposed_cannon_f;
// King square -> 0..8 (d0 e0 f0 d1 ... f2, Black turned by 180 degrees); -1 outside its palace.
extern const ZoneTable palace_index;
extern const std::array<int, 512> threat_type;
extern std::array<std::int16_t, 16384> king_danger;
// Bit 13 when a king facing a file cannon is hemmed in by its own neighbours,
// [king colour][palace index][slot on the king's left][slot on its right].
extern std::array<std::array<ScreenTable, 9>, 2> neighbour_block;
constexpr int NEAR_BIT = 1 << 13;
extern const std::array<int, 32> exposed_king;
extern const std::array<int, 256> pawn_class;  // [advisors * 64 + shape * 16 + palace index]
extern const SquareTable<std::array<std::int8_t, 13>> pawn_danger;  // [square][class], White king's view
extern const std::array<int, 128> bare_palace;
extern const ZoneTable bare_rook_zone;    // enemy rook on ranks 0-5 (turned for Black)
extern const ZoneTable bare_knight_zone;  // enemy knight on c-g of ranks 0-3
extern const ZoneTable bare_pawn_zone;    // enemy pawn on d1-f2
// Flags of palace_knights by what stands where.
extern const ZoneTable palace_knight_flags_knight;
extern const ZoneTable palace_knight_flags_king;
extern const ZoneTable palace_knight_flags_cannon;
extern const std::array<int, 256> palace_attack_weight;
// The squares a king can step to inside its palace, and the mask of used class fields.
struct KingExits {
    std::array<std::uint8_t, 3> square;  // a two-exit point repeats its first exit
    std::uint8_t mask;                   // 0x3F three exits, 0x4F two, 0 outside a palace
};
extern const SquareTable<KingExits> king_exit_record;
extern const std::array<std::array<int, SLOT_COUNT>, 2> exit_class;  // [king colour][slot]
extern const std::array<int, 256> exit_category;
extern const std::array<std::array<int, 4>, 17> exit_penalty;  // [non-pawn pieces][category]

// ---- Knights, [knight colour][occupant slot][knight point] ----
using KnightTable = std::array<std::array<std::array<std::int8_t, 91>, SLOT_COUNT>, 2>;
extern const KnightTable knight_front;  // piece on the point in front
extern const KnightTable knight_back;   // piece on the point behind
extern const KnightTable knight_edge;   // piece on the inner neighbour of an edge knight
extern const std::array<int, 91> edge_inner_step;      // Square step to that neighbour; 0 for none
extern const std::array<int, 91> knight_bishop_point;  // 1 White's, 2 Black's elephant points
