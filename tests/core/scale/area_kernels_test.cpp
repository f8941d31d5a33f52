// The AVX2 area-reduction kernels against their scalar twins, byte for byte: each kernel on random
// lines, sums and tap tables, and whole reductions through the engines with the scalar set forced.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/scale/area_kernels.h"
#include "core/scale/scale.h"
#include "scale_support.h"

namespace zot {
namespace {

// Forces the scalar kernels for its lifetime.
struct ScalarKernels {
  ScalarKernels() { force_scalar_area_kernels(true); }
  ~ScalarKernels() { force_scalar_area_kernels(false); }
};

std::vector<uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::vector<int32_t> random_sums(std::mt19937& rng, std::size_t n, int32_t low, int32_t high) {
  std::uniform_int_distribution<int32_t> pick(low, high);
  std::vector<int32_t> v(n);
  for (int32_t& s : v) s = pick(rng);
  return v;
}

const uint32_t kLengths[] = {0, 1, 7, 15, 16, 17, 31, 32, 33, 100, 7440};

TEST(AreaKernels, Avx2LineKernelsGiveTheScalarBytes) {
  const ZOT_AreaKernels* avx2 = avx2_area_kernels();
  if (avx2 == nullptr) GTEST_SKIP() << "the processor has no AVX2";
  const ZOT_AreaKernels& scalar = scalar_area_kernels();
  std::mt19937 rng(11);
  for (uint32_t n : kLengths) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<uint8_t> line = random_bytes(rng, n);
    // Weights beyond 16 bits, and negative ones, take other paths than the usual shares.
    for (int32_t w : {0, 1, 1365, 2048, 2731, 4095, 4096, 8192, 32767, 32768, 70000, -3}) {
      SCOPED_TRACE("weight " + std::to_string(w));
      std::vector<int32_t> a = random_sums(rng, n, -(1 << 26), 1 << 26), b = a;
      scalar.weigh(a.data(), line.data(), n, w);
      avx2->weigh(b.data(), line.data(), n, w);
      EXPECT_EQ(a, b);
      a = random_sums(rng, n, -(1 << 26), 1 << 26);
      b = a;
      scalar.add_weighted(a.data(), line.data(), n, w);
      avx2->add_weighted(b.data(), line.data(), n, w);
      EXPECT_EQ(a, b);
    }
    // Sums as 8-bit lines make them up to some 30:1, and negative ones.
    const std::vector<int32_t> sums = random_sums(rng, n, -(1 << 24), 255 * 4096 * 32);
    for (int32_t normaliser : {1, 191, 1365, 1635, 2731, 4095, 4096, 32768, -1}) {
      std::vector<uint8_t> a(n + 1, 0xA5), b(n + 1, 0xA5);
      scalar.normalise(sums.data(), a.data(), n, normaliser);
      avx2->normalise(sums.data(), b.data(), n, normaliser);
      EXPECT_EQ(a, b) << "normaliser " << normaliser;
    }
    // Multiples of 2048 put means of steps 2 and 4 exactly on halves.
    std::vector<int32_t> halves = sums;
    for (std::size_t j = 0; j < halves.size(); j += 2) halves[j] = (halves[j] / 2048) * 2048;
    for (double inverse : {1 / 1.5, 1 / 2.5057, 1 / 21.5, 1 / 3.0, 0.5, 0.25}) {
      std::vector<uint8_t> a(n + 1, 0xA5), b(n + 1, 0xA5);
      scalar.normalise_double(halves.data(), a.data(), n, inverse);
      avx2->normalise_double(halves.data(), b.data(), n, inverse);
      EXPECT_EQ(a, b) << "inverse step " << inverse;
    }
  }
}

TEST(AreaKernels, Avx2WidthPassGivesTheScalarBytes) {
  const ZOT_AreaKernels* avx2 = avx2_area_kernels();
  if (avx2 == nullptr) GTEST_SKIP() << "the processor has no AVX2";
  const ZOT_AreaKernels& scalar = scalar_area_kernels();
  std::mt19937 rng(12);
  for (uint32_t c : {1u, 2u, 3u, 4u, 5u}) {
    // Tap counts that are and are not whole groups of the wide forms.
    for (uint32_t k : {1u, 3u, 4u, 5u, 8u, 12u, 16u, 32u}) {
      for (uint32_t pixels : {1u, 2u, 7u, 8u, 9u, 33u, 100u}) {
        SCOPED_TRACE(std::to_string(c) + " samples, " + std::to_string(k) + " taps, " + std::to_string(pixels) +
                     " pixels");
        const uint32_t line_pixels = k + static_cast<uint32_t>(rng() % (3 * pixels + 2));
        const std::vector<uint8_t> line = random_bytes(rng, std::size_t{line_pixels} * c);
        std::vector<uint32_t> start(pixels);
        for (uint32_t& s : start) s = static_cast<uint32_t>(rng() % (line_pixels - k + 1));
        std::sort(start.begin(), start.end());
        std::vector<int16_t> weights(std::size_t{pixels} * k);
        for (int16_t& w : weights) w = static_cast<int16_t>(rng() % 4097);
        ZOT_AreaTaps taps;
        taps.start = start.data();
        taps.weights = weights.data();
        taps.pixels = pixels;
        taps.taps = k;
        taps.channels = c;
        taps.line_pixels = line_pixels;
        const int32_t normaliser = static_cast<int32_t>(1 + rng() % (4096 / k + 1));
        std::vector<uint8_t> a(std::size_t{pixels} * c + 8, 0xA5), b = a;
        scalar.reduce(line.data(), taps, normaliser, 0, pixels, a.data());
        avx2->reduce(line.data(), taps, normaliser, 0, pixels, b.data());
        EXPECT_EQ(a, b);
        // A range that starts and ends inside the line leaves the pixels around it alone.
        const uint32_t first = pixels / 3, end = pixels - pixels / 4;
        std::vector<uint8_t> x(a.size(), 0x5A), y = x;
        scalar.reduce(line.data(), taps, normaliser, first, end, x.data());
        avx2->reduce(line.data(), taps, normaliser, first, end, y.data());
        EXPECT_EQ(x, y) << "pixels " << first << " to " << end;
      }
    }
  }
}

// Whole reductions through the creators, with the kernels the processor has and with the scalar set:
// page-sized lines at the fitted and thumbnail ratios of an A4 page, each sample layout, ratios where
// lines fall back to double, and a full-scale image.
TEST(AreaKernels, ReductionsGiveTheSameBytesWithTheScalarKernels) {
  if (avx2_area_kernels() == nullptr) GTEST_SKIP() << "the processor has no AVX2";
  struct Case {
    uint32_t sw, sh, dw, dh;
    uint16_t spp;
  };
  const Case cases[] = {{2480, 70, 990, 28, 3}, {2480, 90, 90, 4, 3}, {1000, 90, 333, 7, 1}, {517, 300, 173, 11, 4},
                        {301, 50, 7, 3, 2},     {97, 61, 40, 25, 3},  {43, 300, 2, 13, 1},  {601, 43, 37, 2, 3}};
  uint32_t seed = 40;
  for (const Case& c : cases) {
    for (int kind = 0; kind < 3; ++kind) {
      test::SampleRaster in = kind == 0 ? test::make_raster(c.sw, c.sh, 8, c.spp, false, ++seed)
                                        : test::make_smooth_raster(c.sw, c.sh, 8, c.spp, false, ++seed);
      if (kind == 2) std::fill(in.s.begin(), in.s.end(), 255);
      SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + "->" + std::to_string(c.dw) + "x" +
                   std::to_string(c.dh) + " spp " + std::to_string(c.spp) + " kind " + std::to_string(kind));
      const test::ChainBuilder build = [&](ZOT_Manager* m, ZOT_Engine* e) {
        return ZOT_ScalePP(m).engine(e, c.dw, c.dh);
      };
      const test::Outcome wide = test::run_raster(in, build);
      test::Outcome plain;
      {
        ScalarKernels scalar;
        plain = test::run_raster(in, build);
      }
      ASSERT_TRUE(wide.built && plain.built);
      EXPECT_EQ(wide.status, 0) << wide.text;
      EXPECT_EQ(plain.status, 0) << plain.text;
      EXPECT_EQ(wide.bytes.size(), std::size_t{c.dw} * c.dh * c.spp);
      EXPECT_TRUE(wide.bytes == plain.bytes);
    }
  }
}

}  // namespace
}  // namespace zot
