// Features, accumulators and the output layers, over the chosen vector code.
#include <algorithm>
#include <atomic>

#include "nnue/kernels.h"
#include "nnue/nnue.h"

namespace {

// By point of view, piece index (its colour is index & 1, its type index >> 1) and Square90.
constexpr auto feature_table = [] {
    std::array<std::array<std::array<std::int16_t, 90>, PIECE_INDEX_COUNT>, 2> t{};
    for (int p = 0; p < 2; ++p)
        for (int piece = 0; piece < PIECE_INDEX_COUNT; ++piece)
            for (int s = 0; s < 90; ++s) {
                const int rank = s / 9, file = s % 9;
                // Black's view flips the ranks and keeps the files, unlike the half turn of the
                // piece-square tables.
                const int turned = p == WHITE ? s : (9 - rank) * 9 + file;
                const int own = (piece & 1) == p ? 0 : 1;
                // 630 is 7 types of 90 squares, so a view's own pieces fill 0..629 and the enemy's
                // 630..1259. A black rook (type 5) on a9 is 5 * 90 + 0 = 450 for Black and 630 +
                // 450 + 81 = 1161 for White.
                t[p][piece][s] = static_cast<std::int16_t>(own * 630 + (piece >> 1) * 90 + turned);
            }
    return t;
}();

// The scalar code serves until nnue_simd_use picks another; the pointer and kernels_kind have to
// change together.
const NnueKernels* kernels = &nnue_kernels_scalar;
NnueSimd kernels_kind = NnueSimd::SCALAR;
bool always_refresh = false;
// Counts the changes that make the stacks' cached scores stale: a network prepared,
// another vector path, the refresh mode for tests (a cache filled by one path or mode
// would hide another's scores from the tests that compare them).
std::atomic<std::uint64_t> generation{1};

// The pointer leads into net's own weights, so it is good only as long as net is.
const std::int16_t* weight_row(const NnueNetwork& net, int perspective, int piece, int square90) {
    return net.ft_weight[static_cast<std::size_t>(feature_table[perspective][piece][square90])].data();
}

// The prepared biases keep every sum within int32 (see NnueNetwork).
int clamp_activation(std::int32_t v) {
    // The shift comes before the clamp and rounds down, so a negative sum gives 0.
    return std::clamp(v >> NNUE_HIDDEN_SHIFT, 0, NNUE_ACTIVATION_MAX);
}

// Biases are cut to this size before use. The dot product is at most 512 * 128 * 127 = 8323072, so
// a bias of -2^24 still leaves a negative sum and activation 0, and one of 2^24 still gives the
// maximum: cutting a larger bias changes no result and rules out overflow.
constexpr std::int32_t BIAS_HELD = 1 << 24;
static_assert(NNUE_INPUTS_L1 * 128 * NNUE_ACTIVATION_MAX < BIAS_HELD - (NNUE_ACTIVATION_MAX + 1) * (1 << NNUE_HIDDEN_SHIFT),
              "a held bias must stay past the activation's range whatever the sum");
static_assert(NNUE_L1 == NNUE_LAYER_OUTPUTS && NNUE_L2 == NNUE_LAYER_OUTPUTS, "the kernels' block layout");

// Reorders weights from rows per output to blocks of four inputs, the second layout
// NnueKernels::layer takes. Input k = 5 of output i = 2 lands at 1 * 128 + 2 * 4 + 1 = 137.
template <std::size_t Inputs>
void by_blocks(const std::array<std::array<std::int8_t, Inputs>, NNUE_LAYER_OUTPUTS>& rows, std::int8_t* blocks) {
    for (std::size_t i = 0; i < NNUE_LAYER_OUTPUTS; ++i)
        for (std::size_t k = 0; k < Inputs; ++k) blocks[(k / 4) * 4 * NNUE_LAYER_OUTPUTS + i * 4 + k % 4] = rows[i][k];
}

}  // namespace

int nnue_feature(int perspective, int piece_index, int square90) {
    return feature_table[perspective][piece_index][square90];
}

// Builds both points of view from nothing: the biases plus one weight row per piece on the board,
// which may hold at most NNUE_MAX_PIECES.
void nnue_refresh(const NnueNetwork& net, const Board& b, NnueAccumulator& acc) {
    for (int p = 0; p < 2; ++p) {
        std::array<const std::int16_t*, NNUE_MAX_PIECES> rows;
        int n = 0;
        for (int s = 0; s < 90; ++s) {
            const int code = b.squares[square_from_90[s]];
            if (code != 0) rows[static_cast<std::size_t>(n++)] = weight_row(net, p, piece_index_of[code], s);
        }
        kernels->update(acc.values[p].data(), net.ft_bias.data(), rows.data(), n, nullptr, 0);
    }
}

// Has to run after the weights are filled in and before nnue_output, which reads the blocks and
// held biases derived here. Raising the generation also covers a network reloaded at the same
// address, which a pointer comparison would miss.
void nnue_prepare(NnueNetwork& net) {
    ++generation;
    by_blocks(net.l1_weight, net.l1_blocks.data());
    by_blocks(net.l2_weight, net.l2_blocks.data());
    for (int i = 0; i < NNUE_L1; ++i)
        net.l1_bias_held[static_cast<std::size_t>(i)] = std::clamp(net.l1_bias[static_cast<std::size_t>(i)], -BIAS_HELD, BIAS_HELD);
    for (int i = 0; i < NNUE_L2; ++i)
        net.l2_bias_held[static_cast<std::size_t>(i)] = std::clamp(net.l2_bias[static_cast<std::size_t>(i)], -BIAS_HELD, BIAS_HELD);
}

int nnue_output(const NnueNetwork& net, const NnueAccumulator& acc, int side) {
    alignas(64) std::array<std::uint8_t, NNUE_INPUTS_L1> x;
    alignas(64) std::array<std::int32_t, NNUE_L1> sums1;
    alignas(64) std::array<std::uint8_t, NNUE_L1> h1;
    alignas(64) std::array<std::int32_t, NNUE_L2> sums2;
    // The side to move always comes first, so the same accumulator gives different inputs once the
    // turn passes.
    kernels->transform(acc.values[side].data(), acc.values[side ^ 1].data(), x.data());
    // Both weight layouts are passed; the chosen kernel reads the one it wants.
    kernels->layer(x.data(), net.l1_weight[0].data(), net.l1_blocks.data(), NNUE_INPUTS_L1, sums1.data());
    for (std::size_t i = 0; i < NNUE_L1; ++i)
        h1[i] = static_cast<std::uint8_t>(clamp_activation(net.l1_bias_held[i] + sums1[i]));
    kernels->layer(h1.data(), net.l2_weight[0].data(), net.l2_blocks.data(), NNUE_L1, sums2.data());
    // The output's bias may be anything in int32: this sum is in 64 bits.
    std::int64_t o = net.out_bias;
    for (std::size_t i = 0; i < NNUE_L2; ++i) o += net.out_weight[i] * clamp_activation(net.l2_bias_held[i] + sums2[i]);
    return static_cast<int>(o / NNUE_OUTPUT_DIVISOR);  // truncated toward zero, as the format says
}

// Scores a position on its own, with no stack or cache; the cost is a full refresh each time.
int nnue_evaluate(const NnueNetwork& net, const Board& b) {
    NnueAccumulator acc;
    nnue_refresh(net, b, acc);
    return nnue_output(net, acc, b.side);
}

// ---- The stack ----

void nnue_stack_start(NnueStack& stack, const NnueNetwork& net, const Board& b) {
    const std::uint64_t now = generation.load();
    // Scores cached for the same network and generation stay valid from one start to the next;
    // otherwise the cache is emptied.
    if (stack.net != &net || stack.cache_generation != now) {
        // Slot i is only ever searched for keys whose low bits are i, and i + 1 has other low
        // bits, so an emptied slot cannot match. A plain 0 would be a false hit in slot 0 for a
        // position with key 0.
        for (std::size_t i = 0; i < stack.cache.size(); ++i) stack.cache[i] = {i + 1, 0};
        stack.cache_generation = now;
    }
    stack.net = &net;
    NnueStackEntry& e = stack.entries[0];
    nnue_refresh(net, b, e.acc);
    // Entry 0 has to be computed: the walk back in nnue_stack_accumulator stops there at the
    // latest.
    e.computed = true;
}

// Call it before the move is made on b, since the moving piece and its victim are read from their
// squares. It only notes the difference for ply + 1; the arithmetic waits until a score is needed,
// and a cached score may spare it altogether.
void nnue_stack_move(NnueStack& stack, int ply, const Board& b, Move m) {
    NnueStackEntry& e = stack.entries[static_cast<std::size_t>(ply + 1)];
    const int from = move_from(m), to = move_to(m);
    const int piece = piece_index_of[b.squares[square_from_90[from]]];
    const int victim = b.squares[square_from_90[to]];
    e.computed = false;
    e.removed_piece[0] = static_cast<std::int16_t>(piece);
    e.removed_square[0] = static_cast<std::int16_t>(from);
    e.added_piece = static_cast<std::int16_t>(piece);
    e.added_square = static_cast<std::int16_t>(to);
    e.added_count = 1;
    e.removed_count = 1;
    // A capture also takes the victim off the target square: three rows change where a quiet move
    // changes two.
    if (victim != 0) {
        e.removed_piece[1] = static_cast<std::int16_t>(piece_index_of[victim]);
        e.removed_square[1] = static_cast<std::int16_t>(to);
        e.removed_count = 2;
    }
}

// A null move changes no piece, so the entry will be a copy of the one before; the change of turn
// enters through b.side in nnue_output.
void nnue_stack_null(NnueStack& stack, int ply) {
    NnueStackEntry& e = stack.entries[static_cast<std::size_t>(ply + 1)];
    e.computed = false;
    e.added_count = 0;
    e.removed_count = 0;
}

const NnueAccumulator& nnue_stack_accumulator(NnueStack& stack, int ply, const Board& b) {
    NnueStackEntry* const entries = stack.entries.data();
    // The entry is not marked computed, so each request in this mode refreshes again.
    if (always_refresh) {
        nnue_refresh(*stack.net, b, entries[ply].acc);
        return entries[ply].acc;
    }
    if (entries[ply].computed) return entries[ply].acc;
    // Back to the nearest computed entry (entry 0 always is), counting the rows the
    // updates would add; a refresh adds one row per piece.
    int start = ply, rows = 0;
    while (!entries[start].computed) {
        rows += entries[start].added_count + entries[start].removed_count;
        --start;
    }
    const NnueNetwork& net = *stack.net;
    // With 10 pieces left, four pending captures cost 12 rows and a refresh is cheaper; two quiet
    // moves cost 4 and are replayed. On a tie the updates win.
    if (rows > b.piece_list_size[WHITE] + b.piece_list_size[BLACK] + b.pawn_list_size[WHITE] +
                   b.pawn_list_size[BLACK]) {
        // The entries between stay uncomputed; a later request for one of them does its own walk
        // back.
        nnue_refresh(net, b, entries[ply].acc);
        entries[ply].computed = true;
        return entries[ply].acc;
    }
    // Oldest first, because each entry is built on the values of the one before. Those passed on
    // the way become computed too, so sibling moves can start from them.
    for (int k = start + 1; k <= ply; ++k) {
        NnueStackEntry& e = entries[k];
        for (int p = 0; p < 2; ++p) {
            // Left unset after a null move, which is fine because the count passed along is then
            // 0.
            std::array<const std::int16_t*, 1> add;
            std::array<const std::int16_t*, 2> sub;
            if (e.added_count != 0) add[0] = weight_row(net, p, e.added_piece, e.added_square);
            for (int i = 0; i < e.removed_count; ++i)
                sub[static_cast<std::size_t>(i)] = weight_row(net, p, e.removed_piece[static_cast<std::size_t>(i)],
                                                              e.removed_square[static_cast<std::size_t>(i)]);
            kernels->update(e.acc.values[p].data(), entries[k - 1].acc.values[p].data(), add.data(), e.added_count,
                            sub.data(), e.removed_count);
        }
        e.computed = true;
    }
    return entries[ply].acc;
}

void nnue_stack_always_refresh(bool on) {
    always_refresh = on;
    // A stack notices the new generation at its next nnue_stack_start, not before.
    ++generation;
}

// A hit returns without touching the accumulator, so entries may stay uncomputed. The score is
// taken for b.side, so b.key has to differ with the side to move.
int nnue_stack_evaluate(NnueStack& stack, int ply, const Board& b) {
    NnueCacheEntry& e = stack.cache[b.key & (NNUE_CACHE_SIZE - 1)];
    if (e.key == b.key && !always_refresh) return e.score;
    // The newest position replaces whatever shared its slot.
    e.key = b.key;
    e.score = nnue_output(*stack.net, nnue_stack_accumulator(stack, ply, b), b.side);
    return e.score;
}

// ---- Choice of the vector code ----

namespace {

// Null means the set cannot be used here, either not built or not supported by the processor. NEON
// needs no processor test, as its pointer is null unless it was built.
const NnueKernels* kernels_of(NnueSimd kind) {
    switch (kind) {
    case NnueSimd::SCALAR: return &nnue_kernels_scalar;
    case NnueSimd::SSE2: return nnue_cpu_has_sse2() ? nnue_kernels_sse2 : nullptr;
    case NnueSimd::AVX2: return nnue_cpu_has_avx2() ? nnue_kernels_avx2 : nullptr;
    case NnueSimd::NEON: return nnue_kernels_neon;
    }
    return nullptr;
}

}  // namespace

bool nnue_simd_available(NnueSimd kind) { return kernels_of(kind) != nullptr; }

// On failure the current choice stays in force. The pointer is a plain variable, so no other
// thread may be evaluating during the switch.
bool nnue_simd_use(NnueSimd kind) {
    const NnueKernels* k = kernels_of(kind);
    if (k == nullptr) return false;
    kernels = k;
    kernels_kind = kind;
    // Makes the stacks drop scores computed by the previous path when they are next started.
    ++generation;
    return true;
}

NnueSimd nnue_simd_in_use() { return kernels_kind; }

const char* nnue_simd_name(NnueSimd kind) {
    switch (kind) {
    case NnueSimd::SCALAR: return "scalar";
    case NnueSimd::SSE2: return "SSE2";
    case NnueSimd::AVX2: return "AVX2";
    case NnueSimd::NEON: return "NEON";
    }
    return "?";
}
