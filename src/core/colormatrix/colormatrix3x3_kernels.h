// The inner loop of the fixed-point 3 x 3 matrix on 8-bit pixels whose sums fit 32 bits (the
// conversions to sRGB): a scalar form, and an SSE4.1 form taken where the processor has it, which
// gives the same bytes and which tests hold to the scalar twin.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zot {

// out[i] = clamp((offsets[i] + sum_j coefficients[3 i + j] in[j] + 2048) >> 12) for each pixel, the
// sum clamped to 0 .. 255 x 4096 before the rounding: the sums of apply_matrix, in 32-bit arithmetic.
using ZOT_Matrix3x3Kernel = void (*)(const uint8_t* in, uint8_t* out, uint32_t width,
                                     const int32_t* coefficients, const int32_t* offsets);

inline void matrix_3x3_narrow_scalar(const uint8_t* in, uint8_t* out, uint32_t width,
                                     const int32_t* coefficients, const int32_t* offsets) {
  for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
    const int32_t s0 = in[0], s1 = in[1], s2 = in[2];
    for (int i = 0; i < 3; ++i) {
      const int32_t acc =
          offsets[i] + coefficients[3 * i] * s0 + coefficients[3 * i + 1] * s1 + coefficients[3 * i + 2] * s2;
      out[i] = static_cast<uint8_t>((std::clamp(acc, 0, 255 * 4096) + 2048) >> 12);
    }
  }
}

// The SSE4.1 form, sixteen pixels a round and the rest through the scalar form; it multiplies 16-bit
// halves, so every coefficient must lie in -32768 .. 32767. Null where the processor (or the build's
// target) has no SSE4.1.
ZOT_Matrix3x3Kernel matrix_3x3_narrow_sse41();

}  // namespace zot
