// The pixel side of the MCU conversion kernels: the MCU layouts, the argument checks they share, and
// (on x86) four interleaved 8-bit pixels of a row read as one vector without reading past the row.
// Included only by the MCU conversion units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"

#if ZOT_JPEG_X86
#include <emmintrin.h>
#endif

namespace zot::mcu {

// 4:4:4 (8 x 8 pixels, one block a plane), 4:2:2 (16 x 8, two luma blocks side by side, chroma of
// pixel pairs) and 4:2:0 (16 x 16, four luma blocks, chroma of 2 x 2 squares).
enum class layout { s444, s422, s420 };

template <layout L>
inline constexpr int kWidth = L == layout::s444 ? 8 : 16;
template <layout L>
inline constexpr int kHeight = L == layout::s420 ? 16 : 8;

// Index of pixel (x, y) of the MCU in the consecutive luma blocks: left to right, then top to bottom.
inline int luma_index(int x, int y) {
  return 64 * ((x >> 3) + 2 * (y >> 3)) + 8 * (y & 7) + (x & 7);
}

// The checks of every conversion, in order; nothing is written on failure.
ZOT_KERNEL_BODY kernel_status check(const uint8_t* pixels, int32_t row_step, int16_t* const* blocks) {
  if (pixels == nullptr || blocks == nullptr) return kernel_null_pointer;
  if (row_step < 1) return kernel_bad_step;
  if (blocks[0] == nullptr || blocks[1] == nullptr || blocks[2] == nullptr) return kernel_null_pointer;
  return kernel_ok;
}

inline const uint8_t* row(const uint8_t* pixels, int32_t row_step, int y) {
  return pixels + static_cast<ptrdiff_t>(y) * row_step;
}

// The sums of components 0, 1 and 2 over the chroma group of chroma sample (c, r): one pixel (4:4:4), a
// horizontal pair (4:2:2) or a 2 x 2 square (4:2:0).
template <layout L>
inline void group_sums(const uint8_t* pixels, int32_t row_step, int c, int r, int32_t* sums) {
  sums[0] = sums[1] = sums[2] = 0;
  constexpr int columns = L == layout::s444 ? 1 : 2;
  constexpr int rows = L == layout::s420 ? 2 : 1;
  for (int dy = 0; dy < rows; ++dy) {
    const uint8_t* p = row(pixels, row_step, rows * r + dy) + 3 * columns * c;
    for (int dx = 0; dx < columns; ++dx)
      for (int k = 0; k < 3; ++k) sums[k] += p[3 * dx + k];
  }
}

#if ZOT_JPEG_X86
// Pixels j to j + 3 of a row as four 32-bit lanes, each holding a pixel's three bytes from its low byte
// up; the top byte is the next pixel's first byte, or 0 in the last group of the row. Groups other than
// the last read the 16 bytes from pixel j on; the last reads the row's final 16 bytes, so nothing past
// the row's 3 x width bytes is touched.
template <bool Last>
ZOT_KERNEL_BODY __m128i pixel_groups(const uint8_t* pixel_j) {
  __m128i g0, g1, g2, g3;
  if constexpr (!Last) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel_j));
    g0 = v;
    g1 = _mm_srli_si128(v, 3);
    g2 = _mm_srli_si128(v, 6);
    g3 = _mm_srli_si128(v, 9);
  } else {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel_j - 4));
    g0 = _mm_srli_si128(v, 4);
    g1 = _mm_srli_si128(v, 7);
    g2 = _mm_srli_si128(v, 10);
    g3 = _mm_srli_si128(v, 13);
  }
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(g0, g1), _mm_unpacklo_epi32(g2, g3));
}

// The groups of pixels 4q to 4q + 3 of a row `width` pixels wide.
template <int Width>
ZOT_KERNEL_BODY __m128i quad(const uint8_t* row_start, int q) {
  return 4 * q + 4 < Width ? pixel_groups<false>(row_start + 12 * q) : pixel_groups<true>(row_start + 12 * q);
}

// [a0 + a1, a2 + a3, b0 + b1, b2 + b3] of two vectors of four 32-bit values.
ZOT_KERNEL_BODY __m128i pair_sums(__m128i a, __m128i b) {
  const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Two vectors of four 32-bit values as eight 16-bit values (with signed saturation) at `out`.
ZOT_KERNEL_BODY void store8(int16_t* out, __m128i a, __m128i b) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(a, b));
}
#endif

}  // namespace zot::mcu
