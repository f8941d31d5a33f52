// Rows of baseline streams through jdl_start and jdl_read_rows against libjpeg's samples in the stream's
// colour space, on the dispatched path and on the generic one: every accepted sampling, odd sizes,
// reduced scales, luminance only and failed MCUs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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
      // Component 0 without the largest factors.
      {"112222", {{1, 1}, {2, 2}, {2, 2}}, 45, 37},
      {"122111", {{1, 2}, {2, 1}, {1, 1}}, 41, 29},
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
    for (bool dispatched : {true, false}) {
      const std::string what = k.name + path_name(dispatched);
      const jdl_run run = jdl_decode(stream, on_path(dispatched));
      ASSERT_EQ(run.header, jdl_ok) << what;
      ASSERT_EQ(run.start, jdl_ok) << what;
      ASSERT_EQ(run.failure, jdl_ok) << what;
      ASSERT_EQ(run.dispatched, dispatched ? 1 : 0) << what;
      expect_tolerance(run.image, *oracle, what);
    }
  }
}

// 4x4, 2x2, 2x2 needs 24 blocks per MCU, more than libjpeg codes in one scan: libjpeg writes one scan per
// component, and the same coefficients are coded again as one interleaved scan.
TEST(JpegRows, DecodesLargeMcuSamplingLikeLibjpeg) {
  const jpeg_samples picture = test_picture(75, 70, 3, 5);
  libjpeg_encoding enc;
  enc.sampling = {{4, 4}, {2, 2}, {2, 2}};
  enc.component_scans = true;
  const byte_vector model = libjpeg_encode(picture, enc);
  ASSERT_FALSE(model.empty());
  const auto coefficients = read_libjpeg_coefficients(model);
  ASSERT_TRUE(coefficients);
  const byte_vector stream = interleaved_stream(model, *coefficients);
  const auto oracle = libjpeg_decode(model);
  ASSERT_TRUE(oracle);
  for (bool dispatched : {true, false}) {
    const jdl_run run = jdl_decode(stream, on_path(dispatched));
    ASSERT_EQ(run.header, jdl_ok);
    ASSERT_EQ(run.start, jdl_ok);
    ASSERT_EQ(run.failure, jdl_ok);
    expect_tolerance(run.image, *oracle, "442222" + path_name(dispatched));
  }
}

TEST(JpegRows, DecodesOddSizesLikeLibjpeg) {
  const std::vector<std::pair<int, int>> sizes = {{1, 1},   {1, 29},  {29, 1}, {7, 9},
                                                  {17, 16}, {16, 17}, {33, 31}};
  const std::vector<std::vector<std::pair<int, int>>> samplings = {{{1, 1}},
                                                                   {{2, 2}, {1, 1}, {1, 1}},
                                                                   {{2, 1}, {1, 1}, {1, 1}},
                                                                   {{4, 1}, {1, 1}, {1, 1}},
                                                                   {{1, 1}, {1, 1}, {1, 1}, {1, 1}}};
  for (const auto& sampling : samplings) {
    for (const auto& [w, h] : sizes) {
      const std::string what = std::to_string(sampling.size()) + " components " +
                               std::to_string(sampling[0].first) + "x" + std::to_string(sampling[0].second) +
                               " at " + std::to_string(w) + "x" + std::to_string(h);
      libjpeg_encoding enc;
      enc.sampling = sampling;
      const byte_vector stream =
          libjpeg_encode(test_picture(w, h, static_cast<int>(sampling.size()), 3), enc);
      const auto oracle = libjpeg_decode(stream);
      ASSERT_TRUE(oracle) << what;
      for (bool dispatched : {true, false}) {
        const jdl_run run = jdl_decode(stream, on_path(dispatched));
        ASSERT_EQ(run.failure, jdl_ok) << what << path_name(dispatched);
        ASSERT_EQ(run.rows.size(), static_cast<size_t>(h)) << what << path_name(dispatched);
        expect_tolerance(run.image, *oracle, what + path_name(dispatched));
      }
    }
  }
}

// Reduced sizes use the accurate integer inverse DCTs at 4x4, 2x2 and 1x1, as libjpeg does, and each
// component is transformed at the size its output needs: a block of a component sampled h and v times
// below the largest factors covers 8 h / scale by 8 v / scale output samples, transformed at full size
// when both are 8 or more and at the smaller of them otherwise, the rest replicated. So every sample
// equals libjpeg's at the same scale, but for the full-size transform, which is within 1.
TEST(JpegRows, DecodesAtReducedScalesLikeLibjpeg) {
  const std::vector<sampling_case> cases = {
      {"gray", {{1, 1}}, 101, 75},
      {"444", {{1, 1}, {1, 1}, {1, 1}}, 101, 75},
      {"420", {{2, 2}, {1, 1}, {1, 1}}, 101, 75},
      {"422", {{2, 1}, {1, 1}, {1, 1}}, 101, 75},
      {"411", {{4, 1}, {1, 1}, {1, 1}}, 101, 75},
      {"121111", {{1, 2}, {1, 1}, {1, 1}}, 75, 101},
      {"421111", {{4, 2}, {1, 1}, {1, 1}}, 101, 75},
      {"141111", {{1, 4}, {1, 1}, {1, 1}}, 75, 101},
      {"cmyk", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 61, 45},
      {"22111122", {{2, 2}, {1, 1}, {1, 1}, {2, 2}}, 61, 45},
      {"22211121", {{2, 2}, {2, 1}, {1, 1}, {2, 1}}, 61, 45},
      {"112222", {{1, 1}, {2, 2}, {2, 2}}, 75, 61},
      {"122111", {{1, 2}, {2, 1}, {1, 1}}, 61, 75},
  };
  for (const sampling_case& k : cases) {
    libjpeg_encoding enc;
    enc.sampling = k.sampling;
    const int n = static_cast<int>(k.sampling.size());
    const byte_vector stream = libjpeg_encode(test_picture(k.width, k.height, n, 8), enc);
    int hmax = 1, vmax = 1;
    for (const auto& [h, v] : k.sampling) {
      hmax = std::max(hmax, h);
      vmax = std::max(vmax, v);
    }
    for (int scale : {2, 4, 8}) {
      const std::string what = k.name + std::string(" at 1/") + std::to_string(scale);
      const auto oracle = libjpeg_decode(stream, scale);
      ASSERT_TRUE(oracle) << what;
      jdl_run_options options;
      options.scale = scale;
      const jdl_run run = jdl_decode(stream, options);
      ASSERT_EQ(run.failure, jdl_ok) << what;
      // The output size is the rounded quotient; libjpeg rounds up, so its image may be a column or a
      // row larger.
      ASSERT_EQ(run.image.width, (2 * k.width + scale) / (2 * scale)) << what;
      ASSERT_EQ(run.image.height, (2 * k.height + scale) / (2 * scale)) << what;
      ASSERT_LE(run.image.width, oracle->width) << what;
      ASSERT_LE(run.image.height, oracle->height) << what;
      for (int c = 0; c < n; ++c) {
        const auto [h, v] = k.sampling[static_cast<size_t>(c)];
        const bool full_size = 8 * (hmax / h) / scale >= 8 && 8 * (vmax / v) / scale >= 8;
        int worst = 0;
        for (int y = 0; y < run.image.height; ++y) {
          for (int x = 0; x < run.image.width; ++x)
            worst = std::max(worst, std::abs(run.image.at(x, y)[c] - oracle->at(x, y)[c]));
        }
        EXPECT_LE(worst, full_size ? 1 : 0) << what << " component " << c;
      }
    }
  }
}

// Luminance only delivers component 0 of a YCbCr stream exactly as the full decoding on the generic path
// does, at every scale; other streams only keep the flag (and the generic path).
TEST(JpegRows, DeliversLuminanceOnly) {
  struct luma_case {
    std::vector<std::pair<int, int>> sampling;
    std::vector<int> scales;
  };
  // The second frame's luminance is up-sampled: the chroma has the larger sampling factors.
  for (const luma_case& k :
       {luma_case{{{2, 2}, {1, 1}, {1, 1}}, {1, 2, 8}}, luma_case{{{1, 1}, {2, 2}, {2, 2}}, {1, 2, 4}}}) {
    libjpeg_encoding enc;
    enc.sampling = k.sampling;
    enc.restart_mcus = 3;
    const byte_vector ycc = libjpeg_encode(test_picture(75, 50, 3, 4), enc);
    for (int scale : k.scales) {
      jdl_run_options options;
      options.scale = scale;
      options.generic_path = true;
      const jdl_run full = jdl_decode(ycc, options);
      options.luminance_only = true;
      const jdl_run luma = jdl_decode(ycc, options);
      ASSERT_EQ(luma.failure, jdl_ok) << scale;
      EXPECT_EQ(luma.output_color, jdl_color_gray);
      ASSERT_EQ(luma.image.components, 1);
      ASSERT_EQ(luma.image.width, full.image.width);
      for (int y = 0; y < full.image.height; ++y) {
        for (int x = 0; x < full.image.width; ++x)
          ASSERT_EQ(luma.image.at(x, y)[0], full.image.at(x, y)[0]) << scale;
      }
    }
  }
  libjpeg_encoding four;
  const byte_vector cmyk = libjpeg_encode(test_picture(20, 20, 4, 4), four);
  jdl_run_options options;
  options.luminance_only = true;
  const jdl_run run = jdl_decode(cmyk, options);
  EXPECT_EQ(run.output_color, jdl_color_cmyk);
  EXPECT_EQ(run.dispatched, 0);
  EXPECT_EQ(run.image.samples, jdl_decode(cmyk, on_path(false)).image.samples);
}

void expect_fill_after_cut(const byte_vector& whole, bool dispatched) {
  const jdl_run good = jdl_decode(whole, on_path(dispatched));
  const size_t sos = find_marker(whole, 0xDA);
  const byte_vector cut(whole.begin(),
                        whole.begin() + static_cast<std::ptrdiff_t>(sos + (whole.size() - sos) / 2));
  const jdl_run run = jdl_decode(cut, on_path(dispatched));
  ASSERT_EQ(run.failure, jdl_ok);
  // MCUs are 16 x 8: find the first that differs; all after it are 128.
  int first = -1;
  for (int i = 0; i < 4 * 5; ++i) {
    const int x0 = (i % 4) * 16, y0 = (i / 4) * 8;
    bool same = true, grey = true;
    for (int y = y0; y < y0 + 8; ++y) {
      for (int x = x0; x < x0 + 16; ++x) {
        for (int c = 0; c < 3; ++c) {
          same = same && run.image.at(x, y)[c] == good.image.at(x, y)[c];
          grey = grey && run.image.at(x, y)[c] == 128;
        }
      }
    }
    if (first < 0 && !same) first = i;
    if (first >= 0 && i > first) {
      EXPECT_TRUE(grey) << "MCU " << i;
    }
  }
  ASSERT_GT(first, 0);
  for (int band = 0; band < 5; ++band) {
    EXPECT_EQ(run.rows[static_cast<size_t>(band) * 8], band >= first / 4 ? jdl_warning_data_ended : jdl_ok)
        << band;
  }
}

// A stream cut inside its entropy-coded data: every MCU after the last decoded one shows 128 in every
// component, and every band from the cut on warns.
TEST(JpegRows, FailedMcusShowTheFillValue) {
  libjpeg_encoding enc;
  enc.sampling = {{2, 1}, {1, 1}, {1, 1}};
  const byte_vector whole = libjpeg_encode(test_picture(64, 40, 3, 13), enc);
  for (bool dispatched : {true, false}) {
    SCOPED_TRACE(path_name(dispatched));
    expect_fill_after_cut(whole, dispatched);
  }
}

}  // namespace
}  // namespace zot::test
