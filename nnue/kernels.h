// The inner loops of the inference, once per instruction set. Every set computes the
// same integers: the int16 sums wrap alike (a network that keeps to its bounds never
// wraps), and the products and sums of the dot products are exact in every lane.
#pragma once

#include <cstdint>

struct NnueKernels {
    // dst = src + the rows of add - the rows of sub, NNUE_HALF int16 each.
    void (*update)(std::int16_t* dst, const std::int16_t* src, const std::int16_t* const* add, int add_count,
                   const std::int16_t* const* sub, int sub_count);
    // x[0..255] = clamp(stm, 0, 127), x[256..511] = clamp(other, 0, 127).
    void (*transform)(const std::int16_t* stm, const std::int16_t* other, std::uint8_t* x);
    // out[i] = sum over k < n of w[i * n + k] * x[k], for i < rows; n is 32 or a
    // multiple of 64 and rows a multiple of 4; x holds 0..127.
    void (*dot_rows)(const std::uint8_t* x, const std::int8_t* w, int n, int rows, std::int32_t* out);
};

extern const NnueKernels nnue_kernels_scalar;
// Null where the build has no such code.
extern const NnueKernels* const nnue_kernels_sse2;
extern const NnueKernels* const nnue_kernels_avx2;
extern const NnueKernels* const nnue_kernels_neon;
// Whether this processor runs the x86 sets (false on other processors).
bool nnue_cpu_has_sse2();
bool nnue_cpu_has_avx2();
