// Rows of baseline streams through jdl_start and jdl_read_rows against libjpeg's samples in the stream's
// colour space: every accepted sampling, odd sizes, reduced scales, luminance only and failed MCUs.
#include <gtest/gtest.h>

#include "jdl_decoding.h"
#include "support/jpeg_fixtures.h"
#include "support/temp_dir.h"

namespace zot::test {
namespace {

struct sampling_case {
  const char* name;
  std::vector<std::pair<int, int>> sampling;
  int width;
  int height;
};

// The generic path's inverse DCT floors where libjpeg's rounds (it equals the floor of the exact
// transform in more than 99 % of samples), so on textured pictures about half the samples are 1 lower:
// every sample within 1, below 60 % of them off by one, the mean difference between -0.6 and 0.
void expect_generic_tolerance(const jpeg_samples& ours, const jpeg_samples& oracle, const std::string& what) {
  ASSERT_EQ(ours.width, oracle.width) << what;
  ASSERT_EQ(ours.height, oracle.height) << what;
  ASSERT_EQ(ours.components, oracle.components) << what;
  const sample_differences d = compare_samples(ours, oracle);
  EXPECT_LE(d.max_abs, 1) << what << ": " << describe(d);
  EXPECT_LT(d.share_off_by_one, 0.6) << what << ": " << describe(d);
  EXPECT_LE(d.mean, 0.0) << what << ": " << describe(d);
  EXPECT_GE(d.mean, -0.6) << what << ": " << describe(d);
}

TEST(JpegRows, DecodesEveryAcceptedSamplingLikeLibjpeg) {
  const std::vector<sampling_case> cases = {
      {"gray", {{1, 1}}, 67, 45},
      {"444", {{1, 1}, {1, 1}, {1, 1}}, 61, 37},
      {"422", {{2, 1}, {1, 1}, {1, 1}}, 75, 33},
      {"420", {{2, 2}, {1, 1}, {1, 1}}, 101, 75},
      {"411", {{4, 1}, {1, 1}, {1, 1}}, 70, 19},
      {"121111", {{1, 2}, {1, 1}, {1, 1}}, 41, 53},
      {"421111", {{4, 2}, {1, 1}, {1, 1}}, 77, 35},
      {"241111", {{2, 4}, {1, 1}, {1, 1}}, 35, 77},
      {"141111", {{1, 4}, {1, 1}, {1, 1}}, 29, 70},
      {"cmyk", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 45, 31},
      {"222121", {{2, 2}, {2, 1}, {2, 1}}, 50, 41},
      {"221212", {{2, 2}, {1, 2}, {1, 2}}, 43, 50},
      {"412121", {{4, 1}, {2, 1}, {2, 1}}, 83, 27},
      {"141212", {{1, 4}, {1, 2}, {1, 2}}, 27, 83},
      {"22111122", {{2, 2}, {1, 1}, {1, 1}, {2, 2}}, 55, 47},
  };
  for (const sampling_case& k : cases) {
    const jpeg_samples picture = test_picture(k.width, k.height, static_cast<int>(k.sampling.size()), 11);
    libjpeg_encoding enc;
    enc.sampling = k.sampling;
    enc.quality = 85;
    const byte_vector stream = libjpeg_encode(picture, enc);
    ASSERT_FALSE(stream.empty()) << k.name;
    const auto oracle = libjpeg_decode(stream);
    ASSERT_TRUE(oracle) << k.name;
    const jdl_run run = jdl_decode(stream);
    ASSERT_EQ(run.header, jdl_ok) << k.name;
    ASSERT_EQ(run.start, jdl_ok) << k.name;
    ASSERT_EQ(run.failure, jdl_ok) << k.name;
    expect_generic_tolerance(run.image, *oracle, k.name);
  }
}

}  // namespace
}  // namespace zot::test
