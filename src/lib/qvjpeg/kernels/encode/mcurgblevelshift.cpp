// RGB level-shift MCU conversion: interleaved three-component 8-bit pixels of one MCU into level-shifted
// 16-bit blocks without a colour transform, for 4:4:4, 4:2:2 and 4:2:0; components 1 and 2 are the
// floor of a pair's or a square's mean. Every variant gives the same blocks.
#include "lib/qvjpeg/kernels/encode/mcupixels.h"

namespace zot {
namespace {

using mcu::layout;

template <layout L>
kernel_status shift_generic(const uint8_t* pixels, int32_t row_step, int16_t* const* blocks) {
  const kernel_status c = mcu::check(pixels, row_step, blocks);
  if (c != kernel_ok) return c;
  for (int y = 0; y < mcu::kHeight<L>; ++y) {
    const uint8_t* p = mcu::row(pixels, row_step, y);
    for (int x = 0; x < mcu::kWidth<L>; ++x)
      blocks[0][mcu::luma_index(x, y)] = static_cast<int16_t>(p[3 * x] - 128);
  }
  // The group's sum less 128 per pixel, shifted down: floor(mean) - 128 without a rounding term.
  constexpr int shift = L == layout::s444 ? 0 : L == layout::s422 ? 1 : 2;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      int32_t s[3];
      mcu::group_sums<L>(pixels, row_step, c, r, s);
      for (int k = 1; k < 3; ++k)
        blocks[k][8 * r + c] = static_cast<int16_t>((s[k] - (128 << shift)) >> shift);
    }
  }
  return kernel_ok;
}

#if ZOT_JPEG_X86
// The three components of four pixel groups, each in four 32-bit lanes.
struct quad_components {
  __m128i c[3];
};

ZOT_KERNEL_BODY quad_components split(__m128i groups) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  return {{_mm_and_si128(groups, byte), _mm_and_si128(_mm_srli_epi32(groups, 8), byte),
           _mm_and_si128(_mm_srli_epi32(groups, 16), byte)}};
}

// One MCU pixel row: component 0 level-shifted into the row's plane-0 blocks; components 1 and 2 as
// pixel values (4:4:4) or pair sums (4:2:2, 4:2:0), eight 16-bit values each, into sums[0] and sums[1].
template <layout L>
ZOT_KERNEL_BODY void pixel_row(const uint8_t* row_start, int16_t* plane0_row, __m128i* sums) {
  constexpr int quads = mcu::kWidth<L> / 4;
  quad_components q[quads];
  for (int i = 0; i < quads; ++i) q[i] = split(mcu::quad<mcu::kWidth<L>>(row_start, i));
  const __m128i level = _mm_set1_epi16(128);
  for (int b = 0; b < quads / 2; ++b)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane0_row + 64 * b),
                     _mm_sub_epi16(_mm_packs_epi32(q[2 * b].c[0], q[2 * b + 1].c[0]), level));
  for (int k = 1; k < 3; ++k) {
    if constexpr (L == layout::s444)
      sums[k - 1] = _mm_packs_epi32(q[0].c[k], q[1].c[k]);
    else
      sums[k - 1] =
          _mm_packs_epi32(mcu::pair_sums(q[0].c[k], q[1].c[k]), mcu::pair_sums(q[2].c[k], q[3].c[k]));
  }
}

template <layout L>
ZOT_KERNEL_BODY kernel_status shift_vector(const uint8_t* pixels, int32_t row_step, int16_t* const* blocks) {
  const kernel_status c = mcu::check(pixels, row_step, blocks);
  if (c != kernel_ok) return c;
  constexpr int shift = L == layout::s444 ? 0 : L == layout::s422 ? 1 : 2;
  const __m128i level = _mm_set1_epi16(static_cast<int16_t>(128 << shift));
  for (int r = 0; r < 8; ++r) {
    __m128i sums[2];
    if constexpr (L == layout::s420) {
      __m128i lower[2];
      pixel_row<L>(mcu::row(pixels, row_step, 2 * r), blocks[0] + mcu::luma_index(0, 2 * r), sums);
      pixel_row<L>(mcu::row(pixels, row_step, 2 * r + 1), blocks[0] + mcu::luma_index(0, 2 * r + 1), lower);
      for (int k = 0; k < 2; ++k) sums[k] = _mm_add_epi16(sums[k], lower[k]);
    } else {
      pixel_row<L>(mcu::row(pixels, row_step, r), blocks[0] + 8 * r, sums);
    }
    for (int k = 0; k < 2; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks[k + 1] + 8 * r),
                       _mm_srai_epi16(_mm_sub_epi16(sums[k], level), shift));
  }
  return kernel_ok;
}

template <layout L>
constexpr kernel_dispatch_table<mcu_convert_fn> table() {
  return kernel_level::levels<mcu_convert_fn, shift_generic<L>, shift_vector<L>>();
}
#else
template <layout L>
constexpr kernel_dispatch_table<mcu_convert_fn> table() {
  return kernel_level::levels<mcu_convert_fn, shift_generic<L>, shift_generic<L>>();
}
#endif

}  // namespace

constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_level_shift_444_table = table<layout::s444>();
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_level_shift_422_table = table<layout::s422>();
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_level_shift_420_table = table<layout::s420>();

}  // namespace zot
