// Dequantisation and 8x8 inverse DCT of one block. Two fixed-point forms: the generic one (variant 0:
// saturating dequantisation, columns then rows in 32-bit wrapping arithmetic) and the vector one
// (variants 1 to 5: wrapping dequantisation, rows by multiply-add, columns in saturating 16-bit
// arithmetic). Their results differ by one in a small share of samples.
#include <cstdint>

#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"

#if ZOT_JPEG_X86
#include <emmintrin.h>
#endif

namespace zot {
namespace {

// ---- generic form

// One 1-D transform: sqrt(2) times the sum of T.81's 1-D IDCT (without its factor one half) with 15
// fractional bits, in wrapping 32-bit arithmetic (unsigned, converted back to signed for the shifts).
inline void idct_1d(const int32_t* in, int step, uint32_t* y) {
  const uint32_t x0 = static_cast<uint32_t>(in[0]), x1 = static_cast<uint32_t>(in[step]);
  const uint32_t x2 = static_cast<uint32_t>(in[2 * step]), x3 = static_cast<uint32_t>(in[3 * step]);
  const uint32_t x4 = static_cast<uint32_t>(in[4 * step]), x5 = static_cast<uint32_t>(in[5 * step]);
  const uint32_t x6 = static_cast<uint32_t>(in[6 * step]), x7 = static_cast<uint32_t>(in[7 * step]);
  const uint32_t t35 = (x3 + x5) * 27246u;
  const uint32_t a = t35 - x5 * 9041u;
  const uint32_t b = t35 - x3 * 45451u;
  const uint32_t t17 = (x1 + x7) * 6393u;
  const uint32_t c = x1 * 25746u + t17;
  const uint32_t d = t17 - x7 * 38531u;
  const uint32_t o0 = static_cast<uint32_t>(static_cast<int32_t>(a + c + 2048u) >> 12) * 5793u;
  const uint32_t o1 = c + d - a - b;
  const uint32_t o2 = c + b - a - d;
  const uint32_t o3 = static_cast<uint32_t>(static_cast<int32_t>(b + d + 2048u) >> 12) * 5793u;
  const uint32_t s = (x0 + x4) * 32768u;
  const uint32_t e = (x0 - x4) * 32768u;
  const uint32_t t26 = (x2 + x6) * 17734u;
  const uint32_t f = x2 * 25080u + t26;
  const uint32_t g = t26 - x6 * 60547u;
  const uint32_t e0 = s + f, e3 = s - f, e1 = e + g, e2 = e - g;
  y[0] = e0 + o0;
  y[7] = e0 - o0;
  y[1] = e1 + o1;
  y[6] = e1 - o1;
  y[2] = e2 + o2;
  y[5] = e2 - o2;
  y[3] = e3 + o3;
  y[4] = e3 - o3;
}

kernel_status dequantize_idct_generic(const int16_t* coefficients, int16_t* output,
                                      const int16_t* quantisers) {
  if (coefficients == nullptr || output == nullptr || quantisers == nullptr) return kernel_null_pointer;
  int32_t w[64];
  for (int k = 0; k < 64; ++k) {
    const int32_t p = int32_t{coefficients[k]} * quantisers[k];
    w[k] = p < INT16_MIN ? INT16_MIN : p > INT16_MAX ? INT16_MAX : p;
  }
  // A column or row with only its first input non-zero transforms to eight equal values (x0 * 32768
  // before the pass's rounding and shift), which most columns and rows of real blocks are.
  uint32_t y[8];
  for (int c = 0; c < 8; ++c) {
    if ((w[c + 8] | w[c + 16] | w[c + 24] | w[c + 32] | w[c + 40] | w[c + 48] | w[c + 56]) == 0) {
      const int16_t v = static_cast<int16_t>(w[c] * 8);
      for (int k = 0; k < 8; ++k) w[c + 8 * k] = v;
      continue;
    }
    idct_1d(w + c, 8, y);
    // Three fractional bits stay; the result keeps its low 16 bits (it wraps, it is not saturated).
    for (int k = 0; k < 8; ++k) w[c + 8 * k] = static_cast<int16_t>(static_cast<int32_t>(y[k] + 2048u) >> 12);
  }
  for (int r = 0; r < 8; ++r) {
    const int32_t* x = w + 8 * r;
    if ((x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0) {
      const int16_t v = static_cast<int16_t>((x[0] * 32768 + 1048576) >> 21);
      for (int k = 0; k < 8; ++k) output[8 * r + k] = v;
      continue;
    }
    idct_1d(x, 1, y);
    for (int k = 0; k < 8; ++k)
      output[8 * r + k] = static_cast<int16_t>(static_cast<int32_t>(y[k] + 1048576u) >> 21);
  }
  return kernel_ok;
}

// ---- vector form

#if ZOT_JPEG_X86
// Multiply-add constants of the row pass per row group, as pairs: even inputs (x0,x2) and (x4,x6),
// odd inputs (x1,x3) and (x5,x7), giving A0..A3 and B0..B3 in the four 32-bit lanes.
struct row_constants {
  alignas(16) int16_t even02[8], even46[8], odd13[8], odd57[8];
};

constexpr row_constants make_row_constants(int16_t c4, int16_t c2, int16_t c6, int16_t c1, int16_t c3,
                                           int16_t c5, int16_t c7) {
  const auto n = [](int16_t v) { return static_cast<int16_t>(-v); };
  return {{c4, c2, c4, c6, c4, n(c6), c4, n(c2)},
          {c4, c6, n(c4), n(c2), n(c4), c2, c4, n(c6)},
          {c1, c3, c3, n(c7), c5, n(c1), c7, n(c5)},
          {c5, c7, n(c1), n(c5), c7, c3, c3, n(c1)}};
}

// 2^15 cos(k pi/16) cos(m pi/16), m = 4 for group 0 and m = g for groups 1 to 3.
constexpr row_constants kRowGroups[4] = {make_row_constants(16384, 21407, 8867, 22725, 19266, 12873, 4520),
                                         make_row_constants(22725, 29692, 12299, 31521, 26722, 17855, 6270),
                                         make_row_constants(21407, 27969, 11585, 29692, 25172, 16819, 5906),
                                         make_row_constants(19266, 25172, 10426, 26722, 22654, 15137, 5315)};
constexpr int kRowGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};
// Row 0's constant adds 32 to every value of that row, which the column pass carries into every output
// to round its final shift by 6.
constexpr int32_t kRowRounding[8] = {65536, 2901, 2260, 1704, 1024, 455, 512, 373};

ZOT_KERNEL_BODY __m128i row_pass(__m128i x, int row) {
  const row_constants& k = kRowGroups[kRowGroup[row]];
  const __m128i pairs = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xD8), 0xD8);  // x0 x2 x1 x3 x4 x6 x5 x7
  const __m128i a = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(pairs, 0x00),
                                                 _mm_load_si128(reinterpret_cast<const __m128i*>(k.even02))),
                                  _mm_madd_epi16(_mm_shuffle_epi32(pairs, 0xAA),
                                                 _mm_load_si128(reinterpret_cast<const __m128i*>(k.even46))));
  const __m128i b = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(pairs, 0x55),
                                                 _mm_load_si128(reinterpret_cast<const __m128i*>(k.odd13))),
                                  _mm_madd_epi16(_mm_shuffle_epi32(pairs, 0xFF),
                                                 _mm_load_si128(reinterpret_cast<const __m128i*>(k.odd57))));
  const __m128i ar = _mm_add_epi32(a, _mm_set1_epi32(kRowRounding[row]));
  const __m128i sum = _mm_srai_epi32(_mm_add_epi32(ar, b), 11);
  const __m128i difference = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(ar, b), 11), 0x1B);
  return _mm_packs_epi32(sum, difference);
}

ZOT_KERNEL_BODY __m128i hi(__m128i p, int16_t q) {
  return _mm_mulhi_epi16(p, _mm_set1_epi16(q));
}

ZOT_KERNEL_BODY kernel_status dequantize_idct_vector(const int16_t* coefficients, int16_t* output,
                                                     const int16_t* quantisers) {
  if (coefficients == nullptr || output == nullptr || quantisers == nullptr) return kernel_null_pointer;
  __m128i x[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * r));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quantisers + 8 * r));
    x[r] = row_pass(_mm_mullo_epi16(c, q), r);
  }
  constexpr int16_t kT1 = 13036, kT2 = 27146, kT3 = -21746, kK4 = -19195;
  const auto add = [](__m128i p, __m128i q) { return _mm_adds_epi16(p, q); };
  const auto sub = [](__m128i p, __m128i q) { return _mm_subs_epi16(p, q); };
  const __m128i p35 = add(add(hi(x[5], kT3), x[5]), x[3]);
  const __m128i m35 = sub(x[5], add(hi(x[3], kT3), x[3]));
  const __m128i p17 = add(hi(x[7], kT1), x[1]);
  const __m128i m17 = sub(hi(x[1], kT1), x[7]);
  const __m128i b0 = add(p35, p17);
  const __m128i t = sub(p17, p35);
  const __m128i b3 = sub(m17, m35);
  const __m128i u = add(m17, m35);
  const __m128i s = add(t, b3);
  const __m128i b1 = add(s, hi(s, kK4));
  const __m128i d = sub(t, b3);
  const __m128i b2 = add(hi(d, kK4), d);
  const __m128i p26 = add(hi(x[6], kT2), x[2]);
  const __m128i m26 = sub(hi(x[2], kT2), x[6]);
  const __m128i p04 = add(x[4], x[0]);
  const __m128i m04 = sub(x[0], x[4]);
  const __m128i a0 = add(p04, p26), a3 = sub(p04, p26), a1 = add(m04, m26), a2 = sub(m04, m26);
  const __m128i rows[8] = {add(a0, b0), add(a1, b1), add(a2, b2), add(u, a3),
                           sub(a3, u),  sub(a2, b2), sub(a1, b1), sub(a0, b0)};
  for (int r = 0; r < 8; ++r)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 8 * r), _mm_srai_epi16(rows[r], 6));
  return kernel_ok;
}
#endif

}  // namespace

#if ZOT_JPEG_X86
constinit const kernel_dispatch_table<dequantize_idct_fn> dequantize_idct_table =
    kernel_level::levels<dequantize_idct_fn, dequantize_idct_generic, dequantize_idct_vector>();
#else
constinit const kernel_dispatch_table<dequantize_idct_fn> dequantize_idct_table =
    kernel_level::levels<dequantize_idct_fn, dequantize_idct_generic, dequantize_idct_generic>();
#endif

}  // namespace zot
