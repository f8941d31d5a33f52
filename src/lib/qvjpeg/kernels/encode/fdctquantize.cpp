// Forward DCT with quantisation: the generic form (scalar, rows then columns, eleven multiplications a
// pass) and the vector form (columns with tangent constants in saturating 16-bit lanes, then rows by
// multiply-add against prescaled cosine tables). The two differ by one in some coefficients; both stay
// within one of the exact transform. The quantiser is exact and the same in every variant.
#include "lib/qvjpeg/kernels/encode/fdctquantize.h"

#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"

#if ZOT_JPEG_X86
#include <emmintrin.h>
#endif

namespace zot {
namespace {

// The generic form computes in 32-bit words that wrap (samples in the designed range never do), with
// arithmetic shifts of the signed reading: the results of int32 arithmetic, defined for any input.
inline uint32_t word(int32_t v) {
  return static_cast<uint32_t>(v);
}
inline int32_t shift_down(uint32_t v, int n) {
  return static_cast<int32_t>(v) >> n;
}

// One pass of the generic transform over x[0], x[step], ..., x[7 step]. The row pass leaves its results
// 16 sqrt(2) times the orthonormal 1-D transform (odd outputs with 12 fractional bits dropped); the
// column pass scales by sqrt(2) / 32.
template <bool Rows>
ZOT_KERNEL_BODY void generic_pass(int16_t* x, int step) {
  const uint32_t x0 = word(x[0]), x1 = word(x[step]), x2 = word(x[2 * step]), x3 = word(x[3 * step]);
  const uint32_t x4 = word(x[4 * step]), x5 = word(x[5 * step]), x6 = word(x[6 * step]),
                 x7 = word(x[7 * step]);
  const uint32_t t0 = x0 + x7, t1 = x1 + x6, t2 = x2 + x5, t3 = x3 + x4;
  const uint32_t t7 = x0 - x7, t6 = x1 - x6, t5 = x2 - x5, t4 = x3 - x4;
  const uint32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
  const uint32_t z1 = 17734 * (t12 + t13);
  const uint32_t r7 = word(shift_down(46341 * t7 + 2048, 12)), r4 = word(shift_down(46341 * t4 + 2048, 12));
  const uint32_t p = 8 * (t6 + t5) + r7, q = 8 * (t6 - t5) + r4;
  const uint32_t z = 799 * (p + q);
  const uint32_t p2 = r7 - 8 * (t6 + t5), q2 = r4 - 8 * (t6 - t5);
  const uint32_t z2 = 3406 * (p2 + q2);
  constexpr int shift = Rows ? 12 : 21;
  constexpr uint32_t round = uint32_t{1} << (shift - 1);
  const uint32_t even0 = Rows ? 8 * (t10 + t11) : word(shift_down(t10 + t11 + 32, 6));
  const uint32_t even4 = Rows ? 8 * (t10 - t11) : word(shift_down(t10 - t11 + 32, 6));
  const int32_t out[8] = {static_cast<int32_t>(even0),
                          shift_down(3218 * p + z + round, shift),
                          shift_down(z1 + 25080 * t13 + round, shift),
                          shift_down(z2 + round - 5681 * q2, shift),
                          static_cast<int32_t>(even4),
                          shift_down(z2 + round - 1130 * p2, shift),
                          shift_down(z1 - 60547 * t12 + round, shift),
                          shift_down(z - 4816 * q + round, shift)};
  for (int k = 0; k < 8; ++k) x[k * step] = static_cast<int16_t>(out[k]);
}

// round(coefficient x reciprocal / 2^15), ties to even, clamped: the 15 dropped bits round up when they
// exceed half, or equal half and the kept value is odd. The product and the sum fit 32 bits.
ZOT_KERNEL_BODY int16_t quantize15(int16_t coefficient, uint16_t reciprocal) {
  const int32_t product = int32_t{coefficient} * reciprocal;
  const int32_t q = (product + 0x3FFF + ((product >> 15) & 1)) >> 15;
  return static_cast<int16_t>(q < -32768 ? -32768 : q > 32767 ? 32767 : q);
}

ZOT_KERNEL_BODY int16_t quantize_one(int16_t coefficient, uint16_t reciprocal, int32_t shift) {
  if (shift == 15) return quantize15(coefficient, reciprocal);
  const int64_t product = int64_t{coefficient} * reciprocal;
  int64_t q = product >> shift;
  if (shift > 0) {
    const int64_t remainder = product & ((int64_t{1} << shift) - 1);
    const int64_t half = int64_t{1} << (shift - 1);
    if (remainder > half || (remainder == half && (q & 1) != 0)) ++q;
  }
  return static_cast<int16_t>(q < -32768 ? -32768 : q > 32767 ? 32767 : q);
}

ZOT_KERNEL_BODY void generic_transform(int16_t* block) {
  for (int y = 0; y < 8; ++y) generic_pass<true>(block + 8 * y, 1);
  for (int u = 0; u < 8; ++u) generic_pass<false>(block + u, 8);
}

kernel_status fdct_quantize_generic(int16_t* block, const uint16_t* reciprocals) {
  if (block == nullptr || reciprocals == nullptr) return kernel_null_pointer;
  generic_transform(block);
  for (int i = 0; i < 64; ++i) block[i] = quantize15(block[i], reciprocals[i]);
  return kernel_ok;
}

#if ZOT_JPEG_X86
// ---- the vector form

ZOT_KERNEL_BODY __m128i adds(__m128i a, __m128i b) {
  return _mm_adds_epi16(a, b);
}
ZOT_KERNEL_BODY __m128i subs(__m128i a, __m128i b) {
  return _mm_subs_epi16(a, b);
}
ZOT_KERNEL_BODY __m128i mulhi(__m128i a, int16_t k) {
  return _mm_mulhi_epi16(a, _mm_set1_epi16(k));
}
ZOT_KERNEL_BODY __m128i times8(__m128i a) {
  return _mm_slli_epi16(a, 3);
}
ZOT_KERNEL_BODY __m128i odd(__m128i a) {
  return _mm_or_si128(a, _mm_set1_epi16(1));
}

// The row coefficients in multiply-add pair order, for rows 0 and 4, 1 and 7, 2 and 6, 3 and 5: the
// even outputs (0, 2, 4, 6) against the sums s0 s1, then s2 s3; the odd outputs (1, 3, 5, 7) against the
// differences d0 d1, then d2 d3. K[j][i] = m 16384 sqrt(2) cos((2i + 1) j pi / 16) (16384 m for j = 0), with
// the row multiplier m = 1, sqrt(2) cos(pi/16), sqrt(2) cos(2 pi/16), sqrt(2) cos(3 pi/16).
alignas(16) constexpr int16_t kRowTables[4][4][8] = {
    {{16384, 16384, 21407, 8867, 16384, -16384, 8867, -21407},
     {16384, 16384, -8867, -21407, -16384, 16384, 21407, -8867},
     {22725, 19266, 19266, -4520, 12873, -22725, 4520, -12873},
     {12873, 4520, -22725, -12873, 4520, 19266, 19266, -22725}},
    {{22725, 22725, 29692, 12299, 22725, -22725, 12299, -29692},
     {22725, 22725, -12299, -29692, -22725, 22725, 29692, -12299},
     {31521, 26722, 26722, -6270, 17855, -31521, 6270, -17855},
     {17855, 6270, -31521, -17855, 6270, 26722, 26722, -31521}},
    {{21407, 21407, 27969, 11585, 21407, -21407, 11585, -27969},
     {21407, 21407, -11585, -27969, -21407, 21407, 27969, -11585},
     {29692, 25172, 25172, -5906, 16819, -29692, 5906, -16819},
     {16819, 5906, -29692, -16819, 5906, 25172, 25172, -29692}},
    {{19266, 19266, 25172, 10426, 19266, -19266, 10426, -25172},
     {19266, 19266, -10426, -25172, -19266, 19266, 25172, -10426},
     {26722, 22654, 22654, -5315, 15137, -26722, 5315, -15137},
     {15137, 5315, -26722, -15137, 5315, 22654, 22654, -26722}}};
constexpr int kRowTableOf[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// One row: s_i = w_i + w_(7-i), d_i = w_i - w_(7-i) (saturating), output j the four-term product sum of
// its table row, rounded at bit 20 and saturated.
ZOT_KERNEL_BODY __m128i row_pass(__m128i w, const int16_t (*k)[8]) {
  const __m128i reversed = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_shuffle_epi32(w, 0x4E), 0x1B), 0x1B);
  const __m128i s = adds(w, reversed);
  const __m128i d = subs(w, reversed);
  const auto table = [k](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(k[i])); };
  const __m128i round = _mm_set1_epi32(1 << 19);
  __m128i even = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(s, 0x00), table(0)),
                               _mm_madd_epi16(_mm_shuffle_epi32(s, 0x55), table(1)));
  __m128i odd_sums = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(d, 0x00), table(2)),
                                   _mm_madd_epi16(_mm_shuffle_epi32(d, 0x55), table(3)));
  even = _mm_srai_epi32(_mm_add_epi32(even, round), 20);
  odd_sums = _mm_srai_epi32(_mm_add_epi32(odd_sums, round), 20);
  const __m128i packed = _mm_packs_epi32(even, odd_sums);  // 0 2 4 6 1 3 5 7
  return _mm_unpacklo_epi16(packed, _mm_srli_si128(packed, 8));
}

// The vector transform of eight rows held in x. Variant 1 forms e10 and e13 from the products 8 a0 and
// 8 a3 (each kept to 16 bits), the others from 8 times the saturated sum and difference; the two agree
// for samples in [-1024, 1023].
template <bool SplitProducts>
ZOT_KERNEL_BODY void vector_transform(__m128i* x) {
  const __m128i a0 = adds(x[0], x[7]), a7 = subs(x[0], x[7]);
  const __m128i a1 = adds(x[1], x[6]), a6 = subs(x[1], x[6]);
  const __m128i a2 = adds(x[2], x[5]), a5 = subs(x[2], x[5]);
  const __m128i a3 = adds(x[3], x[4]), a4 = subs(x[3], x[4]);
  const __m128i e1 = times8(a1), e2 = times8(a2);
  const __m128i e11 = adds(e1, e2), e12 = subs(e1, e2);
  __m128i e10, e13;
  if constexpr (SplitProducts) {
    e10 = adds(times8(a0), times8(a3));
    e13 = subs(times8(a0), times8(a3));
  } else {
    e10 = times8(adds(a0, a3));
    e13 = times8(subs(a0, a3));
  }
  const __m128i a6x16 = _mm_slli_epi16(a6, 4), a5x16 = _mm_slli_epi16(a5, 4);
  const __m128i f = odd(mulhi(adds(a6x16, a5x16), 23170));
  const __m128i g = mulhi(subs(a6x16, a5x16), 23170);
  const __m128i p = adds(times8(a4), g), q = subs(times8(a4), g);
  const __m128i s = subs(times8(a7), f), t = adds(times8(a7), f);
  x[0] = adds(e10, e11);
  x[4] = subs(e10, e11);
  x[2] = odd(adds(mulhi(e12, 27146), e13));
  x[6] = odd(subs(mulhi(e13, 27146), e12));
  x[1] = odd(adds(mulhi(p, 13036), t));
  x[7] = subs(mulhi(t, 13036), p);
  x[3] = subs(s, adds(mulhi(q, -21746), q));
  x[5] = adds(adds(mulhi(s, -21746), s), q);
  for (int r = 0; r < 8; ++r) x[r] = row_pass(x[r], kRowTables[kRowTableOf[r]]);
}

// The rounding of quantize_one on four 32-bit products.
ZOT_KERNEL_BODY __m128i round_shift15(__m128i product) {
  const __m128i q = _mm_srai_epi32(product, 15);
  const __m128i remainder = _mm_and_si128(product, _mm_set1_epi32(0x7FFF));
  const __m128i half = _mm_set1_epi32(0x4000);
  const __m128i q_odd = _mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(1)), _mm_set1_epi32(1));
  const __m128i up =
      _mm_or_si128(_mm_cmpgt_epi32(remainder, half), _mm_and_si128(_mm_cmpeq_epi32(remainder, half), q_odd));
  return _mm_sub_epi32(q, up);
}

// Eight coefficients times their unsigned reciprocals, exactly: a multiply-add gives c x 2 (t >> 1),
// and c is added where the reciprocal is odd.
ZOT_KERNEL_BODY __m128i quantize8(__m128i c, __m128i t) {
  const __m128i half_t = _mm_srli_epi16(t, 1);
  const __m128i odd_c =
      _mm_and_si128(c, _mm_cmpeq_epi16(_mm_and_si128(t, _mm_set1_epi16(1)), _mm_set1_epi16(1)));
  const __m128i odd_sign = _mm_srai_epi16(odd_c, 15);
  const __m128i lo =
      _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, c), _mm_unpacklo_epi16(half_t, half_t)),
                    _mm_unpacklo_epi16(odd_c, odd_sign));
  const __m128i hi =
      _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, c), _mm_unpackhi_epi16(half_t, half_t)),
                    _mm_unpackhi_epi16(odd_c, odd_sign));
  return _mm_packs_epi32(round_shift15(lo), round_shift15(hi));
}

template <bool SplitProducts>
ZOT_KERNEL_BODY kernel_status fdct_quantize_vector(int16_t* block, const uint16_t* reciprocals) {
  if (block == nullptr || reciprocals == nullptr) return kernel_null_pointer;
  __m128i x[8];
  for (int r = 0; r < 8; ++r) x[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
  vector_transform<SplitProducts>(x);
  for (int r = 0; r < 8; ++r) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reciprocals + 8 * r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), quantize8(x[r], t));
  }
  return kernel_ok;
}
#endif

}  // namespace

kernel_status fdct_8x8_16s(int16_t* block) {
  if (block == nullptr) return kernel_null_pointer;
  generic_transform(block);
  return kernel_ok;
}

kernel_status quantize_mul_shift_16s(const uint16_t* table, const int16_t* source, int16_t* destination,
                                     int32_t count, int32_t shift) {
  if (table == nullptr || source == nullptr || destination == nullptr) return kernel_null_pointer;
  if (count < 1) return kernel_bad_count;
  if (shift < 0 || shift > 31) return kernel_bad_value;
  for (int32_t i = 0; i < count; ++i) destination[i] = quantize_one(source[i], table[i], shift);
  return kernel_ok;
}

#if ZOT_JPEG_X86
constinit const kernel_dispatch_table<fdct_quantize_fn> fdct_quantize_table{
    fdct_quantize_generic,
    kernel_level::sse<fdct_quantize_vector<true>>::run,
    kernel_level::sse2<fdct_quantize_vector<false>>::run,
    kernel_level::sse3<fdct_quantize_vector<false>>::run,
    kernel_level::ssse3<fdct_quantize_vector<false>>::run,
    kernel_level::sse41<fdct_quantize_vector<false>>::run};
#else
constinit const kernel_dispatch_table<fdct_quantize_fn> fdct_quantize_table =
    kernel_level::levels<fdct_quantize_fn, fdct_quantize_generic, fdct_quantize_generic>();
#endif

}  // namespace zot
