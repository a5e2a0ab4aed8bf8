// The ARM64 path: NEON is part of every ARMv8-A processor, so it is chosen when built.
#include "nnue/kernels.h"

#if defined(__aarch64__)

#include <arm_neon.h>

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

// The inputs (0..127) read as int8; each product fits int16 and the pairs are added
// into int32 lanes.
void dot_rows_neon(const std::uint8_t* x, const std::int8_t* w, int n, int rows, std::int32_t* out) {
    for (int i = 0; i < rows; ++i) {
        const std::int8_t* row = w + i * n;
        int32x4_t sum = vdupq_n_s32(0);
        for (int k = 0; k < n; k += 16) {
            const int8x16_t xv = vreinterpretq_s8_u8(vld1q_u8(x + k));
            const int8x16_t wv = vld1q_s8(row + k);
            sum = vpadalq_s16(sum, vmull_s8(vget_low_s8(xv), vget_low_s8(wv)));
            sum = vpadalq_s16(sum, vmull_high_s8(xv, wv));
        }
        out[i] = vaddvq_s32(sum);
    }
}

const NnueKernels neon_kernels = {update_neon, transform_neon, dot_rows_neon};

}  // namespace

const NnueKernels* const nnue_kernels_neon = &neon_kernels;

#else

const NnueKernels* const nnue_kernels_neon = nullptr;

#endif
