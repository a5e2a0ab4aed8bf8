// eval: the static evaluation of a position, term by term, for tuning.
#include <cstdio>
#include <cstring>

#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/params.h"
#include "eval/terms.h"
#include "nnue/nnue.h"
#include "search/params.h"
#include "tools/tool.h"

namespace {

// The table below pairs each scoring function with the label it is printed under, so a term added
// there is both printed and summed by the loop in tool_eval.
struct Term {
    const char* name;
    int (*score)(const Board& b);
};

// In the order of the evaluation's sum; all from red's point of view.
constexpr Term terms[] = {
    {"eval_king_threats", eval_king_threats}, {"eval_rook_mobility", eval_rook_mobility},
    {"eval_knights", eval_knights},           {"eval_king_file", eval_king_file},
    {"king_rank_screens", king_rank_screens}, {"eval_rook_pairs", eval_rook_pairs},
    {"eval_palace_pawns", eval_palace_pawns}, {"palace_knights", palace_knights},
    {"king_exits", king_exits},
};

}  // namespace

int tool_eval(int argc, char** argv) {
    const char* network = nullptr;
    if (argc >= 3 && std::strcmp(argv[1], "--nnue") == 0) {
        network = argv[2];
        // Dropping two arguments puts the FEN, if there is one, at argv[1] again.
        argc -= 2;
        argv += 2;
    }
    // A FEN contains blanks, so it has to arrive as one quoted argument; split into words it ends
    // up here.
    if (argc > 2) {
        std::fprintf(stderr, "usage: tavrin-tool eval [--nnue FILE|builtin] [FEN]\n");
        return 2;
    }
    nnue_init();
    if (network != nullptr && !tool_load_network(network)) return 1;
    const char* fen = argc == 2 ? argv[1] : START_FEN;
    engine_params_init();
    eval_tables_init();
    eval_cache_configure(false, 0);
    // Static storage keeps the board off the stack.
    static Board board;
    board_from_fen(board, fen);
    eval_prepare(board);

    const MaterialEntry& entry = material_table[material_index(board)];
    std::printf("fen                 %s\n", fen);
    std::printf("to move             %s (the score below is from its point of view)\n",
                board.side == WHITE ? "red" : "black");
    std::printf("terms from red's point of view\n");
    std::printf("material            %d\n", entry.value);
    std::printf("pst_score           %d\n", board.pst_score);
    // Starts with the two parts printed above, and the loop adds the rest, so the sum always
    // matches the lines shown.
    int sum = entry.value + board.pst_score;
    for (const Term& t : terms) {
        const int v = t.score(board);
        std::printf("%-19s %d\n", t.name, v);
        sum += v;
    }
    std::printf("sum                 %d\n", sum);
    // Index 0 means that no recogniser applies. The shift rounds down, not towards zero: a total
    // of -10 gives -3, where a division by 4 would give -2.
    if (entry.recogniser != 0) {
        const bool shrunk = recogniser_rows[entry.recogniser].kind == 1;
        std::printf("recogniser %d applies (%s): the positional terms are not used; "
                    "(material + pst_score) >> 2 = %d\n",
                    entry.recogniser, shrunk ? "drawish ending, material value shrunk" : "ending marked",
                    (entry.value + board.pst_score) >> 2);
    }
    EvalInfo info;
    // The engine's own result, to hold against the sum above. The sum is red's view and this is
    // the mover's, so the signs are opposite when black is to move.
    std::printf("score %d\n", evaluate(board, info));
    // The network speaks centipawns, the engine its own units.
    if (const NnueNetwork* net = nnue_current()) {
        // Printed both converted and raw; the converted figure is the one to compare with the
        // score line above.
        const int cp = nnue_evaluate(*net, board);
        std::printf("nnue score %d (%d cp; network %s, %s)\n", units_of_centipawns(cp), cp, nnue_current_name(),
                    nnue_simd_name(nnue_simd_in_use()));
    } else {
        std::printf("nnue score none (no network: give --nnue FILE, or build with nnue/tavrin.nnue)\n");
    }
    return 0;
}
