// The AVX2 forms of the area-reduction kernels: the bytes of their scalar twins (the same integer sums
// and double operations in the same order, no fused multiply-add), which finish what wide loads miss.
#include "core/scale/area_kernels.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Only these functions use AVX2; the rest of the library keeps the build's target, and the set is
// taken only where the processor reports AVX2.
#define ZOT_AVX2 __attribute__((target("avx2")))

namespace zot {

namespace {

ZOT_AVX2 inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
ZOT_AVX2 inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
ZOT_AVX2 inline __m128i load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
ZOT_AVX2 inline __m256i pair(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// a x b in eight 32-bit lanes whose values are below 2^15 (samples, shares, normalisers): each lane
// is the pair (value, 0) of 16-bit halves, and one multiply-add of the pairs gives the product.
ZOT_AVX2 inline __m256i times_small(__m256i samples, __m256i weight) { return _mm256_madd_epi16(samples, weight); }

// acc = line x weight, or acc += line x weight.
template <bool kAdd>
ZOT_AVX2 void weigh_line(int32_t* acc, const uint8_t* line, uint32_t n, int32_t weight) {
  uint32_t j = 0;
  if (weight >= 0 && weight < 0x8000) {
    const __m256i w = _mm256_set1_epi32(weight);
    for (; j + 16 <= n; j += 16) {
      const __m128i b = load128(line + j);
      __m256i lo = times_small(_mm256_cvtepu8_epi32(b), w);
      __m256i hi = times_small(_mm256_cvtepu8_epi32(_mm_srli_si128(b, 8)), w);
      if constexpr (kAdd) {
        lo = _mm256_add_epi32(load256(acc + j), lo);
        hi = _mm256_add_epi32(load256(acc + j + 8), hi);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + j), lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + j + 8), hi);
    }
  }
  const ZOT_AreaKernels& scalar = scalar_area_kernels();
  (kAdd ? scalar.add_weighted : scalar.weigh)(acc + j, line + j, n - j, weight);
}

ZOT_AVX2 void weigh(int32_t* acc, const uint8_t* line, uint32_t n, int32_t weight) {
  weigh_line<false>(acc, line, n, weight);
}

ZOT_AVX2 void add_weighted(int32_t* acc, const uint8_t* line, uint32_t n, int32_t weight) {
  weigh_line<true>(acc, line, n, weight);
}

// Whether a normaliser suits normalise8: one that fits 15 bits (the engines' are at most 4096).
inline bool is_small(int32_t normaliser) { return normaliser >= 0 && normaliser < 0x8000; }

// normalise_split on eight sums: (s >> 12) x n + ((s & 4095) x n >> 12), then + 2047, + 1 more where
// that is not negative, >> 12; all in wrapping 32-bit arithmetic. The normaliser must be small.
ZOT_AVX2 inline __m256i normalise8(__m256i s, __m256i n) {
  const __m256i high = _mm256_mullo_epi32(_mm256_srai_epi32(s, 12), n);
  const __m256i low = _mm256_srai_epi32(times_small(_mm256_and_si256(s, _mm256_set1_epi32(4095)), n), 12);
  const __m256i p = _mm256_add_epi32(high, low);
  const __m256i not_negative = _mm256_cmpgt_epi32(p, _mm256_set1_epi32(-1));  // -1 where p >= 0
  return _mm256_srai_epi32(_mm256_sub_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(2047)), not_negative), 12);
}

// The low bytes of 32 values, in order.
ZOT_AVX2 inline __m256i low_bytes(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i m = _mm256_set1_epi32(0xFF);
  const __m256i ab = _mm256_packus_epi32(_mm256_and_si256(a, m), _mm256_and_si256(b, m));
  const __m256i cd = _mm256_packus_epi32(_mm256_and_si256(c, m), _mm256_and_si256(d, m));
  // The packs work within 128-bit halves: the eight four-byte groups come out as a0 b0 c0 d0 a1 b1 c1 d1.
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

ZOT_AVX2 void normalise(const int32_t* acc, uint8_t* out, uint32_t n, int32_t normaliser) {
  const __m256i nn = _mm256_set1_epi32(normaliser);
  uint32_t j = 0;
  for (; is_small(normaliser) && j + 32 <= n; j += 32) {
    const int32_t* a = acc + j;
    const __m256i r = low_bytes(normalise8(load256(a), nn), normalise8(load256(a + 8), nn),
                                normalise8(load256(a + 16), nn), normalise8(load256(a + 24), nn));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), r);
  }
  scalar_area_kernels().normalise(acc + j, out + j, n - j, normaliser);
}

// Four sums to their rounded means in double: (s x 2^-12) x inverse step, then trunc(x + 0.5) or,
// below zero, trunc(x - 0.5).
ZOT_AVX2 inline __m128i round4(const int32_t* acc, __m256d inverse_step) {
  const __m256d x = _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(load128(acc)), _mm256_set1_pd(1.0 / 4096.0)),
                                  inverse_step);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d up = _mm256_add_pd(x, half);
  const __m256d down = _mm256_sub_pd(x, half);
  return _mm256_cvttpd_epi32(_mm256_blendv_pd(down, up, _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GE_OQ)));
}

ZOT_AVX2 void normalise_double(const int32_t* acc, uint8_t* out, uint32_t n, double inverse_step) {
  const __m256d inverse = _mm256_set1_pd(inverse_step);
  const __m128i m = _mm_set1_epi32(0xFF);
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m128i a = _mm_and_si128(round4(acc + j, inverse), m);
    const __m128i b = _mm_and_si128(round4(acc + j + 4, inverse), m);
    const __m128i c = _mm_and_si128(round4(acc + j + 8, inverse), m);
    const __m128i d = _mm_and_si128(round4(acc + j + 12, inverse), m);
    const __m128i r = _mm_packus_epi16(_mm_packus_epi32(a, b), _mm_packus_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), r);
  }
  scalar_area_kernels().normalise_double(acc + j, out + j, n - j, inverse_step);
}

ZOT_AVX2 inline __m256i both_halves(__m128i pattern) { return _mm256_broadcastsi128_si256(pattern); }

// RGB or RGBA, two output pixels at a time (one in each 128-bit half), four taps per group: the
// group's bytes are shuffled into 16-bit pairs (tap 0, tap 1) and (tap 2, tap 3) of each channel and
// multiplied with the matching weight pairs, so that one multiply-add gives each channel's share.
template <uint32_t C>
ZOT_AVX2 uint32_t reduce_colour(const uint8_t* line, const ZOT_AreaTaps& taps, int32_t normaliser, uint32_t i,
                                uint32_t end, uint8_t* out) {
  static_assert(C == 3 || C == 4);
  const uint32_t k = taps.taps, groups = k / 4;
  const std::size_t line_bytes = std::size_t{taps.line_pixels} * C;
  // A group is read with one 16-byte load from its first tap.
  const std::size_t reach = std::size_t{groups - 1} * 4 * C + 16;
  const int8_t z = -128;  // a shuffle index that gives zero
  const __m256i data_low = both_halves(
      C == 3 ? _mm_setr_epi8(0, z, 3, z, 1, z, 4, z, 2, z, 5, z, z, z, z, z)
             : _mm_setr_epi8(0, z, 4, z, 1, z, 5, z, 2, z, 6, z, 3, z, 7, z));
  const __m256i data_high = both_halves(
      C == 3 ? _mm_setr_epi8(6, z, 9, z, 7, z, 10, z, 8, z, 11, z, z, z, z, z)
             : _mm_setr_epi8(8, z, 12, z, 9, z, 13, z, 10, z, 14, z, 11, z, 15, z));
  const __m256i weight_low = both_halves(_mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3));
  const __m256i weight_high = both_halves(_mm_setr_epi8(4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7));
  const __m256i pick = both_halves(_mm_setr_epi8(0, 4, 8, 12, z, z, z, z, z, z, z, z, z, z, z, z));
  const __m256i nn = _mm256_set1_epi32(normaliser);
  for (; i + 2 <= end; i += 2) {
    const std::size_t a = std::size_t{taps.start[i]} * C;
    const std::size_t b = std::size_t{taps.start[i + 1]} * C;
    if (b + reach > line_bytes) break;
    const int16_t* wa = taps.weights + std::size_t{i} * k;
    const int16_t* wb = wa + k;
    __m256i sum = _mm256_setzero_si256();
    for (uint32_t g = 0; g < groups; ++g) {
      const __m256i d = pair(load128(line + a + 4 * C * g), load128(line + b + 4 * C * g));
      const __m256i w = pair(load64(wa + 4 * g), load64(wb + 4 * g));
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(d, data_low), _mm256_shuffle_epi8(w, weight_low)));
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(d, data_high), _mm256_shuffle_epi8(w, weight_high)));
    }
    const __m256i bytes = _mm256_shuffle_epi8(normalise8(sum, nn), pick);
    const uint32_t first = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 0));
    const uint32_t second = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
    uint8_t* o = out + std::size_t{i} * C;
    std::memcpy(o, &first, C);
    std::memcpy(o + C, &second, C);
  }
  return i;
}

// One sample per pixel, eight output pixels at a time, eight taps per group: accumulator q holds
// pixel q in its low half and pixel q + 4 in its high half, and three rounds of horizontal adds
// bring the partial sums of the eight pixels into order.
ZOT_AVX2 uint32_t reduce_gray(const uint8_t* line, const ZOT_AreaTaps& taps, int32_t normaliser, uint32_t i,
                              uint32_t end, uint8_t* out) {
  const uint32_t k = taps.taps, groups = k / 8;
  const int8_t z = -128;
  const __m256i pick = both_halves(_mm_setr_epi8(0, 4, 8, 12, z, z, z, z, z, z, z, z, z, z, z, z));
  const __m256i nn = _mm256_set1_epi32(normaliser);
  for (; i + 8 <= end; i += 8) {
    if (std::size_t{taps.start[i + 7]} + k > taps.line_pixels) break;
    __m256i m[4];
    for (uint32_t q = 0; q < 4; ++q) {
      const uint8_t* pa = line + taps.start[i + q];
      const uint8_t* pb = line + taps.start[i + q + 4];
      const int16_t* wa = taps.weights + std::size_t{i + q} * k;
      const int16_t* wb = taps.weights + std::size_t{i + q + 4} * k;
      __m256i s = _mm256_setzero_si256();
      for (uint32_t g = 0; g < groups; ++g) {
        const __m256i d = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load64(pa + 8 * g), load64(pb + 8 * g)));
        s = _mm256_add_epi32(s, _mm256_madd_epi16(d, pair(load128(wa + 8 * g), load128(wb + 8 * g))));
      }
      m[q] = s;
    }
    const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(m[0], m[1]), _mm256_hadd_epi32(m[2], m[3]));
    const __m256i bytes = _mm256_shuffle_epi8(normalise8(sums, nn), pick);
    const uint32_t low = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 0));
    const uint32_t high = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
    std::memcpy(out + i, &low, 4);
    std::memcpy(out + i + 4, &high, 4);
  }
  return i;
}

ZOT_AVX2 void reduce(const uint8_t* line, const ZOT_AreaTaps& taps, int32_t normaliser, uint32_t first, uint32_t end,
                     uint8_t* out) {
  uint32_t i = first;
  if (is_small(normaliser) && taps.taps != 0 && taps.taps % area_tap_group(taps.channels) == 0) {
    switch (taps.channels) {
      case 1:
        i = reduce_gray(line, taps, normaliser, i, end, out);
        break;
      case 3:
        i = reduce_colour<3>(line, taps, normaliser, i, end, out);
        break;
      case 4:
        i = reduce_colour<4>(line, taps, normaliser, i, end, out);
        break;
      default:
        break;
    }
  }
  scalar_area_kernels().reduce(line, taps, normaliser, i, end, out);
}

constexpr ZOT_AreaKernels kAvx2{weigh, add_weighted, normalise, normalise_double, reduce};

}  // namespace

const ZOT_AreaKernels* avx2_area_kernels() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}

}  // namespace zot

#else

namespace zot {

const ZOT_AreaKernels* avx2_area_kernels() { return nullptr; }

}  // namespace zot

#endif
