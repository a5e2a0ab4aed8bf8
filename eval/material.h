// The material table: per combination of piece counts, an imbalance
// correction and the id of the recogniser that scores the ending.
#pragma once

#include <array>
#include <cstdint>

#include "board/board.h"

struct MaterialEntry {
    std::int16_t value;        // White's point of view
    std::uint16_t recogniser;  // 0: evaluate in full; else a row of recogniser_rows
};

// 1458 signatures per side (rooks, knights, cannons, advisors, bishops 0..2; pawns 0..5).
constexpr int MATERIAL_SIDE_COUNT = 1458;
constexpr int MATERIAL_TABLE_SIZE = MATERIAL_SIDE_COUNT * MATERIAL_SIDE_COUNT;

// The table lives on the heap from material_build to material_release; read-only between.
extern MaterialEntry* material_table;

using Recogniser = int (*)(const MaterialEntry& entry, const Board& b);

// Counts in the order R N C P A B of the first side, then r n c p a b of the second.
struct RecogniserRow {
    int kind;  // 0 none, 1 drawish (value shrunk), 2 marked only
    std::array<std::uint8_t, 12> low;
    std::array<std::uint8_t, 12> high;
    Recogniser function;
};
constexpr int RECOGNISER_COUNT = 171;
extern const std::array<RecogniserRow, RECOGNISER_COUNT> recogniser_rows;

// Index of a signature from the twelve counts (rook, knight, cannon, advisor, bishop, pawn
// per side, White first). Counts must already be inside the table's ranges.
constexpr int material_index_of(int wr, int wn, int wc, int wa, int wb, int wp,
                                int br, int bn, int bc, int ba, int bb, int bp) {
    return ((((wr * 3 + wn) * 3 + wc) * 3 + wa) * 3 + wb) * 6 * MATERIAL_SIDE_COUNT + wp * MATERIAL_SIDE_COUNT +
           ((((br * 3 + bn) * 3 + bc) * 3 + ba) * 3 + bb) * 6 + bp;
}

// Index of the board's signature; a third piece of a kind counts as a second one.
int material_index(const Board& b);

// Allocates (once) and fills the table by the switches of engine_params.
void material_build();
void material_release();
