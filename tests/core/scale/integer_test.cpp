// Integer-ratio enlargement and average reduction against plain models, the worked examples, wide
// accumulators and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "core/scale/scale_iar.h"
#include "core/scale/scale_ire.h"
#include "scale_support.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::Outcome;
using Raster = test::SampleRaster;

Raster repeat_model(const Raster& in, uint32_t kx, uint32_t ky) {
  Raster out = test::like(in, in.width * kx, in.height * ky);
  // Integer division maps target columns 0 to kx - 1 to source column 0, the next kx to column 1,
  // and likewise for rows.
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x)
      for (uint32_t c = 0; c < in.spp; ++c) out.at(x, y, c) = in.at(x / kx, y / ky, c);
  return out;
}

// Means of k samples: floor((sum + k / 2) / k), halves rounded up, for signed samples too.
int64_t mean(int64_t sum, int64_t k) {
  // The floor is taken in double because integer division in C++ truncates toward zero. For -1,
  // -2, -2, -2 the sum is -7 and (-7 + 2) / 4 = -1.25, which must become -2, not -1.
  return static_cast<int64_t>(std::floor((sum + k / 2) / static_cast<double>(k)));
}

Raster average_model(const Raster& in, uint32_t fx, uint32_t fy) {
  // The factors must not be 0. A factor larger than the size still leaves one target sample.
  uint32_t w = std::max(1u, in.width / fx), h = std::max(1u, in.height / fy);
  // The block size is worked out again from the target size, so it can exceed the requested
  // factor: width 10 by 4 gives 2 targets of 5 pixels. Width 31 by 4 gives 7 targets of 4, and the
  // last 3 columns go unused.
  uint32_t kx = in.width / w, ky = in.height / h;
  Raster out = test::like(in, w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < in.spp; ++c) {
        int64_t sum = 0;
        for (uint32_t j = 0; j < ky; ++j)
          for (uint32_t i = 0; i < kx; ++i) sum += in.at(x * kx + i, y * ky + j, c);
        // One factor is widened before the product so that a large block cannot wrap its sample
        // count.
        out.at(x, y, c) = mean(sum, int64_t{kx} * ky);
      }
  return out;
}

struct Format {
  uint16_t bits, spp;
  bool is_signed;
};

TEST(ScaleIRE, EqualsRepetitionOverFactorsSizesAndFormats) {
  const Format formats[] = {{1, 1, false}, {8, 1, false}, {8, 3, true}, {16, 4, false}, {16, 2, true}};
  // Together with widths 7, 8 and 9, these factors make 1-bit runs that fill whole bytes as well
  // as runs that end inside one.
  const uint32_t factors[] = {1, 2, 3, 5, 8, 9, 64, 65, 100};
  uint32_t seed = 1;
  for (const Format& f : formats) {
    for (uint32_t w : {1u, 3u, 7u, 8u, 9u, 17u}) {
      for (uint32_t k : factors) {
        Raster in = test::make_raster(w, 3, f.bits, f.spp, f.is_signed, ++seed);
        std::string what =
            "w " + std::to_string(w) + " k " + std::to_string(k) + " bits " + std::to_string(f.bits);
        test::expect_scaled(
            in, repeat_model(in, k, 1),
            [k](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleIRE(m).engine(e, k, 1); }, "width " + what);
        // The second chain doubles the width as well, so the height pass repeats lines that the
        // width pass has already enlarged.
        test::expect_scaled(
            in, repeat_model(in, 2, k),
            [k](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleIRE(m).engine(e, 2, k); }, "both " + what);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(ScaleIRE, WorkedExamples) {
  struct Case {
    uint32_t width, factor;
    std::vector<uint8_t> in, out;
  };
  // Bits are packed with the first pixel highest. 0xA5 is 10100101; doubled it reads 11001100
  // 00110011, tripled 11100011 10000001 11000111. Five pixels by 3 fill 15 bits, and the last bit
  // of 0xFE is padding that stays 0.
  const Case cases[] = {
      {8, 2, {0xA5}, {0xCC, 0x33}},
      {8, 3, {0xA5}, {0xE3, 0x81, 0xC7}},
      {5, 3, {0xFF}, {0xFF, 0xFE}},  // pad bits set in the source are not used
      {5, 100, {0xFF}, std::vector<uint8_t>(62, 0xFF)},
  };
  for (const Case& c : cases) {
    test::CountingManager m;
    ZOT_Header h(&m);
    test::describe(h, c.width, 1, 1, 1, ZOT_ColorType::gray());
    Outcome o = test::run_chain(
        h, c.in, [&](ZOT_Manager* mm, ZOT_Engine* e) { return ZOT_ScaleWidthIRE(mm).engine(e, c.factor); });
    std::vector<uint8_t> want = c.out;
    if (c.factor == 100) want.push_back(0xF0);  // 500 bits: 62 bytes and 4 more bits
    EXPECT_EQ(o.bytes, want) << c.width << " x" << c.factor;
    EXPECT_EQ(o.engines, std::vector<std::string>{"ZOT_ScaleWidthIRE1BitEngine"});
  }
  // 8-bit RGB 10 20 30, 40 50 60 by 2.
  Raster rgb = test::make_raster(2, 1, 8, 3, false, 1);
  // Samples are interleaved by pixel, and the list must hold width times samples per pixel, here
  // 6. Repetition has to copy whole pixels, not single samples.
  rgb.s = {10, 20, 30, 40, 50, 60};
  Outcome o =
      test::run_raster(rgb, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleIRE(m).engine(e, 2, 1); });
  EXPECT_EQ(o.bytes, (std::vector<uint8_t>{10, 20, 30, 10, 20, 30, 40, 50, 60, 40, 50, 60}));
  EXPECT_EQ(o.engines, std::vector<std::string>{"ZOT_ScaleWidthIRE8xNBitsEngine<uint8>"});
  // Height by 3 of 5 lines gives 15; factor 1 adds nothing.
  Raster five = test::make_raster(4, 5, 8, 1, false, 2);
  o = test::run_raster(five, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleIRE(m).engine(e, 1, 3); });
  EXPECT_EQ(o.height, 15u);
  // Only the height engine may appear: a width factor of 1 must not put a copying pass in the
  // chain.
  EXPECT_EQ(o.engines, std::vector<std::string>{"ZOT_ScaleHeightIREEngine"});
  o = test::run_raster(five, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleIRE(m).engine(e, 1, 1); });
  // With both factors 1 the builder hands back the source engine itself.
  EXPECT_TRUE(o.engine_is_source);
}

TEST(ScaleIAR, EqualsBlockMeansOverFactorsSizesAndFormats) {
  const Format formats[] = {{8, 1, false}, {8, 3, true}, {16, 4, false}, {16, 1, true}, {8, 2, false}};
  uint32_t seed = 50;
  for (const Format& f : formats) {
    for (uint32_t s : {1u, 2u, 7u, 8u, 10u, 12u, 31u, 32u}) {
      // Factors up to 20 on sizes from 1 include blocks larger than the line, which average all of
      // it, and sizes that the factor does not divide.
      for (uint32_t k : {1u, 2u, 3u, 4u, 5u, 8u, 20u}) {
        // The raster is square so that one source serves both the width and the height pass.
        Raster in = test::make_raster(s, s, f.bits, f.spp, f.is_signed, ++seed);
        std::string what =
            "s " + std::to_string(s) + " k " + std::to_string(k) + " bits " + std::to_string(f.bits);
        test::expect_scaled(
            in, average_model(in, k, 1),
            [k](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIAR(m).engine(e, k); },
            "width " + what);
        test::expect_scaled(
            in, average_model(in, 1, k),
            [k](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleHeightIAR(m).engine(e, k); },
            "height " + what);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(ScaleIAR, WorkedExamplesAndRounding) {
  struct Case {
    bool is_signed;
    std::vector<int64_t> samples;
    int64_t mean;
  };
  // The half of an odd count is cut down: 1, 1, 2 gives (4 + 1) / 3 = 1.67 and so 1. A true half
  // goes up: 0, 1 gives (1 + 1) / 2 = 1.
  const Case cases[] = {{false, {1, 2, 2, 2}, 2},
                        {false, {1, 1, 2}, 1},
                        {true, {-1, -2, -2, -2}, -2},
                        {true, {-1, -1, -2}, -1},
                        {false, {0, 1}, 1},
                        // A flat area keeps its value: (-9 + 1) / 3 rounds down to -3, not toward zero to -2.
                        {true, {-3, -3, -3}, -3},
                        {true, {-5, -5, -5, -5, -5}, -5},
                        {true, {-2, -3, -3}, -3}};
  for (const Case& c : cases) {
    Raster in = test::make_raster(static_cast<uint32_t>(c.samples.size()), 1, 8, 1, c.is_signed, 1);
    in.s = c.samples;
    // With the factor equal to the width, the whole line is one block and a single byte comes out.
    uint32_t k = static_cast<uint32_t>(c.samples.size());
    Outcome o = test::run_raster(
        in, [k](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIAR(m).engine(e, k); });
    ASSERT_EQ(o.bytes.size(), 1u);
    // The signed result is a raw byte, so it passes through int8_t to get its sign back before it
    // is widened.
    EXPECT_EQ(c.is_signed ? int64_t{static_cast<int8_t>(o.bytes[0])} : int64_t{o.bytes[0]}, c.mean);
  }
  // Factor 4 on width 10 averages pixels 0-4 and 5-9; factor 20 all ten.
  Raster ten = test::make_raster(10, 1, 8, 1, false, 1);
  ten.s = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  Outcome o =
      test::run_raster(ten, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIAR(m).engine(e, 4); });
  // The sums are 100 and 350: (100 + 2) / 5 = 20.4 and (350 + 2) / 5 = 70.4.
  EXPECT_EQ(o.bytes, (std::vector<uint8_t>{20, 70}));
  o = test::run_raster(ten, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIAR(m).engine(e, 20); });
  // Factor 20 leaves one block of ten: (450 + 5) / 10 = 45.5, floored to 45.
  EXPECT_EQ(o.bytes, (std::vector<uint8_t>{45}));
}

TEST(ScaleIAR, WideSumsKeepFullScaleWhere32BitsWouldWrap) {
  // 70000 samples of 65535 overflow 32 bits; the mean is still 65535.
  Raster in = test::make_raster(70000, 1, 16, 1, false, 1);
  for (auto& v : in.s) v = 65535;
  Outcome o = test::run_raster(
      in, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIAR(m).engine(e, 70000); });
  ASSERT_EQ(o.bytes.size(), 2u);
  // The 16-bit sample is put together from its two bytes, low byte first.
  EXPECT_EQ(o.bytes[0] | o.bytes[1] << 8, 65535);
  Raster tall = test::make_raster(1, 40000, 16, 1, true, 1);
  // The sum is -1310720000, and adding half the count gives -1310700000 / 40000 = -32767.5. The
  // floor returns -32768, where truncation would give -32767.
  for (auto& v : tall.s) v = -32768;
  o = test::run_raster(tall,
                       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleHeightIAR(m).engine(e, 40000); });
  ASSERT_EQ(o.bytes.size(), 2u);
  EXPECT_EQ(static_cast<int16_t>(o.bytes[0] | o.bytes[1] << 8), -32768);
}

TEST(ScaleIntegerRatios, RefuseBadFactorsAndFormats) {
  struct Case {
    const char* what;
    uint16_t bits;
    const ZOT_DataType* type;
    test::ChainBuilder build;
    uint32_t status;
    const char* text;
  };
  // Bad factors and sizes share one status and unsupported formats another, so the text tells
  // which function refused. Twelve-bit samples are stopped in the builder's engine(), while 8-bit
  // samples of unknown type get as far as the engine's initiate().
  const Case cases[] = {
      {"IAR factor 0", 8, ZOT_DataType::u_integer,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIAR(m).engine(e, 0); }, 0x80800000,
       "ZOT_ScaleWidthIAR::engine()"},
      {"IAR 12 bits", 12, ZOT_DataType::unknown,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIAR(m).engine(e, 2); }, 0x81000000,
       "ZOT_ScaleWidthIAR::engine()"},
      {"IAR unknown 8 bits", 8, ZOT_DataType::unknown,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIAR(m).engine(e, 2); }, 0x81000000,
       "ZOT_ScaleWidthIAREngine::initiate()"},
      {"height IAR factor 0", 16, ZOT_DataType::u_integer,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleHeightIAR(m).engine(e, 0); }, 0x80800000,
       "ZOT_ScaleHeightIAR::engine()"},
      {"IRE factor 0", 8, ZOT_DataType::u_integer,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIRE(m).engine(e, 0); }, 0x80800000,
       "ZOT_ScaleWidthIRE8xNBitsEngine::initiate()"},
      {"1-bit IRE factor 0", 1, ZOT_DataType::u_integer,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIRE(m).engine(e, 0); }, 0x80800000,
       "ZOT_ScaleWidthIRE1BitEngine::initiate()"},
      {"height IRE factor 0", 8, ZOT_DataType::u_integer,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleHeightIRE(m).engine(e, 0); }, 0x80800000,
       "ZOT_ScaleHeightIREEngine::initiate()"},
      {"IRE 32 bits", 32, ZOT_DataType::u_integer,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIRE(m).engine(e, 2); }, 0x81000000,
       "ZOT_ScaleWidthIRE8xNBits::engine()"},
      // Output widths and planes beyond 32-bit sizes are refused before anything is allocated.
      {"IRE width wraps 32 bits", 8, ZOT_DataType::u_integer,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIRE(m).engine(e, 0x40000000); }, 0x80800000,
       "ZOT_ScaleWidthIRE8xNBitsEngine::initiate()"},
      {"1-bit IRE line past 32 bits", 1, ZOT_DataType::u_integer,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthIRE(m).engine(e, 0x7FFFFFFF); }, 0x80800000,
       "ZOT_ScaleWidthIRE1BitEngine::initiate()"},
      {"height IRE plane past 32 bits", 8, ZOT_DataType::u_integer,
       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleHeightIRE(m).engine(e, 0x20000000); }, 0x80800000,
       "ZOT_ScaleHeightIREEngine::initiate()"},
  };
  for (const Case& c : cases) {
    // A fresh manager for each case keeps one refusal's status and memory count from reaching the
    // next.
    test::CountingManager m;
    ZOT_Header h(&m);
    // The 8 x 4 shape sets the size limits tested above: 8 * 0x40000000 is 2^33, which wraps to 0
    // in 32 bits. Four lines by 0x20000000 are 2^31 lines, a height that still fits, but at 8
    // bytes a line the plane needs 2^34 bytes.
    test::describe(h, 8, 4, c.bits, 1, ZOT_ColorType::gray(), c.type);
    std::vector<uint8_t> bytes(static_cast<size_t>(h.line_bytes()) * 4, 7);
    Outcome o = test::run_chain(h, bytes, c.build);
    EXPECT_FALSE(o.built) << c.what;
    EXPECT_EQ(static_cast<uint32_t>(o.status), c.status) << c.what << " " << o.text;
    EXPECT_EQ(o.text, c.text) << c.what;
    // A refused chain must also give back what it had already allocated, including when the
    // refusal comes only in initiate().
    EXPECT_EQ(o.leaked, 0) << c.what;
  }
}

}  // namespace
}  // namespace zot
