// fen: plays moves from a position and prints the FEN of the position reached,
// so that a script can follow a game without a board of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/moves.h"
#include "shell/notation.h"
#include "tools/tool.h"

namespace {

// The counters a FEN may end with: plies since the last capture (0 when
// absent) and the move number (1 when absent).
struct FenCounters {
    int quiet_plies = 0;
    int move_number = 1;
};

FenCounters fen_counters(const char* fen) {
    FenCounters c;
    const char* blank = std::strchr(fen, ' ');
    int half = 0, number = 0;
    char side = 0;
    if (blank != nullptr && std::sscanf(blank, " %c %*s %*s %d %d", &side, &half, &number) == 3) {
        if (half > 0) c.quiet_plies = half;
        if (number > 0) c.move_number = number;
    }
    return c;
}

}  // namespace

int tool_fen(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavrin-tool %s FEN [MOVE...]\n", argv[0]);
        return 2;
    }
    static Board board;
    board_from_fen(board, argv[1]);
    const FenCounters start = fen_counters(argv[1]);
    int move_number = start.move_number;
    int quiet = start.quiet_plies;
    for (int i = 2; i < argc; ++i) {
        const char* text = argv[i];
        const Move m = std::strlen(text) == 4 ? move_parse(text) : 0;
        if (m == 0 || !move_is_playable(m, board) || !move_is_legal_exact(m, board)) {
            std::fprintf(stderr, "fen: move %d, %s, is not legal after the moves before it in %s\n", i - 1, text, argv[1]);
            return 1;
        }
        // A long list keeps only the newest history, as the engine does.
        if (board.history_size >= HISTORY_MAX - 1) board_trim_history(board, HISTORY_MAX / 2);
        UndoInfo undo;
        play_move(board, m, undo);
        quiet = undo.captured ? 0 : quiet + 1;
        if (board.side == WHITE) ++move_number;
    }
    std::printf("%s\n", board_to_fen(board, quiet, move_number).c_str());
    return 0;
}
