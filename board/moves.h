// Move lists, the rules of movement as attack tests, the generators and the
// legality tests.
#pragma once

#include "board/board.h"

// No position that set-up accepts has more pseudo-legal moves than 15 sliders
// with 17 moves each plus a king's 4; one more entry holds the sort sentinel.
constexpr int MAX_MOVES = 320;

struct MoveList {
    int count;
    std::array<Move, MAX_MOVES> moves;
    std::array<std::int16_t, MAX_MOVES> scores;
};

struct AttackInfo {
    int checker_types;  // OR of the codes of rook, cannon and knight checkers
    int checker_count;
    std::array<int, 5> checker_squares;  // 0-ended
    std::array<int, 5> checker_steps;    // unit step from the king towards a line checker, else 0
};

// ---- Move-geometry tables, indexed by the difference of two Squares ----
// Any difference of two mailbox indices (-255..255) stays inside these tables.
constexpr int DELTA_OFFSET = 256;
struct DeltaTable {
    std::array<int, 2 * DELTA_OFFSET> v;
    constexpr int operator[](int d) const { return v[d + DELTA_OFFSET]; }
};
extern const DeltaTable delta_line_step;     // unit step along a rank or file, 1..9 steps apart
extern const DeltaTable delta_step;          // line step, or the difference of a single piece move
extern const DeltaTable delta_attackers;     // type bits of the pieces that can attack across d
extern const DeltaTable knight_leg_of_delta; // knight leg, or elephant eye, as an offset from the mover
extern const DeltaTable discovery_step;      // line step, or a knight_pair_of index for diagonal steps
extern const std::array<int, 25> knight_pair_of;

// The occupied points nearest a point of a rank or file, on its low side (towards file a,
// or rank 0) and on its high side, as a number of steps: first[side] the nearest,
// second[side] the next one beyond it; 0 when there is none. Indexed by the point's place
// on the line and the line's occupancy bits (Board::rank_bits or file_bits).
struct LineTargets {
    std::array<std::uint8_t, 2> first;
    std::array<std::uint8_t, 2> second;
};
constexpr int LOW_SIDE = 0, HIGH_SIDE = 1;
extern const std::array<std::array<LineTargets, 512>, 9> rank_targets;    // [file][rank_bits]
extern const std::array<std::array<LineTargets, 1024>, 10> file_targets;  // [rank][file_bits]

// Destination lists per Square, each 0-ended.
extern const std::array<std::array<int, 9>, 256> knight_destinations;
extern const std::array<std::array<int, 5>, 256> elephant_destinations;
extern const std::array<std::array<int, 5>, 256> king_destinations;

// ---- Attack and check detection ----
bool square_attacked(const Board& b, Square target, int attacker);
bool king_destination_attacked(const Board& b, Square from, Square to, int attacker);
bool board_in_check(const Board& b);
void collect_checkers(AttackInfo& info, const Board& b);
bool move_gives_check(Move m, Board& b);
bool move_exposes_king(const Board& b, Square from, Square to, int colour);
bool board_is_mated(Board& b);
bool path_is_clear(const Board& b, Square from, Square to);
bool one_screen_between(const Board& b, Square from, Square to);
bool cannon_move_possible(const Board& b, Square from, Square to);

// ---- Generation ----
void list_moves(MoveList& list, const Board& b);
void list_captures(MoveList& list, const Board& b);
void list_quiet_moves(MoveList& list, const Board& b);
void list_legal_moves(MoveList& list, Board& b);
using MoveTest = bool (*)(Move, const Board&);
void move_list_filter(MoveList& list, const Board& b, MoveTest test, bool wanted);
void move_list_sort(MoveList& list);
void move_list_copy(MoveList& dst, const MoveList& src);
void move_list_score_by_code(MoveList& list);
inline void move_list_add(MoveList& list, Move m) { list.moves[list.count++] = m; }

// ---- Check evasions ----
bool generate_evasions(MoveList& list, Board& b, const AttackInfo& info, bool legal, bool find_any);
void list_evasions(MoveList& list, Board& b, const AttackInfo& info);
void list_legal_evasions(MoveList& list, Board& b, const AttackInfo& info);
bool has_legal_evasion(Board& b, const AttackInfo& info);

// ---- Legality tests ----
bool move_is_playable(Move m, const Board& b);
bool quiet_move_is_playable(Move m, const Board& b);
bool move_leaves_king_safe(Move m, const Board& b);
bool move_is_capture(Move m, const Board& b);
// Plays the move and looks at the mover's king from scratch; slow, exact in every position.
bool move_is_legal_exact(Move m, Board& b);

// ---- Quiet checking moves ----
void list_checks(MoveList& list, Board& b);
