// The x86 paths, SSE2 and AVX2, for 32- and 64-bit builds. Each function carries its
// instruction set as a target attribute instead of the whole build taking a -m flag:
// the default build then runs on any x86 processor and takes AVX2 where the
// processor has it, chosen at start-up (one executable for every user).
#include "nnue/kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "nnue/nnue.h"

#define TAVRIN_SSE2 __attribute__((target("sse2")))
#define TAVRIN_AVX2 __attribute__((target("avx2")))

namespace {

// ---- SSE2 ----

constexpr int SSE2_LANES = 8;   // int16 in a register
constexpr int SSE2_BLOCK = 64;  // int16 kept in registers while rows are added

TAVRIN_SSE2 __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
TAVRIN_SSE2 void store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

TAVRIN_SSE2 void update_sse2(std::int16_t* dst, const std::int16_t* src, const std::int16_t* const* add, int add_count,
                             const std::int16_t* const* sub, int sub_count) {
    constexpr int regs = SSE2_BLOCK / SSE2_LANES;
    for (int c = 0; c < NNUE_HALF; c += SSE2_BLOCK) {
        __m128i r[regs];
        for (int k = 0; k < regs; ++k) r[k] = load128(src + c + k * SSE2_LANES);
        for (int i = 0; i < add_count; ++i)
            for (int k = 0; k < regs; ++k) r[k] = _mm_add_epi16(r[k], load128(add[i] + c + k * SSE2_LANES));
        for (int i = 0; i < sub_count; ++i)
            for (int k = 0; k < regs; ++k) r[k] = _mm_sub_epi16(r[k], load128(sub[i] + c + k * SSE2_LANES));
        for (int k = 0; k < regs; ++k) store128(dst + c + k * SSE2_LANES, r[k]);
    }
}

TAVRIN_SSE2 void transform_sse2(const std::int16_t* stm, const std::int16_t* other, std::uint8_t* x) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(NNUE_ACTIVATION_MAX);
    const std::int16_t* halves[2] = {stm, other};
    for (int h = 0; h < 2; ++h) {
        for (int j = 0; j < NNUE_HALF; j += 2 * SSE2_LANES) {
            const __m128i a = _mm_min_epi16(_mm_max_epi16(load128(halves[h] + j), zero), top);
            const __m128i b = _mm_min_epi16(_mm_max_epi16(load128(halves[h] + j + SSE2_LANES), zero), top);
            store128(x + h * NNUE_HALF + j, _mm_packus_epi16(a, b));
        }
    }
}

// The products of 16 inputs (widened, in two registers) and 16 weights, summed in
// pairs into four int32 lanes.
TAVRIN_SSE2 __m128i dot16(__m128i inputs_lo, __m128i inputs_hi, __m128i weights) {
    const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(weights, weights), 8);  // sign-extended
    const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(weights, weights), 8);
    return _mm_add_epi32(_mm_madd_epi16(inputs_lo, lo), _mm_madd_epi16(inputs_hi, hi));
}

// SSE2 has no byte products: the inputs are widened to int16 once, each weight row as
// it is read, and madd sums the pairs exactly in int32. Four rows at a time share the
// inputs' loads and one horizontal sum.
TAVRIN_SSE2 void dot_rows_sse2(const std::uint8_t* x, const std::int8_t* w, int n, int rows, std::int32_t* out) {
    alignas(16) std::int16_t wide[NNUE_INPUTS_L1];
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < n; k += 16) {
        const __m128i v = load128(x + k);
        store128(wide + k, _mm_unpacklo_epi8(v, zero));
        store128(wide + k + 8, _mm_unpackhi_epi8(v, zero));
    }
    for (int i = 0; i < rows; i += 4) {
        const std::int8_t* row = w + i * n;
        __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int k = 0; k < n; k += 16) {
            const __m128i a = load128(wide + k), b = load128(wide + k + 8);
            s0 = _mm_add_epi32(s0, dot16(a, b, load128(row + k)));
            s1 = _mm_add_epi32(s1, dot16(a, b, load128(row + n + k)));
            s2 = _mm_add_epi32(s2, dot16(a, b, load128(row + 2 * n + k)));
            s3 = _mm_add_epi32(s3, dot16(a, b, load128(row + 3 * n + k)));
        }
        // Interleave and add until lane r holds the sum of row r.
        const __m128i u = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
        const __m128i v = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
        store128(out + i, _mm_add_epi32(_mm_unpacklo_epi64(u, v), _mm_unpackhi_epi64(u, v)));
    }
}

// ---- AVX2 ----

constexpr int AVX2_LANES = 16;
constexpr int AVX2_BLOCK = 128;

TAVRIN_AVX2 __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
TAVRIN_AVX2 void store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

TAVRIN_AVX2 void update_avx2(std::int16_t* dst, const std::int16_t* src, const std::int16_t* const* add, int add_count,
                             const std::int16_t* const* sub, int sub_count) {
    constexpr int regs = AVX2_BLOCK / AVX2_LANES;
    for (int c = 0; c < NNUE_HALF; c += AVX2_BLOCK) {
        __m256i r[regs];
        for (int k = 0; k < regs; ++k) r[k] = load256(src + c + k * AVX2_LANES);
        for (int i = 0; i < add_count; ++i)
            for (int k = 0; k < regs; ++k) r[k] = _mm256_add_epi16(r[k], load256(add[i] + c + k * AVX2_LANES));
        for (int i = 0; i < sub_count; ++i)
            for (int k = 0; k < regs; ++k) r[k] = _mm256_sub_epi16(r[k], load256(sub[i] + c + k * AVX2_LANES));
        for (int k = 0; k < regs; ++k) store256(dst + c + k * AVX2_LANES, r[k]);
    }
}

TAVRIN_AVX2 void transform_avx2(const std::int16_t* stm, const std::int16_t* other, std::uint8_t* x) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi16(NNUE_ACTIVATION_MAX);
    const std::int16_t* halves[2] = {stm, other};
    for (int h = 0; h < 2; ++h) {
        for (int j = 0; j < NNUE_HALF; j += 2 * AVX2_LANES) {
            const __m256i a = _mm256_min_epi16(_mm256_max_epi16(load256(halves[h] + j), zero), top);
            const __m256i b = _mm256_min_epi16(_mm256_max_epi16(load256(halves[h] + j + AVX2_LANES), zero), top);
            // The pack works within 128-bit halves (a0-7 b0-7 a8-15 b8-15): put the
            // quarters back in order.
            store256(x + h * NNUE_HALF + j, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
        }
    }
}

// maddubs sums two products of an input (0..127) and a weight (-128..127): at most
// 2 * 127 * 128 = 32512 in size, so its int16 saturation never acts. Four rows at a
// time share the loads of the inputs and one horizontal sum.
TAVRIN_AVX2 void dot_rows_avx2(const std::uint8_t* x, const std::int8_t* w, int n, int rows, std::int32_t* out) {
    const __m256i ones = _mm256_set1_epi16(1);
    for (int i = 0; i < rows; i += 4) {
        const std::int8_t* row = w + i * n;
        __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < n; k += 32) {
            const __m256i v = load256(x + k);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_maddubs_epi16(v, load256(row + k)), ones));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_maddubs_epi16(v, load256(row + n + k)), ones));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_maddubs_epi16(v, load256(row + 2 * n + k)), ones));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_maddubs_epi16(v, load256(row + 3 * n + k)), ones));
        }
        // Lanes of row r end up in 32-bit lane r of each half; the halves are then added.
        const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
        store128(out + i, _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
    }
}

const NnueKernels sse2_kernels = {update_sse2, transform_sse2, dot_rows_sse2};
const NnueKernels avx2_kernels = {update_avx2, transform_avx2, dot_rows_avx2};

}  // namespace

const NnueKernels* const nnue_kernels_sse2 = &sse2_kernels;
const NnueKernels* const nnue_kernels_avx2 = &avx2_kernels;
bool nnue_cpu_has_sse2() { return __builtin_cpu_supports("sse2"); }
bool nnue_cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }

#else

const NnueKernels* const nnue_kernels_sse2 = nullptr;
const NnueKernels* const nnue_kernels_avx2 = nullptr;
bool nnue_cpu_has_sse2() { return false; }
bool nnue_cpu_has_avx2() { return false; }

#endif
