// The learned evaluation: Tavrin's network, its file and its integer inference.
//
// Architecture "tavrin-v1": 1260 inputs a side -> 256 (the feature transformer, one
// set of weights for both points of view) -> the side to move's 256 and the other's
// 256 clipped to 0..127 -> 32 -> 32 -> 1, a score in centipawns from the side to move.
//
// Features, for the point of view p (WHITE = red, BLACK): each piece of colour c and
// type t (TypeIndex order) on point s (Square90 = rank * 9 + file; rank 0 holds Red's
// king and back rank, rank 9 Black's) is
//     own * 630 + t * 90 + s_p,   own = (c == p) ? 0 : 1,
//     s_p = s for Red, (9 - rank) * 9 + file for Black (the board turned).
// A position and its colour-mirror (colours swapped, ranks flipped, the other side to
// move) thus have the same features from the side to move, and the same score.
//
// Inference, all in integers so that every build gives the same score:
//     acc_p[j] = ft_bias[j] + sum over active f of ft_weight[f][j]          int16
//     x = clamp(acc_stm, 0, 127) ++ clamp(acc_other, 0, 127)                512 x uint8
//     h1[i] = clamp((l1_bias[i] + sum_k l1_weight[i][k] * x[k]) >> 6, 0, 127)
//     h2[i] = clamp((l2_bias[i] + sum_k l2_weight[i][k] * h1[k]) >> 6, 0, 127)
//     score = (out_bias + sum_k out_weight[k] * h2[k]) / 16   (truncated toward zero)
// (>> is the arithmetic shift, floor division by 64.) The biases are added in 64 bits,
// so no file can make a sum overflow; a network the trainer writes never comes near.
//
// The file (format 1), little-endian, no padding:
//     char[4] "TVNN", uint32 version = 1, uint32 architecture = 1, uint32 payload size,
//     uint32 FNV-1a (32-bit) of the payload; then the payload:
//     int16 ft_bias[256], int16 ft_weight[1260][256] (feature-major), int32 l1_bias[32],
//     int8 l1_weight[32][512] (row i feeds neuron i), int32 l2_bias[32],
//     int8 l2_weight[32][32], int32 out_bias, int8 out_weight[32].
// A file that is shorter or longer, of another magic, version or architecture, of a
// payload size that does not match, with a bad checksum, or whose feature transformer
// could leave the int16 range (|ft_bias[j]| + 32 * max_f |ft_weight[f][j]| >= 32767)
// is refused with its reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"

constexpr int NNUE_FEATURES = 1260;
constexpr int NNUE_HALF = 256;  // feature transformer outputs a side
constexpr int NNUE_L1 = 32;
constexpr int NNUE_L2 = 32;
constexpr int NNUE_INPUTS_L1 = 2 * NNUE_HALF;
constexpr int NNUE_ACTIVATION_MAX = 127;
constexpr int NNUE_HIDDEN_SHIFT = 6;
constexpr int NNUE_OUTPUT_DIVISOR = 16;
// Pieces on a board at most (16 a side): the feature transformer's range bound.
constexpr int NNUE_MAX_PIECES = 32;

constexpr std::uint32_t NNUE_VERSION = 1;
constexpr std::uint32_t NNUE_ARCHITECTURE = 1;
constexpr std::size_t NNUE_HEADER_SIZE = 20;
constexpr std::size_t NNUE_PAYLOAD_SIZE =
    2 * NNUE_HALF + 2 * NNUE_FEATURES * NNUE_HALF + 4 * NNUE_L1 + NNUE_L1 * NNUE_INPUTS_L1 + 4 * NNUE_L2 +
    NNUE_L2 * NNUE_L1 + 4 + NNUE_L2;

// The weights as the file holds them; rows aligned for the vector loads.
struct NnueNetwork {
    alignas(64) std::array<std::int16_t, NNUE_HALF> ft_bias;
    alignas(64) std::array<std::array<std::int16_t, NNUE_HALF>, NNUE_FEATURES> ft_weight;
    alignas(64) std::array<std::array<std::int8_t, NNUE_INPUTS_L1>, NNUE_L1> l1_weight;
    std::array<std::int32_t, NNUE_L1> l1_bias;
    alignas(64) std::array<std::array<std::int8_t, NNUE_L1>, NNUE_L2> l2_weight;
    std::array<std::int32_t, NNUE_L2> l2_bias;
    alignas(64) std::array<std::int8_t, NNUE_L2> out_weight;
    std::int32_t out_bias;

    // Made from the fields above by nnue_prepare, and what the output layers read:
    // their weights by block of four inputs, blocks[(k / 4) * 128 + i * 4 + k % 4] =
    // weight[i][k], so that a block of four zero inputs (the clipping makes zeros) is
    // skipped whole; and their biases held within +-2^24. A bias past that bound gives
    // the same activations (|sum_k weight * x| <= 512 * 128 * 127 < 2^23 cannot bring
    // it back into 0..127 * 64), and the sums stay exact in int32.
    alignas(64) std::array<std::int8_t, NNUE_INPUTS_L1 * NNUE_L1> l1_blocks;
    alignas(64) std::array<std::int8_t, NNUE_L1 * NNUE_L2> l2_blocks;
    std::array<std::int32_t, NNUE_L1> l1_bias_held;
    std::array<std::int32_t, NNUE_L2> l2_bias_held;
};

// ---- The file ----

enum class NnueError { NONE, UNREADABLE, TRUNCATED, LONGER, MAGIC, VERSION, ARCHITECTURE, SIZE, CHECKSUM, RANGE };
// The reason, for people: "truncated: 1000 bytes, ..." is made by nnue_read_file.
const char* nnue_error_text(NnueError e);

std::uint32_t nnue_checksum(const unsigned char* data, std::size_t size);
// Reads a whole file image into net; on a refusal net may hold part of it.
NnueError nnue_parse(NnueNetwork& net, const unsigned char* data, std::size_t size);
// The file image of net: header and payload.
std::vector<unsigned char> nnue_serialize(const NnueNetwork& net);
// Reads the file at path into net; on a refusal the reason, with the sizes where they
// matter, goes into *reason (when given).
NnueError nnue_read_file(NnueNetwork& net, const char* path, std::string* reason = nullptr);

// Makes the prepared fields of net from its weights. Reading or randomizing a network
// does it; whoever changes the weights by hand calls it before the network evaluates.
void nnue_prepare(NnueNetwork& net);

// A network of random weights from a seed, the same on every build, inside the
// format's bounds: "typical" weights give activations spread over 0..127 and scores of
// a few hundred centipawns; "extreme" ones reach the bounds (int8 weights of -128 and
// 127, the feature transformer at its limit) to test the arithmetic's edges.
void nnue_randomize(NnueNetwork& net, std::uint64_t seed, bool extreme = false);

// ---- The network the engine plays with ----

// Start-up: the network built into the executable, if the build had one
// (nnue/tavrin.nnue). Chooses the vector code for this processor: the widest it
// runs, or the one named by TAVRIN_NNUE_SIMD (scalar, SSE2, AVX2, NEON) when it
// runs that. A second call does nothing.
void nnue_init();
// The current network, or none: the built-in one until a file replaces it.
const NnueNetwork* nnue_current();
// Where the current network came from: "built-in", a path, or "" when there is none.
const char* nnue_current_name();
// The built-in network becomes the current one again (none if the build has none).
void nnue_use_builtin();
// Loads a file as the current network; a refused file leaves the current one as it
// was and its reason goes into *reason. Between searches only.
NnueError nnue_load(const char* path, std::string* reason = nullptr);

// ---- Inference ----

// The feature of a piece (PieceIndex) on a Square90, from point of view p.
int nnue_feature(int perspective, int piece_index, int square90);

struct NnueAccumulator {
    alignas(64) std::array<std::array<std::int16_t, NNUE_HALF>, 2> values;  // by point of view
};
// The accumulators of b computed afresh.
void nnue_refresh(const NnueNetwork& net, const Board& b, NnueAccumulator& acc);
// The output layers on the accumulators of a position with `side` to move: centipawns.
int nnue_output(const NnueNetwork& net, const NnueAccumulator& acc, int side);
// The score of b from its side to move, all computed afresh.
int nnue_evaluate(const NnueNetwork& net, const Board& b);

// The accumulators of a search line, one entry per ply. A move made records what it
// changes in the next entry; the entry is brought up to date only when its position
// is evaluated, from the nearest computed entry before it or afresh when that is
// cheaper. A move taken back costs nothing: its entry is overwritten by the next one.
constexpr int NNUE_STACK_SIZE = 66;
struct NnueStackEntry {
    NnueAccumulator acc;
    bool computed;
    int removed_count;
    int added_count;
    std::array<std::int16_t, 2> removed_piece, removed_square;  // piece index, Square90
    std::int16_t added_piece, added_square;
};
// Scores by position key: a position met again (a transposition, the same quiescence
// line under another move, the next iteration) is not evaluated again. The key holds
// the pieces and the side to move, all that the score depends on. An empty slot holds
// a key that cannot index it.
constexpr int NNUE_CACHE_SIZE = 1 << 16;  // 1 MiB a search thread
struct NnueCacheEntry {
    std::uint64_t key;
    std::int32_t score;
};
struct NnueStack {
    std::array<NnueStackEntry, NNUE_STACK_SIZE> entries;
    const NnueNetwork* net;
    std::array<NnueCacheEntry, NNUE_CACHE_SIZE> cache;
    // What the cache's scores were computed with (see nnue_stack_start); 0: nothing yet.
    std::uint64_t cache_generation;
};
// Entry 0 for the position b, computed afresh. The cache is emptied when the network
// or the vector path changed since it was filled (or a network was prepared again).
void nnue_stack_start(NnueStack& stack, const NnueNetwork& net, const Board& b);
// m is about to be played from b, the position of entry ply: entry ply + 1 records it.
void nnue_stack_move(NnueStack& stack, int ply, const Board& b, Move m);
// A null move from entry ply: entry ply + 1 holds the same pieces.
void nnue_stack_null(NnueStack& stack, int ply);
// Starts loading the cache slot of the position of this key, about to be evaluated.
inline void nnue_stack_prefetch(const NnueStack& stack, std::uint64_t key) {
    __builtin_prefetch(&stack.cache[key & (NNUE_CACHE_SIZE - 1)]);
}
// The score of b, the position of entry ply, from its side to move (centipawns).
int nnue_stack_evaluate(NnueStack& stack, int ply, const Board& b);
// The accumulators of entry ply, brought up to date (for tests).
const NnueAccumulator& nnue_stack_accumulator(NnueStack& stack, int ply, const Board& b);
// Tests: every entry computed afresh from its board, as if no move had been recorded,
// and no score taken from the cache, so that a search with it shows what a missed
// record changes. Between searches only.
void nnue_stack_always_refresh(bool on);

// ---- Vector code ----

// Every path computes the same integers; the scalar one is the reference and always there.
enum class NnueSimd { SCALAR, SSE2, AVX2, NEON };
bool nnue_simd_available(NnueSimd kind);
// Chooses a path (false, and no change, when this processor or build lacks it).
// Between searches only.
bool nnue_simd_use(NnueSimd kind);
NnueSimd nnue_simd_in_use();
const char* nnue_simd_name(NnueSimd kind);
