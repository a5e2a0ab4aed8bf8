// perft and divide: leaf counts of the legal move tree, whole or per root move.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "board/moves.h"
#include "board/perft.h"
#include "shell/notation.h"
#include "tools/tool.h"

namespace {

// Counts the leaves of the legal move tree to a given depth and prints nodes, time and speed.
// tool_perft and tool_divide share run, which parses the arguments, sets up the board and times
// the count. The divide flag picks perft_divide, which gets print_divide_line as its callback.
struct PerftArgs {
    int depth;
    const char* fen;
};

bool parse_args(int argc, char** argv, PerftArgs& args) {
    if (argc < 2 || argc > 3) return false;
    char* end = nullptr;
    const long depth = std::strtol(argv[1], &end, 10);
    // 5x leaves end on the x and is refused. A number too big for long comes back as LONG_MAX and
    // fails the upper limit.
    if (end == argv[1] || *end != 0 || depth < 0 || depth > 12) return false;
    args.depth = static_cast<int>(depth);
    args.fen = argc == 3 ? argv[2] : START_FEN;
    return true;
}

void print_divide_line(Move m, std::uint64_t count) {
    char text[8];
    move_text(m, text, sizeof text);
    std::printf("%s %llu\n", text, static_cast<unsigned long long>(count));
}

int run(int argc, char** argv, bool divide) {
    PerftArgs args{};
    if (!parse_args(argc, argv, args)) {
        std::fprintf(stderr, "usage: tavrin-tool %s DEPTH [FEN]\n", argv[0]);
        return 2;
    }
    static Board board;
    board_from_fen(board, args.fen);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t nodes = 0;
    // At depth 0 there is no root move to divide by, so plain perft answers.
    if (divide && args.depth > 0) {
        nodes = perft_divide(board, args.depth, print_divide_line);
    } else {
        nodes = perft(board, args.depth);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A count that takes less than a millisecond would divide by zero, so it reports 0.
    const unsigned long long nps = ms > 0 ? nodes * 1000ULL / static_cast<unsigned long long>(ms) : 0;
    std::printf("nodes %llu time %lld nps %llu\n", static_cast<unsigned long long>(nodes), static_cast<long long>(ms), nps);
    return 0;
}

}  // namespace

int tool_perft(int argc, char** argv) { return run(argc, argv, false); }
int tool_divide(int argc, char** argv) { return run(argc, argv, true); }
