// Search parameters (from the options, handed down by the engine), mate scores and
// principal variations.
#pragma once

#include <cstdint>

#include "board/board.h"

constexpr int MATE_VALUE = 30000;
constexpr int MATE_THRESHOLD = 29744;  // beyond this a score means mate
constexpr int NO_SCORE = -32767;       // a node that has no score yet
constexpr int PV_SIZE = 64;            // a variation holds at most 63 moves and its 0

// The network's centipawns in the engine's units (a pawn is 30), kept clear of mate scores.
constexpr int UNITS_PER_PAWN = 30;
constexpr int NNUE_SCORE_BOUND = 20000;
constexpr int units_of_centipawns(int cp) {
    const std::int64_t units = std::int64_t{cp} * UNITS_PER_PAWN / 100;  // any int, even an odd file's
    return units < -NNUE_SCORE_BOUND ? -NNUE_SCORE_BOUND : units > NNUE_SCORE_BOUND ? NNUE_SCORE_BOUND : static_cast<int>(units);
}

struct SearchParams {
    bool null_enabled;
    bool null_fail_high_only;
    int null_reduction;  // 1/64 ply
    bool verify_enabled;
    bool verify_endgame_only;
    int verify_reduction;  // 1/64 ply
    bool history_pruning;
    int history_threshold;  // success share, 0..16384
    bool ext_history_pruning;
    bool futility_pruning;
    int ext_futility_margin;
    bool delta_pruning;
    int delta_margin;
    int qs_check_floor;  // quiet checks while the quiescence depth is at least 64 x this
};

// Written by the driver before the search threads start, read-only while they run.
extern SearchParams search_params;


constexpr bool is_mate_value(int v) { return v < -MATE_THRESHOLD || v > MATE_THRESHOLD; }
// Mate scores count from the root in the search and from the stored position in the table.
constexpr int value_to_tt(int v, int height) {
    return v < -MATE_THRESHOLD ? v - height : v > MATE_THRESHOLD ? v + height : v;
}
constexpr int value_from_tt(int v, int height) {
    return v < -MATE_THRESHOLD ? v + height : v > MATE_THRESHOLD ? v - height : v;
}
// Moves to mate for the report line: positive when the side to move mates, 0 for no mate.
constexpr int mate_in_moves(int v) {
    return v > MATE_THRESHOLD ? (30001 - v) / 2 : v < -MATE_THRESHOLD ? -((v + 30000) / 2) : 0;
}

// dst = m followed by src (with its terminating 0).
inline void pv_cat(Move* dst, Move m, const Move* src) {
    *dst++ = m;
    while ((*dst++ = *src++) != 0) {}
}
inline void pv_copy(Move* dst, const Move* src) {
    while ((*dst++ = *src++) != 0) {}
}
