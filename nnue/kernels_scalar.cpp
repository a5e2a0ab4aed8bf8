// The reference path: plain C++, on every processor.
#include "nnue/kernels.h"
#include "nnue/nnue.h"

namespace {

// Works out every step one element at a time, as three functions gathered in the table at the end.
// Rows are added to and subtracted from a source accumulator, two accumulators are clipped into
// one byte vector, and that vector is multiplied by the weight rows.
void update_scalar(std::int16_t* dst, const std::int16_t* src, const std::int16_t* const* add, int add_count,
                   const std::int16_t* const* sub, int sub_count) {
    for (int j = 0; j < NNUE_HALF; ++j) {
        int v = src[j];
        for (int i = 0; i < add_count; ++i) v += add[i][j];
        for (int i = 0; i < sub_count; ++i) v -= sub[i][j];
        dst[j] = static_cast<std::int16_t>(v);  // modulo 2^16, as the vector adds wrap
    }
}

std::uint8_t clipped(std::int16_t v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > NNUE_ACTIVATION_MAX ? NNUE_ACTIVATION_MAX : v);
}

void transform_scalar(const std::int16_t* stm, const std::int16_t* other, std::uint8_t* x) {
    for (int j = 0; j < NNUE_HALF; ++j) {
        x[j] = clipped(stm[j]);
        x[NNUE_HALF + j] = clipped(other[j]);
    }
}

// The unnamed argument takes the block-ordered weights that the AVX2 path reads; here w is used
// row by row, so output i starts at w[i * n].
void layer_scalar(const std::uint8_t* x, const std::int8_t* w, const std::int8_t*, int n, std::int32_t* out) {
    for (int i = 0; i < NNUE_LAYER_OUTPUTS; ++i) {
        std::int32_t sum = 0;
        for (int k = 0; k < n; ++k) sum += w[i * n + k] * x[k];
        out[i] = sum;
    }
}

}  // namespace

const NnueKernels nnue_kernels_scalar = {update_scalar, transform_scalar, layer_scalar};
