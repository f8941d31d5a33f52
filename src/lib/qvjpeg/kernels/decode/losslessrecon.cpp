// Lossless-JPEG row reconstruction: samples from decoded differences with the first-row rule and the
// seven predictors, all modulo 2^16 on unsigned samples.
#include <cstdint>

#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"

#if ZOT_JPEG_X86
#include <emmintrin.h>
#endif

namespace zot {
namespace {

inline uint16_t add16(uint32_t a, uint32_t b) {
  return static_cast<uint16_t>(a + b);
}

// The prediction of T.81 Table H.1; predictors 5 to 7 form their differences and sums in signed 32-bit
// arithmetic on the unsigned samples, so halves round toward minus infinity.
inline uint32_t predict(int predictor, int32_t ra, int32_t rb, int32_t rc) {
  switch (predictor) {
    case 1:
      return static_cast<uint32_t>(ra);
    case 2:
      return static_cast<uint32_t>(rb);
    case 3:
      return static_cast<uint32_t>(rc);
    case 4:
      return static_cast<uint32_t>(ra + rb - rc);
    case 5:
      return static_cast<uint32_t>(ra + ((rb - rc) >> 1));
    case 6:
      return static_cast<uint32_t>(rb + ((ra - rc) >> 1));
    default:
      return static_cast<uint32_t>((ra + rb) >> 1);
  }
}

ZOT_KERNEL_BODY kernel_status check_first(const uint16_t* differences, const uint16_t* output, int32_t count,
                                          int32_t precision, int32_t point_transform) {
  if (differences == nullptr || output == nullptr) return kernel_null_pointer;
  if (count < 1) return kernel_bad_count;
  if (precision < 2 || precision > 16 || point_transform < 0) return kernel_bad_value;
  return kernel_ok;
}

// The low 16 bits of 2^m, m = P - Pt - 1 reduced modulo 32.
inline uint32_t first_seed(int32_t precision, int32_t point_transform) {
  const int64_t m = (int64_t{precision} - point_transform - 1) & 31;
  return static_cast<uint32_t>((uint64_t{1} << m) & 0xFFFF);
}

ZOT_KERNEL_BODY kernel_status check_row(const uint16_t* differences, const uint16_t* previous,
                                        const uint16_t* output, int32_t count, int32_t predictor) {
  if (differences == nullptr || previous == nullptr || output == nullptr) return kernel_null_pointer;
  if (count < 1) return kernel_bad_count;
  if (predictor < 1 || predictor > 7) return kernel_bad_value;
  return kernel_ok;
}

// ---- generic: one sample at a time; also the order any overlapping rows follow

kernel_status first_row_generic(const uint16_t* differences, uint16_t* output, int32_t count,
                                int32_t precision, int32_t point_transform) {
  const kernel_status c = check_first(differences, output, count, precision, point_transform);
  if (c != kernel_ok) return c;
  output[0] = add16(differences[0], first_seed(precision, point_transform));
  for (int32_t i = 1; i < count; ++i) output[i] = add16(differences[i], output[i - 1]);
  return kernel_ok;
}

ZOT_KERNEL_BODY void row_samples(const uint16_t* differences, const uint16_t* previous, uint16_t* output,
                                 int32_t count, int32_t predictor) {
  output[0] = add16(differences[0], previous[0]);
  for (int32_t i = 1; i < count; ++i)
    output[i] = add16(differences[i], predict(predictor, output[i - 1], previous[i], previous[i - 1]));
}

ZOT_KERNEL_BODY kernel_status row_generic_body(const uint16_t* differences, const uint16_t* previous,
                                               uint16_t* output, int32_t count, int32_t predictor) {
  const kernel_status c = check_row(differences, previous, output, count, predictor);
  if (c != kernel_ok) return c;
  row_samples(differences, previous, output, count, predictor);
  return kernel_ok;
}

kernel_status row_generic(const uint16_t* differences, const uint16_t* previous, uint16_t* output,
                          int32_t count, int32_t predictor) {
  return row_generic_body(differences, previous, output, count, predictor);
}

#if ZOT_JPEG_X86
// ---- variants 2 to 5: unrolled running sums, vector additions for predictors 2 and 3

// out[i] = d[i] + out[i - 1] from i = start on, nine samples per round.
ZOT_KERNEL_BODY void running_sum(const uint16_t* d, uint16_t* out, int32_t start, int32_t count) {
  uint32_t last = out[start - 1];
  int32_t i = start;
  for (; i + 9 <= count; i += 9) {
    for (int j = 0; j < 9; ++j) {
      last = (last + d[i + j]) & 0xFFFF;
      out[i + j] = static_cast<uint16_t>(last);
    }
  }
  for (; i < count; ++i) {
    last = (last + d[i]) & 0xFFFF;
    out[i] = static_cast<uint16_t>(last);
  }
}

ZOT_KERNEL_BODY kernel_status first_row_unrolled(const uint16_t* differences, uint16_t* output, int32_t count,
                                                 int32_t precision, int32_t point_transform) {
  const kernel_status c = check_first(differences, output, count, precision, point_transform);
  if (c != kernel_ok) return c;
  output[0] = add16(differences[0], first_seed(precision, point_transform));
  running_sum(differences, output, 1, count);
  return kernel_ok;
}

inline bool overlaps(const uint16_t* a, const uint16_t* b, int32_t count) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  const uintptr_t bytes = 2 * static_cast<uintptr_t>(count);
  return pa < pb + bytes && pb < pa + bytes;
}

// out[i] = d[i] + above[i] for i in [start, count), eight samples per vector addition.
ZOT_KERNEL_BODY void add_rows(const uint16_t* d, const uint16_t* above, uint16_t* out, int32_t start,
                              int32_t count) {
  int32_t i = start;
  for (; i + 8 <= count; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi16(a, b));
  }
  for (; i < count; ++i) out[i] = add16(d[i], above[i]);
}

// Two samples per round for the predictors that need the sample just made.
template <int Predictor>
ZOT_KERNEL_BODY void paired_samples(const uint16_t* d, const uint16_t* above, uint16_t* out, int32_t count) {
  int32_t ra = out[0];
  int32_t i = 1;
  for (; i + 2 <= count; i += 2) {
    const int32_t b0 = above[i], c0 = above[i - 1], b1 = above[i + 1];
    ra = add16(d[i], predict(Predictor, ra, b0, c0));
    out[i] = static_cast<uint16_t>(ra);
    ra = add16(d[i + 1], predict(Predictor, ra, b1, b0));
    out[i + 1] = static_cast<uint16_t>(ra);
  }
  if (i < count) out[i] = add16(d[i], predict(Predictor, ra, above[i], above[i - 1]));
}

ZOT_KERNEL_BODY kernel_status row_vector(const uint16_t* differences, const uint16_t* previous,
                                         uint16_t* output, int32_t count, int32_t predictor) {
  const kernel_status c = check_row(differences, previous, output, count, predictor);
  if (c != kernel_ok) return c;
  if (overlaps(output, differences, count) || overlaps(output, previous, count)) {
    row_samples(differences, previous, output, count, predictor);
    return kernel_ok;
  }
  output[0] = add16(differences[0], previous[0]);
  switch (predictor) {
    case 1:
      running_sum(differences, output, 1, count);
      break;
    case 2:
      add_rows(differences, previous, output, 1, count);
      break;
    case 3:
      add_rows(differences, previous - 1, output, 1, count);
      break;
    case 4:
      paired_samples<4>(differences, previous, output, count);
      break;
    case 5:
      paired_samples<5>(differences, previous, output, count);
      break;
    case 6:
      paired_samples<6>(differences, previous, output, count);
      break;
    default:
      paired_samples<7>(differences, previous, output, count);
      break;
  }
  return kernel_ok;
}
#endif

}  // namespace

#if ZOT_JPEG_X86
constinit const kernel_dispatch_table<lossless_recon_first_row_fn> lossless_recon_first_row_table{
    first_row_generic,
    first_row_generic,
    kernel_level::sse2<first_row_unrolled>::run,
    kernel_level::sse3<first_row_unrolled>::run,
    kernel_level::ssse3<first_row_unrolled>::run,
    kernel_level::sse41<first_row_unrolled>::run};
constinit const kernel_dispatch_table<lossless_recon_row_fn> lossless_recon_row_table{
    row_generic,
    kernel_level::sse<row_generic_body>::run,
    kernel_level::sse2<row_vector>::run,
    kernel_level::sse3<row_vector>::run,
    kernel_level::ssse3<row_vector>::run,
    kernel_level::sse41<row_vector>::run};
#else
constinit const kernel_dispatch_table<lossless_recon_first_row_fn> lossless_recon_first_row_table{
    first_row_generic, first_row_generic, first_row_generic,
    first_row_generic, first_row_generic, first_row_generic};
constinit const kernel_dispatch_table<lossless_recon_row_fn> lossless_recon_row_table{
    row_generic, row_generic, row_generic, row_generic, row_generic, row_generic};
#endif

}  // namespace zot
