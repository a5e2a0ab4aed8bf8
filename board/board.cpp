// Whole-record operations on the Board: copy, compare, sums computed from scratch.
#include "board/board.h"

std::array<std::array<std::int16_t, 256>, PIECE_INDEX_COUNT> board_square_values;

void board_clone(Board& dst, const Board& src) { dst = src; }

// Compares placement only: side to move, key and history may differ.
bool board_equal(const Board& a, const Board& b) { return a.squares == b.squares; }

// The range test comes first to keep the index inside the 512-entry table; EDGE, 4096, fails
// there.
bool piece_is_valid(int code) { return code >= 0 && code < 512 && piece_index_of[code] >= 0; }

template <typename F>
static void for_each_piece(const Board& b, F&& f) {
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; b.piece_list[c][i] != 0; ++i) f(b.piece_list[c][i]);
        for (int i = 0; b.pawn_list[c][i] != 0; ++i) f(b.pawn_list[c][i]);
    }
}

int board_pst_sum(const Board& b) {
    int sum = 0;
    for_each_piece(b, [&](Square s) { sum += board_square_values[piece_index_of[b.squares[s]]][square_to_90[s]]; });
    return sum;
}

// XOR makes the list order irrelevant. The side constant is present when White is to move, which
// board_key_after keeps true by toggling it on each move.
std::uint64_t board_compute_key(const Board& b) {
    std::uint64_t key = 0;
    for_each_piece(b, [&](Square s) { key ^= zobrist_piece(piece_index_of[b.squares[s]], square_to_90[s]); });
    if (b.side == WHITE) key ^= zobrist_side;
    return key;
}
