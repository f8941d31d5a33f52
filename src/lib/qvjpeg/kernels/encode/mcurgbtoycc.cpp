// RGB to YCbCr MCU conversion: interleaved 8-bit RGB pixels of one MCU into level-shifted 16-bit Y, Cb
// and Cr blocks (JFIF transform) for 4:4:4, 4:2:2 and 4:2:0. Chroma is the transform of a pair's or a
// square's component sums. Arithmetic A (16-bit weights, rounding down) is the generic one; the vector
// variants use arithmetic B (14-bit weights, rounding to nearest); the two differ by at most one.
#include "lib/qvjpeg/kernels/encode/mcupixels.h"

namespace zot {
namespace {

using mcu::layout;

// ---- arithmetic A

template <layout L>
ZOT_KERNEL_BODY void convert_a(const uint8_t* pixels, int32_t row_step, int16_t* const* blocks) {
  for (int y = 0; y < mcu::kHeight<L>; ++y) {
    const uint8_t* p = mcu::row(pixels, row_step, y);
    for (int x = 0; x < mcu::kWidth<L>; ++x, p += 3)
      blocks[0][mcu::luma_index(x, y)] =
          static_cast<int16_t>(((19595 * p[0] + 38470 * p[1] + 7471 * p[2]) >> 16) - 128);
  }
  constexpr int shift = L == layout::s444 ? 16 : L == layout::s422 ? 17 : 18;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      int32_t s[3];
      mcu::group_sums<L>(pixels, row_step, c, r, s);
      blocks[1][8 * r + c] = static_cast<int16_t>((32768 * s[2] - 11059 * s[0] - 21709 * s[1]) >> shift);
      blocks[2][8 * r + c] = static_cast<int16_t>((32768 * s[0] - 27439 * s[1] - 5329 * s[2]) >> shift);
    }
  }
}

template <layout L>
kernel_status convert_generic(const uint8_t* pixels, int32_t row_step, int16_t* const* blocks) {
  const kernel_status c = mcu::check(pixels, row_step, blocks);
  if (c != kernel_ok) return c;
  convert_a<L>(pixels, row_step, blocks);
  return kernel_ok;
}

#if ZOT_JPEG_X86
// ---- arithmetic B, eight pixels of a row at a time

// Weights per pixel lane pair (component 0, 1, 2 and 0 for the foreign top byte).
alignas(16) constexpr int16_t kLumaWeights[8] = {4899, 9617, 1868, 0, 4899, 9617, 1868, 0};
alignas(16) constexpr int16_t kBlueWeights[8] = {-2764, -5428, 8192, 0, -2764, -5428, 8192, 0};
alignas(16) constexpr int16_t kRedWeights[8] = {8192, -6860, -1332, 0, 8192, -6860, -1332, 0};

ZOT_KERNEL_BODY __m128i weights(const int16_t* w) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
}

// The weighted sums of four pixels for the three transforms.
struct quad_sums {
  __m128i y, cb, cr;
};

ZOT_KERNEL_BODY quad_sums weigh(__m128i groups) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(groups, zero), hi = _mm_unpackhi_epi8(groups, zero);
  const auto sums = [&](const int16_t* w) {
    return mcu::pair_sums(_mm_madd_epi16(lo, weights(w)), _mm_madd_epi16(hi, weights(w)));
  };
  return {sums(kLumaWeights), sums(kBlueWeights), sums(kRedWeights)};
}

// Y - 128 = floor((weighted sum + 8192) / 16384) - 128 = floor((weighted sum - 127.5 x 16384) / 16384).
ZOT_KERNEL_BODY __m128i luma(__m128i sum) {
  return _mm_srai_epi32(_mm_sub_epi32(sum, _mm_set1_epi32(2088960)), 14);
}

template <int Shift>
ZOT_KERNEL_BODY __m128i chroma(__m128i sum) {
  return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (Shift - 1))), Shift);
}

// One MCU pixel row: its luma into the row's luma blocks; the chroma sums of its pixels, pixel by
// pixel (4:4:4) or pair by pair (4:2:2, 4:2:0), into cb[] and cr[] (two vectors of four).
template <layout L>
ZOT_KERNEL_BODY void pixel_row(const uint8_t* row_start, int16_t* luma_row, __m128i* cb, __m128i* cr) {
  constexpr int quads = mcu::kWidth<L> / 4;
  quad_sums s[quads];
  for (int q = 0; q < quads; ++q) s[q] = weigh(mcu::quad<mcu::kWidth<L>>(row_start, q));
  for (int b = 0; b < quads / 2; ++b) mcu::store8(luma_row + 64 * b, luma(s[2 * b].y), luma(s[2 * b + 1].y));
  if constexpr (L == layout::s444) {
    cb[0] = s[0].cb, cb[1] = s[1].cb, cr[0] = s[0].cr, cr[1] = s[1].cr;
  } else {
    cb[0] = mcu::pair_sums(s[0].cb, s[1].cb), cb[1] = mcu::pair_sums(s[2].cb, s[3].cb);
    cr[0] = mcu::pair_sums(s[0].cr, s[1].cr), cr[1] = mcu::pair_sums(s[2].cr, s[3].cr);
  }
}

template <layout L>
ZOT_KERNEL_BODY void convert_b(const uint8_t* pixels, int32_t row_step, int16_t* y, int16_t* cb,
                               int16_t* cr) {
  constexpr int shift = L == layout::s444 ? 14 : L == layout::s422 ? 15 : 16;
  for (int r = 0; r < 8; ++r) {
    __m128i b[2], rd[2];
    if constexpr (L == layout::s420) {
      __m128i b2[2], rd2[2];
      pixel_row<L>(mcu::row(pixels, row_step, 2 * r), y + mcu::luma_index(0, 2 * r), b, rd);
      pixel_row<L>(mcu::row(pixels, row_step, 2 * r + 1), y + mcu::luma_index(0, 2 * r + 1), b2, rd2);
      for (int i = 0; i < 2; ++i) b[i] = _mm_add_epi32(b[i], b2[i]), rd[i] = _mm_add_epi32(rd[i], rd2[i]);
    } else {
      pixel_row<L>(mcu::row(pixels, row_step, r), y + 8 * r, b, rd);
    }
    mcu::store8(cb + 8 * r, chroma<shift>(b[0]), chroma<shift>(b[1]));
    mcu::store8(cr + 8 * r, chroma<shift>(rd[0]), chroma<shift>(rd[1]));
  }
}

template <layout L>
ZOT_KERNEL_BODY kernel_status convert_vector(const uint8_t* pixels, int32_t row_step,
                                             int16_t* const* blocks) {
  const kernel_status c = mcu::check(pixels, row_step, blocks);
  if (c != kernel_ok) return c;
  convert_b<L>(pixels, row_step, blocks[0], blocks[1], blocks[2]);
  return kernel_ok;
}

// Variants 2, 4 and 5 write 4:2:0 luma only to a 16-byte aligned Y block with arithmetic B; another Y
// address gets arithmetic A, as in the generic variant.
ZOT_KERNEL_BODY kernel_status convert_420_aligned(const uint8_t* pixels, int32_t row_step,
                                                  int16_t* const* blocks) {
  const kernel_status c = mcu::check(pixels, row_step, blocks);
  if (c != kernel_ok) return c;
  if ((reinterpret_cast<uintptr_t>(blocks[0]) & 15) != 0)
    convert_a<layout::s420>(pixels, row_step, blocks);
  else
    convert_b<layout::s420>(pixels, row_step, blocks[0], blocks[1], blocks[2]);
  return kernel_ok;
}

// Slots 1 and 3 run the same routine (64-bit registers originally), 2, 4 and 5 the 128-bit one; both
// compute arithmetic B exactly, so one vector body serves all five.
template <layout L>
constexpr kernel_dispatch_table<mcu_convert_fn> table() {
  return kernel_level::levels<mcu_convert_fn, convert_generic<L>, convert_vector<L>>();
}
#else
template <layout L>
constexpr kernel_dispatch_table<mcu_convert_fn> table() {
  return kernel_level::levels<mcu_convert_fn, convert_generic<L>, convert_generic<L>>();
}
#endif

}  // namespace

constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_to_ycc_444_table = table<layout::s444>();
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_to_ycc_422_table = table<layout::s422>();
#if ZOT_JPEG_X86
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_to_ycc_420_table{
    convert_generic<layout::s420>,
    kernel_level::sse<convert_vector<layout::s420>>::run,
    kernel_level::sse2<convert_420_aligned>::run,
    kernel_level::sse3<convert_vector<layout::s420>>::run,
    kernel_level::ssse3<convert_420_aligned>::run,
    kernel_level::sse41<convert_420_aligned>::run};
#else
constinit const kernel_dispatch_table<mcu_convert_fn> mcu_rgb_to_ycc_420_table = table<layout::s420>();
#endif

}  // namespace zot
