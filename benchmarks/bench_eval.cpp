// Speed of the static evaluation (cache off) and of the start-up build of its tables.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "board/moves.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/params.h"
#include "search/see.h"

namespace {

// The library may call a benchmark function several times while it settles the iteration count;
// the static local makes the set-up run once per process.
void init_once() {
    static const bool done = [] {
        engine_params_init();
        see_values_init();
        eval_tables_init();
        // With the cache on, later passes over the same 50 positions could be answered from it
        // instead of computed.
        eval_cache_configure(false, 0);
        return true;
    }();
    (void)done;
}

// 50 positions from openings, middle games and endings: ten random legal games from
// each of five starts, sampled at different plies. The seed fixes the set.
std::vector<Board> bench_positions() {
    const char* starts[] = {
        START_FEN,
        "r1bakab1r/9/1cn3nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C1N2/9/RNBAKAB1R w - - 2 3",
        "2bakab2/9/4c4/p3R3p/2p1n4/9/P3P3P/4C4/4A4/2BAK1B2 w - - 0 20",
        "r1bakab2/9/2n1c1n2/p3p3p/6p2/2P6/P3P1c1P/1C2B1N2/4A4/1RBAK4 w - - 0 1",
        "3ak4/4a4/4b4/2c6/9/9/9/4C4/4R4/3AK4 w - - 0 1",
    };
    std::mt19937 random(7);
    std::vector<Board> positions;
    auto b = std::make_unique<Board>();
    for (int game = 0; game < 50; ++game) {
        board_from_fen(*b, starts[game % 5]);
        eval_prepare(*b);
        // Lengths run from 4 to 58 plies. As starts repeat every 5 games and lengths every 10,
        // each start gets two lengths: the first 4 and 34, the last 28 and 58.
        const int plies = 4 + game % 10 * 6;
        for (int ply = 0; ply < plies; ++ply) {
            MoveList moves;
            list_legal_moves(moves, *b);
            // A finished game has no move to draw, and the modulo below would divide by zero; its
            // last position is still kept, so the set stays at 50.
            if (moves.count == 0) break;
            UndoInfo undo;
            play_move(*b, moves.moves[random() % moves.count], undo);
        }
        positions.push_back(*b);
    }
    return positions;
}

void BM_Evaluate(benchmark::State& state) {
    init_once();
    const std::vector<Board> positions = bench_positions();
    int sink = 0;
    for (auto _ : state) {
        for (const Board& b : positions) {
            EvalInfo info;
            sink += evaluate(b, info);
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(positions.size()));
    // The inverted rate is time per evaluation: 1000 iterations make 50000 evaluations, and 0.01 s
    // for them shows as 200 ns.
    state.counters["ns_per_eval"] = benchmark::Counter(
        static_cast<double>(state.iterations() * positions.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Evaluate)->Unit(benchmark::kMicrosecond);

void BM_MaterialBuild(benchmark::State& state) {
    init_once();
    for (auto _ : state) material_build();
}
BENCHMARK(BM_MaterialBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
