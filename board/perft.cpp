/*
 * Counts the leaves of the legal move tree by playing each legal move, recursing and taking it
 * back, so the caller's board ends as it began.
 */
#include "board/perft.h"

#include "board/moves.h"

std::uint64_t perft(Board& b, int depth) {
    MoveList list;
    list_legal_moves(list, b);
    // At depth 1 the length of the list is the answer, so the last ply is not played.
    if (depth <= 1) return depth == 1 ? static_cast<std::uint64_t>(list.count) : 1;
    std::uint64_t nodes = 0;
    UndoInfo u;
    for (int i = 0; i < list.count; ++i) {
        play_move(b, list.moves[i], u);
        nodes += perft(b, depth - 1);
        unplay_move(b, list.moves[i], u);
    }
    return nodes;
}

std::uint64_t perft_divide(Board& b, int depth, void (*each)(Move m, std::uint64_t count)) {
    if (depth <= 0) return 1;
    MoveList list;
    list_legal_moves(list, b);
    std::uint64_t nodes = 0;
    UndoInfo u;
    for (int i = 0; i < list.count; ++i) {
        play_move(b, list.moves[i], u);
        const std::uint64_t n = perft(b, depth - 1);
        unplay_move(b, list.moves[i], u);
        // Called after the move is taken back, so the callback runs with the root position on the
        // board.
        each(list.moves[i], n);
        nodes += n;
    }
    return nodes;
}
