// The SSE4.1 form of the narrow 3 x 3 matrix: sixteen R, G, B pixels are split into planes with byte
// shuffles, each output channel is two multiply-adds of 16-bit samples and coefficients per four
// pixels plus the offset, clamped, rounded and packed, and the planes are shuffled back into pixels.
#include "core/colormatrix/colormatrix3x3_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Only this function uses SSSE3 and SSE4.1; it is taken only where the processor reports them.
#define ZOT_SSE41 __attribute__((target("ssse3,sse4.1")))

namespace zot {

namespace {

// Byte k of the plane of channel c comes from byte 3 k + c of the 48 input bytes: kSplit[c][v] picks
// the bytes vector v holds (0x80 zeroes the others).
struct SplitMasks {
  alignas(16) uint8_t split[3][3][16];
  alignas(16) uint8_t join[3][3][16];
  constexpr SplitMasks() : split(), join() {
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 16; ++k) {
          const int from = 3 * k + c;
          split[c][v][k] = static_cast<uint8_t>(from / 16 == v ? from % 16 : 0x80);
        }
    // Output byte 16 v + k is channel (16 v + k) mod 3 of pixel (16 v + k) / 3.
    for (int v = 0; v < 3; ++v)
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 16; ++k) {
          const int at = 16 * v + k;
          join[v][c][k] = static_cast<uint8_t>(at % 3 == c ? at / 3 : 0x80);
        }
  }
};
constexpr SplitMasks kMasks;

ZOT_SSE41 inline __m128i mask(const uint8_t* m) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// Four pixels of one output channel: (R, G) pairs and (B, 0) pairs against (c0, c1) and (c2, 0).
ZOT_SSE41 inline __m128i channel4(__m128i rg, __m128i b0, __m128i c01, __m128i c2, __m128i offset) {
  const __m128i acc = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg, c01), _mm_madd_epi16(b0, c2)), offset);
  const __m128i clamped = _mm_min_epi32(_mm_max_epi32(acc, _mm_setzero_si128()), _mm_set1_epi32(255 * 4096));
  return _mm_srai_epi32(_mm_add_epi32(clamped, _mm_set1_epi32(2048)), 12);
}

ZOT_SSE41 void matrix_3x3_sse41(const uint8_t* in, uint8_t* out, uint32_t width, const int32_t* coefficients,
                                const int32_t* offsets) {
  __m128i c01[3], c2[3], offset[3];
  for (int i = 0; i < 3; ++i) {
    const int32_t pair = static_cast<int32_t>((static_cast<uint32_t>(coefficients[3 * i + 1]) << 16) |
                                              (static_cast<uint32_t>(coefficients[3 * i]) & 0xFFFF));
    c01[i] = _mm_set1_epi32(pair);
    c2[i] = _mm_set1_epi32(coefficients[3 * i + 2] & 0xFFFF);
    offset[i] = _mm_set1_epi32(offsets[i]);
  }
  const __m128i zero = _mm_setzero_si128();
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, in += 48, out += 48) {
    const __m128i v[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32))};
    __m128i plane[3];
    for (int c = 0; c < 3; ++c) {
      plane[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], mask(kMasks.split[c][0])),
                                           _mm_shuffle_epi8(v[1], mask(kMasks.split[c][1]))),
                              _mm_shuffle_epi8(v[2], mask(kMasks.split[c][2])));
    }
    // 16-bit samples of pixels 0-7 and 8-15, then (R, G) and (B, 0) pairs of pixels 0-3, 4-7, ...
    const __m128i r_lo = _mm_unpacklo_epi8(plane[0], zero), r_hi = _mm_unpackhi_epi8(plane[0], zero);
    const __m128i g_lo = _mm_unpacklo_epi8(plane[1], zero), g_hi = _mm_unpackhi_epi8(plane[1], zero);
    const __m128i b_lo = _mm_unpacklo_epi8(plane[2], zero), b_hi = _mm_unpackhi_epi8(plane[2], zero);
    const __m128i rg[4] = {_mm_unpacklo_epi16(r_lo, g_lo), _mm_unpackhi_epi16(r_lo, g_lo),
                           _mm_unpacklo_epi16(r_hi, g_hi), _mm_unpackhi_epi16(r_hi, g_hi)};
    const __m128i b0[4] = {_mm_unpacklo_epi16(b_lo, zero), _mm_unpackhi_epi16(b_lo, zero),
                           _mm_unpacklo_epi16(b_hi, zero), _mm_unpackhi_epi16(b_hi, zero)};
    __m128i result[3];
    for (int i = 0; i < 3; ++i) {
      __m128i q[4];
      for (int g = 0; g < 4; ++g) q[g] = channel4(rg[g], b0[g], c01[i], c2[i], offset[i]);
      result[i] = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
    }
    for (int w = 0; w < 3; ++w) {
      const __m128i joined = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(result[0], mask(kMasks.join[w][0])),
                                                       _mm_shuffle_epi8(result[1], mask(kMasks.join[w][1]))),
                                          _mm_shuffle_epi8(result[2], mask(kMasks.join[w][2])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * w), joined);
    }
  }
  matrix_3x3_narrow_scalar(in, out, width - x, coefficients, offsets);
}

}  // namespace

ZOT_Matrix3x3Kernel matrix_3x3_narrow_sse41() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3") ? matrix_3x3_sse41 : nullptr;
}

}  // namespace zot

#else

namespace zot {

ZOT_Matrix3x3Kernel matrix_3x3_narrow_sse41() {
  return nullptr;
}

}  // namespace zot

#endif
