// Rows of the generic path against djpeg on photo-like pictures coded by cjpeg: reduced sizes of the
// common samplings, progressive pages and luminance only. Colour rows are compared in RGB, ours
// converted with libjpeg's arithmetic, so that equal YCbCr samples give djpeg's RGB samples exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "jdl_decoding.h"
#include "support/jpeg_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot::test {
namespace {

struct error_figures {
  int max = 0;
  double mean_abs = 0;
  double mean = 0;  // signed: ours less djpeg's
};

// Every component of `ours` against `theirs`, over ours (which may be a column or a row smaller: it
// rounds the reduced size where libjpeg rounds up).
error_figures compare(const jpeg_samples& ours, const jpeg_samples& theirs) {
  error_figures f;
  int64_t sum = 0, sum_abs = 0, n = 0;
  for (int y = 0; y < ours.height; ++y) {
    for (int x = 0; x < ours.width; ++x) {
      for (int c = 0; c < ours.components; ++c) {
        const int d = ours.at(x, y)[c] - theirs.at(x, y)[c];
        f.max = std::max(f.max, std::abs(d));
        sum += d;
        sum_abs += std::abs(d);
        ++n;
      }
    }
  }
  if (n > 0) {
    f.mean = static_cast<double>(sum) / static_cast<double>(n);
    f.mean_abs = static_cast<double>(sum_abs) / static_cast<double>(n);
  }
  return f;
}

std::string describe(const error_figures& f) {
  char text[96];
  std::snprintf(text, sizeof text, "max %d, mean |d| %.3f, mean %+.3f", f.max, f.mean_abs, f.mean);
  return text;
}

struct decoded {
  jdl_run run;
  std::optional<jpeg_samples> djpeg;
};

// Our rows at 1/scale on the generic path (luminance only when asked) and djpeg's with chroma repeated,
// which is how the library up-samples.
decoded decode_both(const temp_dir& dir, const byte_vector& stream, int scale, bool luminance_only) {
  jdl_run_options options;
  options.scale = scale;
  options.generic_path = true;
  options.luminance_only = luminance_only;
  std::vector<std::string> djpeg = {"-nosmooth", "-scale", "1/" + std::to_string(scale)};
  if (luminance_only) djpeg.push_back("-grayscale");
  return {jdl_decode(stream, options), djpeg_samples(dir.path(), stream, djpeg)};
}

error_figures against_djpeg(const decoded& d, const std::string& what) {
  EXPECT_EQ(d.run.failure, jdl_ok) << what;
  EXPECT_TRUE(d.djpeg) << what;
  if (d.run.failure != jdl_ok || !d.djpeg) return {255, 255, 255};
  EXPECT_LE(d.run.image.width, d.djpeg->width) << what;
  EXPECT_LE(d.run.image.height, d.djpeg->height) << what;
  EXPECT_EQ(d.run.image.components, d.djpeg->components) << what;
  const jpeg_samples ours = d.run.image.components == 3 ? libjpeg_ycbcr_to_rgb(d.run.image) : d.run.image;
  const error_figures f = compare(ours, *d.djpeg);
  std::printf("%-34s %s\n", what.c_str(), describe(f).c_str());
  return f;
}

// Reduced sizes take each component's inverse DCT at the size its output samples need and replicate the
// rest, as libjpeg does: 4:2:2 and 4:1:1 chroma come out as close to djpeg's as 4:2:0 chroma, which
// needs no up-sampling at all. Only 4:2:0 chroma at 1/2 uses the full-size transform (within 1 in
// YCbCr); every other reduced transform gives libjpeg's samples.
TEST(JpegAgainstDjpeg, ReducedSizesOfEverySamplingAreAsCloseAsFourTwoZero) {
  if (!tool_available("cjpeg") || !tool_available("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is missing";
  temp_dir dir;
  const jpeg_samples picture = textured_picture(203, 141, 3, 7);
  const std::vector<std::pair<std::string, std::string>> samplings = {
      {"4:2:0", "2x2"}, {"4:4:4", "1x1"}, {"4:2:2", "2x1"}, {"4:1:1", "4x1"}};
  for (int scale : {2, 4, 8}) {
    std::map<std::string, error_figures> figures;
    for (const auto& [name, sample] : samplings) {
      const auto stream = cjpeg_stream(dir.path(), picture, {"-quality", "90", "-sample", sample});
      ASSERT_TRUE(stream) << name;
      const std::string what = name + " at 1/" + std::to_string(scale);
      figures[name] = against_djpeg(decode_both(dir, *stream, scale, false), what);
    }
    const error_figures& reference = figures["4:2:0"];
    EXPECT_LE(reference.max, 3) << describe(reference);
    EXPECT_LE(std::abs(reference.mean), 0.05) << describe(reference);
    for (const auto& [name, f] : figures) {
      EXPECT_LE(f.max, reference.max) << name << " at 1/" << scale << ": " << describe(f);
      EXPECT_LE(f.mean_abs, reference.mean_abs) << name << " at 1/" << scale << ": " << describe(f);
    }
  }
}

// Progressive pages and luminance only run the full-size transform of the generic path: against djpeg
// no sample leans either way (signed mean within 0.05), gray samples are within 1, and colour samples
// within what one level of YCbCr becomes in RGB.
TEST(JpegAgainstDjpeg, ProgressivePagesAndLuminanceOnlyLeanNeitherWay) {
  if (!tool_available("cjpeg") || !tool_available("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is missing";
  temp_dir dir;
  const jpeg_samples gray = textured_picture(203, 141, 1, 3);
  const jpeg_samples colour = textured_picture(203, 141, 3, 3);
  struct page {
    const char* name;
    const jpeg_samples* picture;
    std::vector<std::string> options;
    bool luminance_only;
  };
  const std::vector<page> pages = {
      {"progressive gray", &gray, {"-progressive"}, false},
      {"progressive 4:2:0", &colour, {"-progressive"}, false},
      {"progressive 4:4:4", &colour, {"-progressive", "-sample", "1x1"}, false},
      {"luminance of 4:2:0", &colour, {}, true},
      {"luminance of progressive 4:2:2", &colour, {"-progressive", "-sample", "2x1"}, true},
  };
  for (const char* quality : {"75", "95"}) {
    for (const page& p : pages) {
      std::vector<std::string> options = {"-quality", quality};
      options.insert(options.end(), p.options.begin(), p.options.end());
      const auto stream = cjpeg_stream(dir.path(), *p.picture, options);
      ASSERT_TRUE(stream) << p.name;
      const std::string what = std::string(p.name) + " q" + quality;
      const error_figures f = against_djpeg(decode_both(dir, *stream, 1, p.luminance_only), what);
      EXPECT_LE(std::abs(f.mean), 0.05) << what << ": " << describe(f);
      EXPECT_LE(f.max, p.picture->components == 1 || p.luminance_only ? 1 : 3) << what << ": " << describe(f);
    }
  }
}

}  // namespace
}  // namespace zot::test
