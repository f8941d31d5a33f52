// Lossless-JPEG row reconstruction: samples from decoded differences with the first-row rule and the
// seven predictors, all modulo 2^16 on unsigned samples.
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

// The cast keeps the low 16 bits, which is the modulo 2^16 arithmetic of lossless JPEG. A
// difference of -5 arrives as 65531, and 100 + 65531 = 65631 wraps to 95.
inline uint16_t add16(uint32_t a, uint32_t b) {
  return static_cast<uint16_t>(a + b);
}

// ---- generic: one sample at a time; also the order any overlapping rows follow

ZOT_KERNEL_BODY kernel_status first_row_generic_body(const uint16_t* differences, uint16_t* output,
                                                     int32_t count, int32_t precision,
                                                     int32_t point_transform) {
  // Must come before the first write: output[0] is stored without another look at count.
  const kernel_status c = check_first_row(differences, output, count, precision, point_transform);
  if (c != kernel_ok) return c;
  output[0] = add16(differences[0], first_prediction(precision, point_transform));
  // Each sample after the first is predicted from its left neighbour, so the row is a running sum.
  // If output[0] is 128 and the next differences are 3 and 65534 (-2), the samples are 131 and
  // 129.
  for (int32_t i = 1; i < count; ++i) output[i] = add16(differences[i], output[i - 1]);
  return kernel_ok;
}

// The first sample has no left neighbour and is predicted from the one above, whatever the
// predictor. The rest go strictly left to right, one read-and-write step at a time; for
// overlapping buffers this order defines the result, so row_vector returns to this function for
// them.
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

#if ZOT_JPEG_X86
// ---- variants 2 to 5: unrolled running sums, vector additions for predictors 2 and 3

// out[i] = d[i] + out[i - 1] from i = start on, nine samples per round.
ZOT_KERNEL_BODY void running_sum(const uint16_t* d, uint16_t* out, int32_t start, int32_t count) {
  // Needs start of at least 1 and out[start - 1] already final. The sum is carried in a local
  // instead of being read back from out.
  uint32_t last = out[start - 1];
  int32_t i = start;
  // With start 1 and count 20, rounds begin at 1 and 10, and sample 19 is left to the single-step
  // loop.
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
  const kernel_status c = check_first_row(differences, output, count, precision, point_transform);
  if (c != kernel_ok) return c;
  output[0] = add16(differences[0], first_prediction(precision, point_transform));
  // No overlap test is needed here: running_sum still reads one difference and writes one sample
  // at a time, in the same order as the generic body.
  running_sum(differences, output, 1, count);
  return kernel_ok;
}

// out[i] = d[i] + above[i] for i in [start, count), eight samples per vector addition.
ZOT_KERNEL_BODY void add_rows(const uint16_t* d, const uint16_t* above, uint16_t* out, int32_t start,
                              int32_t count) {
  // Eight inputs are loaded before eight outputs are stored, so out must not overlap either input;
  // row_vector checks this first. With start 1 and count 20, vectors cover 1 to 8 and 9 to 16, and
  // the scalar loop does 17 to 19.
  int32_t i = start;
  for (; i + 8 <= count; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
    // The 16-bit vector addition wraps on overflow, exactly like add16; a saturating addition
    // would give different samples.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi16(a, b));
  }
  for (; i < count; ++i) out[i] = add16(d[i], above[i]);
}

// Two samples per round for the predictors that need the sample just made.
template <int Predictor>
ZOT_KERNEL_BODY void paired_samples(const uint16_t* d, const uint16_t* above, uint16_t* out, int32_t count) {
  // ra holds the left neighbour and is replaced after each sample, so the second of a pair sees
  // the first. The add16 result keeps it within 0 to 65535 before it enters the next prediction.
  int32_t ra = out[0];
  int32_t i = 1;
  for (; i + 2 <= count; i += 2) {
    // b0 serves twice: as the sample above the first of the pair and as the upper-left one of the
    // second.
    const int32_t b0 = above[i], c0 = above[i - 1], b1 = above[i + 1];
    ra = add16(d[i], predict(Predictor, ra, b0, c0));
    out[i] = static_cast<uint16_t>(ra);
    ra = add16(d[i + 1], predict(Predictor, ra, b1, b0));
    out[i + 1] = static_cast<uint16_t>(ra);
  }
  // At most one sample remains, when count - 1 is odd.
  if (i < count) out[i] = add16(d[i], predict(Predictor, ra, above[i], above[i - 1]));
}

ZOT_KERNEL_BODY kernel_status row_vector(const uint16_t* differences, const uint16_t* previous,
                                         uint16_t* output, int32_t count, int32_t predictor) {
  const kernel_status c = check_row(differences, previous, output, count, predictor);
  if (c != kernel_ok) return c;
  // The vector and paired loops read ahead of their writes, so shared memory could give them
  // inputs that differ from the one-at-a-time order.
  if (overlaps(output, differences, count) || overlaps(output, previous, count)) {
    row_samples(differences, previous, output, count, predictor);
    return kernel_ok;
  }
  // Every helper below starts at index 1, and running_sum and paired_samples read output[0] as
  // their first left neighbour, so this store has to precede the switch.
  output[0] = add16(differences[0], previous[0]);
  switch (predictor) {
    case 1:
      running_sum(differences, output, 1, count);
      break;
    case 2:
      add_rows(differences, previous, output, 1, count);
      break;
    case 3:
      // Predictor 3 is the upper-left sample. Shifting the row by one makes above[i] mean
      // previous[i - 1], and as add_rows starts at 1, the first element read is previous[0].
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
    // Predictor 7 lands here, after check_row has accepted the value.
    default:
      paired_samples<7>(differences, previous, output, count);
      break;
  }
  return kernel_ok;
}
#else
// Without vector code the generic bodies fill every slot.
constexpr auto first_row_unrolled = first_row_generic_body;
constexpr auto row_vector = row_generic_body;
#endif

}  // namespace

constinit const kernel_dispatch_table<lossless_recon_first_row_fn> lossless_recon_first_row_table =
    kernel_level::vector_levels<lossless_recon_first_row_fn, first_row_generic_body, first_row_unrolled,
                                true>();
// Both bodies run the same argument check and produce the same samples, so the chosen level
// affects speed only. A change to one prediction rule must reach both.
constinit const kernel_dispatch_table<lossless_recon_row_fn> lossless_recon_row_table =
    kernel_level::vector_levels<lossless_recon_row_fn, row_generic_body, row_vector, false>();

}  // namespace zot
