// Move ordering: killers and histories per thread, and the staged move picker.
#pragma once

#include <array>
#include <cstdint>

#include "board/board.h"
#include "board/moves.h"

constexpr int KILLER_HEIGHTS = 64;
constexpr int HISTORY_SIZE = PIECE_INDEX_COUNT * 90;  // piece index x 90 + to point
constexpr int SHARE_ONE = 16384;                      // success share of a move that always cuts

// One thread's ordering tables, reset when its search starts.
struct OrderTables {
    std::array<std::array<Move, 2>, KILLER_HEIGHTS> killers;
    std::array<std::uint16_t, HISTORY_SIZE> history;
    std::array<std::uint16_t, HISTORY_SIZE> history_hits;
    std::array<std::uint16_t, HISTORY_SIZE> history_tries;
};

// Stage codes of the picker.
enum Stage : int {
    STAGE_EVASIONS = 1,
    STAGE_HASH = 2,
    STAGE_CAPTURES = 3,
    STAGE_BAD_CAPTURES = 4,
    STAGE_KILLERS = 5,
    STAGE_QUIET = 6,
    STAGE_Q_EVASIONS = 7,
    STAGE_Q_CAPTURES = 8,
    STAGE_Q_CHECKS = 9,
    STAGE_END = 10,
};

// The stage sequences; a picker starts at one of the positions below and runs to an end code.
constexpr std::array<int, 15> stage_table = {
    STAGE_EVASIONS, STAGE_END,                                                        // in check
    STAGE_HASH, STAGE_CAPTURES, STAGE_KILLERS, STAGE_QUIET, STAGE_BAD_CAPTURES, STAGE_END,  // full width
    STAGE_Q_EVASIONS, STAGE_END,                                                      // quiescence in check
    STAGE_Q_CAPTURES, STAGE_Q_CHECKS, STAGE_END,                                      // with quiet checks
    STAGE_Q_CAPTURES, STAGE_END,                                                      // captures only
};
constexpr int START_FULL_CHECK = 0, START_FULL = 2, START_Q_CHECK = 8, START_Q_CHECKS = 10,
              START_Q_CAPTURES = 13;

struct MovePicker {
    int depth;
    int height;
    Move hash_move;
    Move killer1, killer2;
    int stage_position;
    int stage;
    int position;
    int move_value;  // success share of the move last returned
    Board* board;
    const AttackInfo* attack;
    MoveList moves;
    MoveList bad_captures;
};

void search_tables_reset(OrderTables& t);

// 7 x victim type - attacker type.
int capture_score(Move m, const Board& b);
// Worth searching early: the victim is a pawn, knight, cannon or rook, or the exchange does not lose.
bool capture_is_good(Move m, const Board& b);

void picker_init(MovePicker& p, Board& b, const AttackInfo& attack, int depth, int height, Move hash_move,
                 const OrderTables& t);
Move picker_next(MovePicker& p, const OrderTables& t);
void picker_init_quiesce(MovePicker& p, Board& b, const AttackInfo& attack, bool want_checks);
Move picker_next_quiesce(MovePicker& p);

// Scores a whole list as the in-check list is scored (also used for the root moves).
void score_moves(MoveList& list, const Board& b, int height, Move hash_move, const OrderTables& t);

void history_good(Move m, const Board& b, int depth, int height, OrderTables& t);
void history_tried(Move m, const Board& b, OrderTables& t);
void history_cutoff(Move m, const Board& b, OrderTables& t);

inline int history_index(Move m, const Board& b) {
    return piece_index_of[b.squares[move_from_square(m)]] * 90 + move_to(m);
}
