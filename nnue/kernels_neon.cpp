// The ARM64 path: NEON is part of every ARMv8-A processor, so it is chosen when built.
#include "nnue/kernels.h"

#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstring>

#include "nnue/nnue.h"

namespace {

constexpr int LANES = 8;   // int16 in a register
constexpr int BLOCK = 128;  // int16 kept in registers while rows are added

void update_neon(std::int16_t* dst, const std::int16_t* src, const std::int16_t* const* add, int add_count,
                 const std::int16_t* const* sub, int sub_count) {
    constexpr int regs = BLOCK / LANES;
    for (int c = 0; c < NNUE_HALF; c += BLOCK) {
        int16x8_t r[regs];
        for (int k = 0; k < regs; ++k) r[k] = vld1q_s16(src + c + k * LANES);
        for (int i = 0; i < add_count; ++i)
            for (int k = 0; k < regs; ++k) r[k] = vaddq_s16(r[k], vld1q_s16(add[i] + c + k * LANES));
        for (int i = 0; i < sub_count; ++i)
            for (int k = 0; k < regs; ++k) r[k] = vsubq_s16(r[k], vld1q_s16(sub[i] + c + k * LANES));
        for (int k = 0; k < regs; ++k) vst1q_s16(dst + c + k * LANES, r[k]);
    }
}

void transform_neon(const std::int16_t* stm, const std::int16_t* other, std::uint8_t* x) {
    const int16x8_t zero = vdupq_n_s16(0);
    const int16x8_t top = vdupq_n_s16(NNUE_ACTIVATION_MAX);
    const std::int16_t* halves[2] = {stm, other};
    for (int h = 0; h < 2; ++h) {
        for (int j = 0; j < NNUE_HALF; j += 2 * LANES) {
            const int16x8_t a = vminq_s16(vmaxq_s16(vld1q_s16(halves[h] + j), zero), top);
            const int16x8_t b = vminq_s16(vmaxq_s16(vld1q_s16(halves[h] + j + LANES), zero), top);
            vst1q_u8(x + h * NNUE_HALF + j, vcombine_u8(vqmovun_s16(a), vqmovun_s16(b)));
        }
    }
}

// The indices of the blocks of four bytes of x (k < n) that are not all zero, in
// order, into nonzero; returns their count. Branch-free: whether a block is zero is
// a coin toss that a branch would mispredict.
int nonzero_blocks(const std::uint8_t* x, int n, std::uint16_t* nonzero) {
    int count = 0;
    for (int b = 0; b < n / 4; ++b) {
        std::uint32_t four;
        std::memcpy(&four, x + 4 * b, 4);
        nonzero[count] = static_cast<std::uint16_t>(b);
        count += four != 0;
    }
    return count;
}

// Each non-zero block's four inputs (0..127, read as int8) are repeated across a
// register; vmull multiplies them with two outputs' weights at a time (exact in
// int16) and vpadal sums the products in pairs into int32 lanes; the pairs are added
// at the end.
void layer_neon(const std::uint8_t* x, const std::int8_t*, const std::int8_t* blocks, int n, std::int32_t* out) {
    std::uint16_t nonzero[NNUE_INPUTS_L1 / 4];
    const int count = nonzero_blocks(x, n, nonzero);
    int32x4_t s[16];
    for (auto& v : s) v = vdupq_n_s32(0);
    for (int j = 0; j < count; ++j) {
        const int b = nonzero[j];
        std::uint32_t four;
        std::memcpy(&four, x + 4 * b, 4);
        const int8x16_t in = vreinterpretq_s8_u32(vdupq_n_u32(four));
        const std::int8_t* w = blocks + b * 4 * NNUE_LAYER_OUTPUTS;
        for (int g = 0; g < 8; ++g) {
            const int8x16_t wv = vld1q_s8(w + 16 * g);  // four outputs' four weights
            s[2 * g] = vpadalq_s16(s[2 * g], vmull_s8(vget_low_s8(in), vget_low_s8(wv)));
            s[2 * g + 1] = vpadalq_s16(s[2 * g + 1], vmull_high_s8(in, wv));
        }
    }
    for (int g = 0; g < 8; ++g) vst1q_s32(out + 4 * g, vpaddq_s32(s[2 * g], s[2 * g + 1]));
}

const NnueKernels neon_kernels = {update_neon, transform_neon, layer_neon};

}  // namespace

const NnueKernels* const nnue_kernels_neon = &neon_kernels;

#else

const NnueKernels* const nnue_kernels_neon = nullptr;

#endif
