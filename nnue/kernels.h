// The inner loops of the inference, once per instruction set. Every set computes the
// same integers: the int16 sums wrap alike (a network that keeps to its bounds never
// wraps), and the products and sums of the dot products are exact in every lane.
#pragma once

#include <cstdint>

// The output layers' width: the block layout of their weights assumes it.
constexpr int NNUE_LAYER_OUTPUTS = 32;

struct NnueKernels {
    // dst = src + the rows of add - the rows of sub, NNUE_HALF int16 each.
    void (*update)(std::int16_t* dst, const std::int16_t* src, const std::int16_t* const* add, int add_count,
                   const std::int16_t* const* sub, int sub_count);
    // x[0..255] = clamp(stm, 0, 127), x[256..511] = clamp(other, 0, 127).
    void (*transform)(const std::int16_t* stm, const std::int16_t* other, std::uint8_t* x);
    // out[i] = sum over k < n of weight[i][k] * x[k] for the 32 outputs i, n a
    // multiple of 32 up to 512, x holding 0..127. The weights in two layouts, each
    // path reading the one it runs fastest on: by rows, rows[i * n + k], or by block
    // of four inputs, blocks[(k / 4) * 128 + i * 4 + k % 4], where a block of four
    // zero inputs is skipped whole (the other products are then added in another
    // order, which int32 sums of at most 512 * 128 * 127 < 2^23 do not notice).
    void (*layer)(const std::uint8_t* x, const std::int8_t* rows, const std::int8_t* blocks, int n, std::int32_t* out);
};

extern const NnueKernels nnue_kernels_scalar;
// Null where the build has no such code.
extern const NnueKernels* const nnue_kernels_sse2;
extern const NnueKernels* const nnue_kernels_avx2;
extern const NnueKernels* const nnue_kernels_neon;
// Whether this processor runs the x86 sets (false on other processors).
bool nnue_cpu_has_sse2();
bool nnue_cpu_has_avx2();
