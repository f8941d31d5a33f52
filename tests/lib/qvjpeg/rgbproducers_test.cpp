// YCbCr baseline streams delivered as RGB rows (the output colour set to RGB after the header): rows
// against the library's own YCbCr rows converted sample by sample and against djpeg's RGB output; the
// frames that cannot be converted are refused; damaged and cut streams end with a warning or an error.
#include <gtest/gtest.h>

#include <cmath>

#include "jdl_decoding.h"
#include "lib/qvjpeg/rgbproducers.h"
#include "support/damaged_streams.h"
#include "support/jpeg_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

struct rgb_case {
  const char* name;
  int width, height;
  std::vector<std::string> options;
  // The largest difference from the YCbCr rows converted sample by sample: 4:4:4 rounds the transform of
  // the converted block once where the samples round Cb and Cr before the weights (up to 1.77) scale
  // that loss; the subsampled frames round the luminance and the contribution each.
  int own_limit;
};

// Sizes that are no multiple of the MCU, with and without restart intervals (in MCUs, or MCU rows).
std::vector<rgb_case> rgb_cases() {
  return {
      {"4:4:4", 61, 45, {"-sample", "1x1", "-quality", "90"}, 3},
      {"4:4:4 restart every 3 MCUs", 83, 29, {"-sample", "1x1", "-quality", "80", "-restart", "3B"}, 3},
      {"4:2:2", 101, 37, {"-sample", "2x1", "-quality", "85"}, 2},
      {"4:2:2 restart every MCU row", 75, 41, {"-sample", "2x1", "-quality", "95", "-restart", "1"}, 2},
      {"4:2:0", 77, 53, {"-sample", "2x2", "-quality", "75"}, 2},
      {"4:2:0 restart every 5 MCUs", 90, 70, {"-sample", "2x2", "-quality", "95", "-restart", "5B"}, 2},
      {"4:2:0 q100", 96, 80, {"-sample", "2x2", "-quality", "100"}, 2},
      {"4:2:0 5x3", 5, 3, {"-sample", "2x2", "-quality", "90"}, 2},
  };
}

byte_vector rgb_stream(const temp_dir& dir, const rgb_case& c) {
  const auto stream = cjpeg_stream(dir.path(), test_picture(c.width, c.height, 3, 23), c.options);
  return stream ? *stream : byte_vector{};
}

jdl_run_options rgb_options() {
  jdl_run_options options;
  options.rgb_output = true;
  return options;
}

// Round(x / 512) with halves away from zero, in floating point.
int weighed(int64_t x) {
  return static_cast<int>(std::lround(static_cast<double>(x) / 512.0));
}

// YCbCr samples converted with the 9-bit weights, each chroma sample already repeated over the samples
// it covers.
jpeg_samples converted(const jpeg_samples& ycbcr) {
  jpeg_samples rgb = ycbcr;
  for (size_t i = 0; i + 2 < ycbcr.samples.size(); i += 3) {
    const int y = ycbcr.samples[i];
    const int cb = ycbcr.samples[i + 1] - 128;
    const int cr = ycbcr.samples[i + 2] - 128;
    const int v[3] = {y + weighed(718 * cr), y + weighed(-176 * cb - 365 * cr), y + weighed(906 * cb)};
    for (int k = 0; k < 3; ++k) rgb.samples[i + k] = static_cast<uint8_t>(std::clamp(v[k], 0, 255));
  }
  return rgb;
}

// The rounding of every weighted coefficient sum: an arithmetic shift alone would take every negative
// sum one lower than its positive twin.
TEST(RgbProducers, WeightedSumsRoundHalvesAwayFromZeroOnBothSides) {
  const std::pair<int64_t, int32_t> cases[] = {
      {0, 0},   {100, 0},  {255, 0},         {256, 1},         {767, 1},
      {768, 2}, {1000, 2}, {718 * 127, 178}, {906 * 128, 227}, {365 * 255 + 176 * 255, 269},
  };
  for (const auto& [sum, expected] : cases) {
    EXPECT_EQ(jdl_rgb_weigh(sum), expected) << sum;
    EXPECT_EQ(jdl_rgb_weigh(-sum), -expected) << -sum;
  }
}

// Every fixture decodes as RGB on the generic path, within a couple of levels of the library's own YCbCr
// rows converted sample by sample (the inverse DCT rounds each block: converting before it rounds
// luminance and contribution apart, converting after it rounds once; and samples that overshoot
// 0..255 are clipped before the conversion only in the sample domain), and near djpeg's RGB rows, whose
// conversion has 16-bit weights.
TEST(RgbProducers, RowsMatchTheConvertedYCbCrRowsAndDjpeg) {
  if (!tool_available("cjpeg") || !tool_available("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is missing";
  temp_dir dir;
  for (const rgb_case& c : rgb_cases()) {
    SCOPED_TRACE(c.name);
    const byte_vector stream = rgb_stream(dir, c);
    ASSERT_FALSE(stream.empty());
    const jdl_run rgb = jdl_decode(stream, rgb_options());
    ASSERT_EQ(rgb.start, jdl_ok);
    EXPECT_EQ(rgb.output_color, jdl_color_rgb);
    EXPECT_EQ(rgb.dispatched, 0);
    EXPECT_EQ(rgb.failure, jdl_ok);
    EXPECT_EQ(std::count(rgb.rows.begin(), rgb.rows.end(), jdl_ok), c.height);
    ASSERT_EQ(rgb.image.width, c.width);
    ASSERT_EQ(rgb.image.height, c.height);

    const jdl_run ycbcr = jdl_decode(stream, on_path(false));
    ASSERT_EQ(ycbcr.failure, jdl_ok);
    const sample_differences own = compare_samples(rgb.image, converted(ycbcr.image), c.own_limit);
    EXPECT_LE(own.max_abs, c.own_limit) << describe(own);

    // djpeg: every sample within 3, and on pictures large enough for a mean to say something, leaning
    // neither way (both decoders' transforms round; the weights differ in their last bits).
    const auto oracle = djpeg_samples(dir.path(), stream, {"-nosmooth", "-dct", "int"});
    ASSERT_TRUE(oracle);
    const sample_differences d = compare_samples(rgb.image, *oracle, 3);
    EXPECT_LE(d.max_abs, 3) << describe(d);
    if (rgb.image.samples.size() < 4096) continue;
    EXPECT_LE(std::abs(own.mean), 0.5) << describe(own);
    EXPECT_LE(std::abs(d.mean), 0.1) << describe(d);
  }
}

// Streams cut inside their entropy-coded data: the rows that were decoded match the converted YCbCr
// rows of the same cut stream, the lost MCUs are grey (128 in R, G and B as in Y, Cb and Cr), and the
// band where the data ran out reports warning 3 as the YCbCr decoding does.
TEST(RgbProducers, CutStreamsWarnAndLeaveTheLostMcusGrey) {
  if (!tool_available("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  temp_dir dir;
  for (const rgb_case& c : rgb_cases()) {
    if (c.width < 16) continue;
    SCOPED_TRACE(c.name);
    const byte_vector stream = rgb_stream(dir, c);
    const size_t sos = find_marker(stream, 0xDA);
    ASSERT_NE(sos, std::string::npos);
    const size_t data = sos + segment_size(stream, sos);
    const byte_vector cut(stream.begin(),
                          stream.begin() + static_cast<ptrdiff_t>(data + (stream.size() - data) / 2));
    const jdl_run rgb = jdl_decode(cut, rgb_options());
    ASSERT_EQ(rgb.start, jdl_ok);
    // An interval's marker that is not there ends the decoding with a failure; the data's end is no
    // failure of memory.
    EXPECT_NE(rgb.failure, jdl_error_memory);
    if (rgb.failure <= 0) {
      EXPECT_TRUE(std::find(c.options.begin(), c.options.end(), "-restart") != c.options.end())
          << rgb.failure;
      continue;
    }
    const jdl_run ycbcr = jdl_decode(cut, on_path(false));
    EXPECT_EQ(rgb.rows, ycbcr.rows);
    EXPECT_NE(std::find(rgb.rows.begin(), rgb.rows.end(), jdl_warning_data_ended), rgb.rows.end());
    const sample_differences d = compare_samples(rgb.image, converted(ycbcr.image), c.own_limit);
    EXPECT_LE(d.max_abs, c.own_limit) << describe(d);
    const uint8_t* last = rgb.image.at(rgb.image.width - 1, rgb.image.height - 1);
    EXPECT_EQ(last[0], 128);
    EXPECT_EQ(last[1], 128);
    EXPECT_EQ(last[2], 128);
  }
}

// Damaged copies (cut, changed, inserted and deleted bytes) of a stream of each sampling with restart
// intervals: every decoding ends with a result and no fault (the sanitizer tree checks the memory
// accesses), a decoding that does not fail delivers every row, and no end of data passes as a memory
// failure.
TEST(RgbProducers, DamagedStreamsDecodeSafely) {
  if (!tool_available("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  temp_dir dir;
  uint64_t seed = 5;
  for (const rgb_case& c : rgb_cases()) {
    if (std::find(c.options.begin(), c.options.end(), "-restart") == c.options.end()) continue;
    SCOPED_TRACE(c.name);
    const byte_vector stream = rgb_stream(dir, c);
    for (const damaged_stream& damaged : damaged_copies(stream, ++seed, 40)) {
      const jdl_run run = jdl_decode(damaged.bytes, rgb_options());
      EXPECT_NE(run.failure, jdl_error_memory) << damaged.what;
      if (run.header > 0 && run.start > 0 && run.failure > 0) {
        EXPECT_EQ(run.rows.size(), static_cast<size_t>(run.image.height)) << damaged.what;
      }
    }
  }
}

// RGB rows are made only by the full-size producers of interleaved 4:4:4, 4:2:2 and 4:2:0 baseline
// frames: progressive and lossless frames are refused with -2, scaled output, other samplings and frames
// coded one component per scan with -50, rather than delivering YCbCr rows as RGB. The same streams
// decode as YCbCr.
TEST(RgbProducers, FramesThatCannotBeConvertedAreRefused) {
  if (!tool_available("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  temp_dir dir;
  const jpeg_samples picture = test_picture(45, 33, 3, 9);
  const auto baseline = cjpeg_stream(dir.path(), picture, {"-sample", "2x2"});
  const auto sampled_411 = cjpeg_stream(dir.path(), picture, {"-sample", "4x1"});
  ASSERT_TRUE(baseline && sampled_411);
  const auto progressive = jpegtran_stream(dir.path(), *baseline, {"-progressive"});
  ASSERT_TRUE(progressive);
  libjpeg_encoding separate;
  separate.sampling = {{2, 2}, {1, 1}, {1, 1}};
  separate.component_scans = true;
  const byte_vector scans = libjpeg_encode(picture, separate);
  ASSERT_FALSE(scans.empty());

  struct refusal {
    const char* what;
    byte_vector stream;
    int scale;
    jdl_result expected;
    bool decodes_as_ycbcr;
  };
  const refusal cases[] = {
      {"progressive", *progressive, 1, jdl_error_argument, true},
      {"lossless frame", with_frame(*baseline, 0xC3), 1, jdl_error_argument, false},
      {"scale 2", *baseline, 2, jdl_error_unsupported, true},
      {"scale 8", *baseline, 8, jdl_error_unsupported, true},
      {"4:1:1", *sampled_411, 1, jdl_error_unsupported, true},
      {"one scan per component", scans, 1, jdl_error_unsupported, true},
  };
  for (const refusal& r : cases) {
    SCOPED_TRACE(r.what);
    jdl_run_options options = rgb_options();
    options.scale = r.scale;
    const jdl_run run = jdl_decode(r.stream, options);
    ASSERT_GT(run.header, 0);
    EXPECT_EQ(run.start, r.expected);
    if (!r.decodes_as_ycbcr) continue;
    options.rgb_output = false;
    const jdl_run plain = jdl_decode(r.stream, options);
    EXPECT_EQ(plain.start, jdl_ok);
    EXPECT_EQ(plain.failure, jdl_ok);
  }
}

}  // namespace
}  // namespace zot::test
