// Comparing decoded JPEG samples with an independent decoder's: the largest difference, the share of
// samples one level off and the mean signed difference, which together show a systematic error that a
// per-sample tolerance of one would hide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/libjpeg_oracle.h"

namespace zot::test {

// Differences between two images of the same size, per sample (a - b).
struct sample_differences {
  int max_abs = 0;
  double share_off_by_one = 0;   // samples with |difference| = 1
  double mean = 0;               // mean signed difference
  size_t first_over = SIZE_MAX;  // first sample index with |difference| above the limit checked
};
sample_differences compare_samples(const jpeg_samples& a, const jpeg_samples& b, int limit = 1);
std::string describe(const sample_differences& d);

// Decoded samples against libjpeg's accurate integer transform, whichever of the library's paths
// decoded them: every sample within 1; over enough samples for a share to mean something, fewer than
// 3 % one level off and the mean difference within 0.01 either way (every transform rounds, so none
// leans one way).
testing::AssertionResult within_decoder_tolerance(const jpeg_samples& ours, const jpeg_samples& oracle);

}  // namespace zot::test
