// The x86 paths, SSE2 and AVX2, for 32- and 64-bit builds. Each function carries its
// instruction set as a target attribute instead of the whole build taking a -m flag:
// the default build then runs on any x86 processor and takes AVX2 where the
// processor has it, chosen at start-up (one executable for every user).
#include "nnue/kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <array>
#include <cstring>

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
TAVRIN_SSE2 void layer_sse2(const std::uint8_t* x, const std::int8_t* w, const std::int8_t*, int n, std::int32_t* out) {
    constexpr int rows = NNUE_LAYER_OUTPUTS;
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

// By eight blocks of x: the indices of the set bits of a mask, and how many there are.
struct BlockIndices {
    alignas(16) std::uint8_t index[8];
    std::uint8_t count;
};
constexpr auto block_indices = [] {
    std::array<BlockIndices, 256> t{};
    for (int m = 0; m < 256; ++m)
        for (int b = 0; b < 8; ++b)
            if ((m >> b) & 1) t[static_cast<std::size_t>(m)].index[t[static_cast<std::size_t>(m)].count++] = static_cast<std::uint8_t>(b);
    return t;
}();

// Each non-zero block's four inputs are broadcast to every int32 lane; maddubs
// multiplies them with the weights of eight outputs and sums the products in pairs,
// at most 2 * 127 * 128 = 32512 in size, so its int16 saturation never acts; madd
// with ones sums the pairs into the outputs' int32 lanes. No horizontal sums.
TAVRIN_AVX2 void layer_avx2(const std::uint8_t* x, const std::int8_t*, const std::int8_t* blocks, int n, std::int32_t* out) {
    // The indices, eight at a time by table; the last store may write seven past the count.
    alignas(16) std::uint16_t nonzero[NNUE_INPUTS_L1 / 4 + 8];
    int count = 0;
    __m128i base = _mm_setzero_si128();
    const __m128i eight = _mm_set1_epi16(8);
    for (int k = 0; k < n; k += 32) {
        const __m256i zero_blocks = _mm256_cmpeq_epi32(load256(x + k), _mm256_setzero_si256());
        const unsigned mask = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(zero_blocks))) & 0xFFu;
        const BlockIndices& t = block_indices[mask];
        const __m128i indices = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.index)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(nonzero + count), _mm_add_epi16(base, indices));
        count += t.count;
        base = _mm_add_epi16(base, eight);
    }
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    for (int j = 0; j < count; ++j) {
        const int b = nonzero[j];
        std::int32_t four;
        std::memcpy(&four, x + 4 * b, 4);
        const __m256i in = _mm256_set1_epi32(four);
        const std::int8_t* w = blocks + b * 4 * NNUE_LAYER_OUTPUTS;
        s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_maddubs_epi16(in, load256(w)), ones));
        s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_maddubs_epi16(in, load256(w + 32)), ones));
        s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_maddubs_epi16(in, load256(w + 64)), ones));
        s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_maddubs_epi16(in, load256(w + 96)), ones));
    }
    store256(out, s0);
    store256(out + 8, s1);
    store256(out + 16, s2);
    store256(out + 24, s3);
}

const NnueKernels sse2_kernels = {update_sse2, transform_sse2, layer_sse2};
const NnueKernels avx2_kernels = {update_avx2, transform_avx2, layer_avx2};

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
