// Lossless-JPEG differencing: prediction differences of one row of samples, with the first-row rule and
// the seven predictors, all modulo 2^16 on unsigned samples, so that the reconstruction kernels give the
// samples back bit for bit.
#include <cstdint>

#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"
#include "lib/qvjpeg/kernels/losslessprediction.h"

#if ZOT_JPEG_X86
#include <emmintrin.h>
#endif

namespace zot {
namespace {

using lossless::check_first_row;
using lossless::check_row;
using lossless::first_prediction;
using lossless::overlaps;
using lossless::predict;

// Computes each difference as a sample minus its prediction, wrapping in 16 bits. Each entry point
// first runs its argument check and returns a failing status before writing. The vector entry
// points then test for overlap: overlapping rows go to the sequential sample loops, the others to
// block subtraction or paired prediction. Column 0 is handled separately in both paths, since it
// has no left neighbour.
inline uint16_t sub16(uint32_t a, uint32_t b) {
  return static_cast<uint16_t>(a - b);
}

// ---- generic: one sample at a time, in order; also what overlapping rows get in every variant

ZOT_KERNEL_BODY void first_row_samples(const uint16_t* samples, uint16_t* differences, int32_t count,
                                       int32_t precision, int32_t point_transform) {
  // No neighbour exists yet, so a fixed mid-range prediction stands in. For 8-bit precision and no
  // point transform it is 128: a sample of 130 gives 2, and 120 gives 65528, which is -8 modulo
  // 2^16.
  differences[0] = sub16(samples[0], first_prediction(precision, point_transform));
  for (int32_t i = 1; i < count; ++i) differences[i] = sub16(samples[i], samples[i - 1]);
}

ZOT_KERNEL_BODY kernel_status first_row_generic_body(const uint16_t* samples, uint16_t* differences,
                                                     int32_t count, int32_t precision,
                                                     int32_t point_transform) {
  const kernel_status c = check_first_row(samples, differences, count, precision, point_transform);
  if (c != kernel_ok) return c;
  first_row_samples(samples, differences, count, precision, point_transform);
  return kernel_ok;
}

ZOT_KERNEL_BODY void row_samples(const uint16_t* samples, const uint16_t* above, uint16_t* differences,
                                 int32_t count, int32_t predictor) {
  // The first column is predicted from the sample above whichever predictor was chosen, because
  // the left and upper-left neighbours would lie before the row.
  differences[0] = sub16(samples[0], above[0]);
  for (int32_t i = 1; i < count; ++i)
    differences[i] = sub16(samples[i], predict(predictor, samples[i - 1], above[i], above[i - 1]));
}

ZOT_KERNEL_BODY kernel_status row_generic_body(const uint16_t* samples, const uint16_t* above,
                                               uint16_t* differences, int32_t count, int32_t predictor) {
  const kernel_status c = check_row(samples, above, differences, count, predictor);
  if (c != kernel_ok) return c;
  row_samples(samples, above, differences, count, predictor);
  return kernel_ok;
}

#if ZOT_JPEG_X86
// ---- variants 2 to 5: eight differences per vector subtraction where no difference needs another

// d[i] = a[i] - b[i] for i in [start, count).
ZOT_KERNEL_BODY void subtract_rows(const uint16_t* a, const uint16_t* b, uint16_t* d, int32_t start,
                                   int32_t count) {
  int32_t i = start;
  // The 16-bit lanes wrap just as sub16 does, so the vector part and the tail agree. With start 1
  // and count 21, vectors cover 1 to 8 and 9 to 16, and the scalar loop finishes 17 to 20.
  for (; i + 8 <= count; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
  for (; i < count; ++i) d[i] = sub16(a[i], b[i]);
}

// Two differences per round for the predictors that combine three neighbours.
template <int Predictor>
ZOT_KERNEL_BODY void paired_differences(const uint16_t* s, const uint16_t* above, uint16_t* d,
                                        int32_t count) {
  int32_t i = 1;
  // The bound keeps above[i + 1] and s[i + 1] inside the row. With count 6 the rounds cover 1-2
  // and 3-4, and index 5 is left for the single step after the loop.
  for (; i + 2 <= count; i += 2) {
    // Neighbours are shared within the round: a1 is the sample at i and the left neighbour of i +
    // 1, while b0 is above i and upper-left of i + 1.
    const int32_t a0 = s[i - 1], a1 = s[i], c0 = above[i - 1], b0 = above[i], b1 = above[i + 1];
    d[i] = sub16(a1, predict(Predictor, a0, b0, c0));
    d[i + 1] = sub16(s[i + 1], predict(Predictor, a1, b1, b0));
  }
  if (i < count) d[i] = sub16(s[i], predict(Predictor, s[i - 1], above[i], above[i - 1]));
}

ZOT_KERNEL_BODY kernel_status first_row_vector(const uint16_t* samples, uint16_t* differences, int32_t count,
                                               int32_t precision, int32_t point_transform) {
  const kernel_status c = check_first_row(samples, differences, count, precision, point_transform);
  if (c != kernel_ok) return c;
  // A vector step loads eight samples before storing any difference, whereas the sequential loop
  // may read a sample that an earlier store has changed. Falling back to that loop keeps
  // overlapping calls equal to the generic result.
  if (overlaps(samples, differences, count)) {
    first_row_samples(samples, differences, count, precision, point_transform);
    return kernel_ok;
  }
  differences[0] = sub16(samples[0], first_prediction(precision, point_transform));
  // Shifting one operand by a sample makes each left neighbour the subtrahend. A row of one sample
  // passes a count of 0, so nothing more is read or written.
  subtract_rows(samples + 1, samples, differences + 1, 0, count - 1);
  return kernel_ok;
}

ZOT_KERNEL_BODY kernel_status row_vector(const uint16_t* samples, const uint16_t* above,
                                         uint16_t* differences, int32_t count, int32_t predictor) {
  const kernel_status c = check_row(samples, above, differences, count, predictor);
  if (c != kernel_ok) return c;
  // Only overlap with the output matters; samples and above are both just read, so they may share
  // memory.
  if (overlaps(differences, samples, count) || overlaps(differences, above, count)) {
    row_samples(samples, above, differences, count, predictor);
    return kernel_ok;
  }
  differences[0] = sub16(samples[0], above[0]);
  switch (predictor) {
    case 1:
      subtract_rows(samples + 1, samples, differences + 1, 0, count - 1);
      break;
    case 2:
      subtract_rows(samples, above, differences, 1, count);
      break;
    case 3:
      // Offsetting samples and differences but not above pairs sample i with above[i - 1], the
      // upper-left neighbour.
      subtract_rows(samples + 1, above, differences + 1, 0, count - 1);
      break;
    case 4:
      paired_differences<4>(samples, above, differences, count);
      break;
    case 5:
      paired_differences<5>(samples, above, differences, count);
      break;
    case 6:
      paired_differences<6>(samples, above, differences, count);
      break;
    // Every value not listed above ends up here and is computed as predictor 7, so the switch
    // itself rejects nothing.
    default:
      paired_differences<7>(samples, above, differences, count);
      break;
  }
  return kernel_ok;
}

#else
// Without vector code the generic bodies fill every slot.
constexpr auto first_row_vector = first_row_generic_body;
// Keeping the vector names as aliases lets the table definitions below stay the same on every
// platform.
constexpr auto row_vector = row_generic_body;
#endif

}  // namespace

constinit const kernel_dispatch_table<lossless_diff_first_row_fn> lossless_diff_first_row_table =
    kernel_level::vector_levels<lossless_diff_first_row_fn, first_row_generic_body, first_row_vector, true>();
// These kernels read count samples from the row above, so a row without one has to go through the
// first-row table instead.
constinit const kernel_dispatch_table<lossless_diff_row_fn> lossless_diff_row_table =
    kernel_level::vector_levels<lossless_diff_row_fn, row_generic_body, row_vector, false>();

}  // namespace zot
