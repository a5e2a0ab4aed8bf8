// Speed of the network's inference on each vector path this processor runs: the
// accumulator update of one move (quiet or capture, both points of view), a full
// refresh, and the output layers. A random network: the speed does not depend on the
// weights.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "board/moves.h"
#include "nnue/nnue.h"

namespace {

constexpr NnueSimd PATHS[] = {NnueSimd::SCALAR, NnueSimd::SSE2, NnueSimd::AVX2, NnueSimd::NEON};

const NnueNetwork& network() {
    static const std::unique_ptr<NnueNetwork> net = [] {
        auto n = std::make_unique<NnueNetwork>();
        nnue_randomize(*n, 1);
        return n;
    }();
    return *net;
}

// A middle game position, and one legal move of it that captures or not.
struct Sample {
    std::unique_ptr<Board> board = std::make_unique<Board>();
    Move quiet = 0, capture = 0;
};
const Sample& sample() {
    static const Sample s = [] {
        Sample x;
        board_from_fen(*x.board, "r1bakab1r/9/2n1c1n2/p3p3p/2p3p2/6P2/P1P1c3P/1C2B1N2/9/RN1AKAB1R w - - 0 1");
        MoveList list;
        list_legal_moves(list, *x.board);
        for (int i = 0; i < list.count; ++i) {
            if (move_is_capture(list.moves[i], *x.board))
                x.capture = list.moves[i];
            else
                x.quiet = list.moves[i];
        }
        return x;
    }();
    return s;
}

bool choose_path(benchmark::State& state) {
    const NnueSimd path = PATHS[state.range(0)];
    if (!nnue_simd_use(path)) {
        state.SkipWithError("not on this processor or build");
        return false;
    }
    state.SetLabel(nnue_simd_name(path));
    return true;
}

// One move recorded and its accumulators brought up to date from its parent's.
void update(benchmark::State& state, bool capture) {
    if (!choose_path(state)) return;
    const Sample& s = sample();
    const Move m = capture ? s.capture : s.quiet;
    auto stack = std::make_unique<NnueStack>();
    nnue_stack_start(*stack, network(), *s.board);
    for (auto _ : state) {
        nnue_stack_move(*stack, 0, *s.board, m);
        // The entry's board is only read for a refresh, which one move never needs.
        benchmark::DoNotOptimize(nnue_stack_accumulator(*stack, 1, *s.board).values[0][0]);
    }
}
void BM_NnueUpdateQuiet(benchmark::State& state) { update(state, false); }
void BM_NnueUpdateCapture(benchmark::State& state) { update(state, true); }

void BM_NnueRefresh(benchmark::State& state) {
    if (!choose_path(state)) return;
    NnueAccumulator acc;
    for (auto _ : state) {
        nnue_refresh(network(), *sample().board, acc);
        benchmark::DoNotOptimize(acc.values[0][0]);
    }
}

void BM_NnueOutput(benchmark::State& state) {
    if (!choose_path(state)) return;
    NnueAccumulator acc;
    nnue_refresh(network(), *sample().board, acc);
    int side = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nnue_output(network(), acc, side));
        side ^= 1;
    }
}

BENCHMARK(BM_NnueUpdateQuiet)->DenseRange(0, 3);
BENCHMARK(BM_NnueUpdateCapture)->DenseRange(0, 3);
BENCHMARK(BM_NnueRefresh)->DenseRange(0, 3);
BENCHMARK(BM_NnueOutput)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
