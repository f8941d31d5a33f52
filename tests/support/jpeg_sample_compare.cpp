// Sample comparisons of decoded JPEG images.
#include "support/jpeg_sample_compare.h"

#include <cmath>
#include <sstream>

namespace zot::test {

// Measures how far two sets of samples lie apart and judges the result against a tolerance. The
// comparison runs over the length of the shorter set, so the tolerance check compares dimensions
// first and fails on a mismatch. Its verdict carries the measured figures as text, whether it
// passes or fails.
sample_differences compare_samples(const jpeg_samples& a, const jpeg_samples& b, int limit) {
  sample_differences d;
  const size_t n = a.samples.size() < b.samples.size() ? a.samples.size() : b.samples.size();
  int64_t sum = 0;
  size_t ones = 0;
  for (size_t i = 0; i < n; ++i) {
    const int diff = int{a.samples[i]} - int{b.samples[i]};
    const int m = diff < 0 ? -diff : diff;
    if (m > d.max_abs) d.max_abs = m;
    if (m == 1) ++ones;
    // SIZE_MAX means none found yet, so only the first index over the limit is kept.
    if (m > limit && d.first_over == SIZE_MAX) d.first_over = i;
    // The sum keeps the sign, so errors in both directions cancel and a one-sided bias remains.
    sum += diff;
  }
  if (n > 0) {
    d.share_off_by_one = static_cast<double>(ones) / static_cast<double>(n);
    d.mean = static_cast<double>(sum) / static_cast<double>(n);
  }
  return d;
}

std::string describe(const sample_differences& d) {
  std::ostringstream s;
  s << "max |d| " << d.max_abs << ", |d|=1 share " << d.share_off_by_one << ", mean " << d.mean;
  if (d.first_over != SIZE_MAX) s << ", first over the limit at sample " << d.first_over;
  return s.str();
}

testing::AssertionResult within_decoder_tolerance(const jpeg_samples& ours, const jpeg_samples& oracle) {
  if (ours.width != oracle.width || ours.height != oracle.height || ours.components != oracle.components) {
    return testing::AssertionFailure()
           << ours.width << "x" << ours.height << "x" << ours.components << " samples against libjpeg's "
           << oracle.width << "x" << oracle.height << "x" << oracle.components;
  }
  const sample_differences d = compare_samples(ours, oracle);
  bool fits = d.max_abs <= 1;
  // Smaller images are held to the maximum alone; at 4096 samples, 122 off by one pass (2.98 %)
  // and 123 fail (3.003 %).
  if (ours.samples.size() >= 4096) fits = fits && d.share_off_by_one < 0.03 && std::abs(d.mean) <= 0.01;
  if (fits) return testing::AssertionSuccess() << describe(d);
  return testing::AssertionFailure() << describe(d);
}

}  // namespace zot::test
