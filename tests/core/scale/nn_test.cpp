// Nearest-neighbour scaling of raw lines: every pass and the shrink and sub-sampling engines against a
// model of centre positions, skips, the worked examples, and ImageMagick's -sample away from ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/scale/scale_ire.h"
#include "core/scale/scale_nn.h"
#include "scale_support.h"
#include "support/countingmanager.h"
#include "support/imagemagick.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::Outcome;
using Raster = test::SampleRaster;

// Target pixel (x, y) is source pixel (centre x, centre y).
Raster nn_model(const Raster& in, uint32_t w, uint32_t h) {
  Raster out = test::like(in, w, h);
  auto cx = test::centres(in.width, w), cy = test::centres(in.height, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < in.spp; ++c) out.at(x, y, c) = in.at(cx[x], cy[y], c);
  return out;
}

struct Format {
  uint16_t bits, spp;
  bool is_signed;
};
const Format kFormats[] = {{1, 1, false},  {8, 1, false}, {8, 3, false}, {8, 4, true},
                           {16, 3, false}, {16, 1, true}, {8, 2, false}, {16, 5, false}};

TEST(ScaleNN, EveryPassEqualsTheCentreModelOverSizesAndFormats) {
  const uint32_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 17, 31};
  uint32_t seed = 1;
  for (const Format& f : kFormats) {
    for (uint32_t s : sizes) {
      for (uint32_t d : sizes) {
        Raster wide = test::make_raster(s, 4, f.bits, f.spp, f.is_signed, ++seed);
        std::string what = "width " + std::to_string(s) + "->" + std::to_string(d) + " bits " +
                           std::to_string(f.bits) + " spp " + std::to_string(f.spp);
        test::expect_scaled(
            wide, nn_model(wide, d, 4),
            [d](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthNN(m).engine(e, d); }, what);
        Raster tall = test::make_raster(3, s, f.bits, f.spp, f.is_signed, ++seed);
        what = "height " + std::to_string(s) + "->" + std::to_string(d) + " bits " + std::to_string(f.bits);
        test::expect_scaled(
            tall, nn_model(tall, 3, d),
            [d](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleHeightNN(m).engine(e, d); }, what);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(ScaleNN, BothAxesEqualTheCentreModelThroughEveryRoute) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{300, 200, 100, 100},
                        {30, 20, 10, 10},
                        {31, 29, 10, 7},
                        {12, 9, 5, 3},
                        {10, 10, 25, 4},
                        {9, 5, 4, 11},
                        {17, 13, 17, 6},
                        {6, 4, 12, 8},
                        {40, 30, 8, 6},
                        {7, 7, 3, 3},
                        {100, 50, 300, 25},
                        // Long bilevel lines: target bytes gathered from 64-bit windows, and shrinks too
                        // steep for them.
                        {7016, 6, 3536, 3},
                        {2000, 4, 260, 2},
                        {2000, 4, 250, 2},
                        {2003, 3, 1001, 2}};
  uint32_t seed = 100;
  for (const Case& c : cases) {
    for (const Format& f : kFormats) {
      Raster in = test::make_raster(c.sw, c.sh, f.bits, f.spp, f.is_signed, ++seed);
      std::string what = std::to_string(c.sw) + "x" + std::to_string(c.sh) + "->" + std::to_string(c.dw) +
                         "x" + std::to_string(c.dh) + " bits " + std::to_string(f.bits) + " spp " +
                         std::to_string(f.spp);
      test::expect_scaled(
          in, nn_model(in, c.dw, c.dh),
          [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleNN(m).engine(e, c.dw, c.dh); }, what);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ScaleNN, WorkedExamples) {
  // Width 10 -> 4: source pixels 1, 3, 6, 8 (positions 1.25, 3.75, 6.25, 8.75).
  EXPECT_EQ(test::centres(10, 4), (std::vector<uint32_t>{1, 3, 6, 8}));
  // Height 3 -> 7: rows 0, 0, 1, 1, 1, 2, 2.
  EXPECT_EQ(test::centres(3, 7), (std::vector<uint32_t>{0, 0, 1, 1, 1, 2, 2}));
  Raster r = test::make_raster(10, 1, 8, 1, false, 5);
  for (uint32_t x = 0; x < 10; ++x) r.at(x, 0, 0) = 10 * x;
  Outcome o =
      test::run_raster(r, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthNN(m).engine(e, 4); });
  EXPECT_EQ(o.bytes, (std::vector<uint8_t>{10, 30, 60, 80}));
  EXPECT_EQ(o.engines, std::vector<std::string>{"ZOT_ScaleWidthNNEngine"});
  // A 1-bit line of width 12 to 5 keeps pixels 1, 3, 6, 8, 10; to 10 one full byte and 2 more bits.
  Raster bits = test::make_raster(12, 1, 1, 1, false, 1);
  const int pattern[12] = {0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0};
  for (uint32_t x = 0; x < 12; ++x) bits.at(x, 0, 0) = pattern[x];
  o = test::run_raster(bits, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthNN(m).engine(e, 5); });
  EXPECT_EQ(o.bytes, (std::vector<uint8_t>{0xE0}));  // pixels 1 3 6 8 10 = 1 1 1 0 0
  o = test::run_raster(bits, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthNN(m).engine(e, 10); });
  EXPECT_EQ(o.bytes, (std::vector<uint8_t>{0x77, 0x00}));  // pixels 0 1 3 4 5 6 7 9 10 11
  // All pixels set: the unused low bits of the last byte stay 0.
  for (auto& v : bits.s) v = 1;
  o = test::run_raster(bits, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthNN(m).engine(e, 5); });
  EXPECT_EQ(o.bytes, (std::vector<uint8_t>{0xF8}));
  o = test::run_raster(bits, [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleWidthNN(m).engine(e, 10); });
  EXPECT_EQ(o.bytes, (std::vector<uint8_t>{0xFF, 0xC0}));
  // Sub-sampling with blocks 3 x 2 and offsets 1, 1 on 10 x 5: columns 1, 4, 7 and rows 1, 3.
  Raster grid = test::make_raster(10, 5, 8, 1, false, 1);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 10; ++x) grid.at(x, y, 0) = 10 * y + x;
  o = test::run_raster(grid,
                       [](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleSS(m).engine(e, 3, 2, 1, 1); });
  EXPECT_EQ(o.width, 3u);
  EXPECT_EQ(o.height, 2u);
  EXPECT_EQ(o.bytes, (std::vector<uint8_t>{11, 14, 17, 31, 34, 37}));
  EXPECT_EQ(o.engines, std::vector<std::string>{"ZOT_ScaleSSEngine<uint8>"});
}

TEST(ScaleNN, SubSamplingInstancesAndRefusals) {
  struct Case {
    uint16_t bits;
    const ZOT_DataType* type;
    uint32_t offset_x;
    int32_t status;
  };
  const Case cases[] = {
      {32, ZOT_DataType::u_integer, 0, 0},
      {32, ZOT_DataType::s_integer, 1, 0},
      {32, ZOT_DataType::floating, 0, 0},
      {64, ZOT_DataType::floating, 2, 0},
      {12, ZOT_DataType::unknown, 0, static_cast<int32_t>(0x81000000)},
      {8, ZOT_DataType::u_integer, 6, static_cast<int32_t>(0x80800000)},  // offset x = width
  };
  for (const Case& c : cases) {
    test::CountingManager m;
    ZOT_Header h(&m);
    test::describe(h, 6, 4, c.bits, 1, ZOT_ColorType::gray(), c.type);
    std::vector<uint8_t> bytes(static_cast<size_t>(h.line_bytes()) * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    Outcome o = test::run_chain(h, bytes, [&](ZOT_Manager* mm, ZOT_Engine* e) {
      return ZOT_ScaleSS(mm).engine(e, 2, 2, c.offset_x, 1);
    });
    EXPECT_EQ(o.status, c.status) << c.bits << " " << o.text;
    if (c.status != 0) {
      EXPECT_EQ(o.text, "ZOT_ScaleSSEngine::initiate()");
      continue;
    }
    // Columns offset x, offset x + 2, ... of rows 1 and 3, whole samples of bits / 8 bytes.
    size_t sample = c.bits / 8, line = 6 * sample;
    std::vector<uint8_t> want;
    for (size_t y = 1; y < 4; y += 2)
      for (size_t x = c.offset_x; x < 6; x += 2)
        want.insert(want.end(), bytes.begin() + y * line + x * sample,
                    bytes.begin() + y * line + (x + 1) * sample);
    EXPECT_EQ(o.bytes, want) << c.bits;
  }
}

// Reductions whose last target line comes from above the source's last line: the lines below it are
// still drawn through the source, so a source whose last line is missing (its data ran out, which it
// reports as damaged data) fails the reduced image as it fails the full-size one. The same source whole
// gives no status. Each case is built so that the last line is never under a target centre.
TEST(ScaleNN, ReductionsDrawTheSourceToItsLastLine) {
  struct Case {
    const char* name;
    uint32_t sw, sh, dw, dh;
    uint16_t bits;
    const char* height_engine;  // the engine that picks the target lines
  };
  const Case cases[] = {
      {"bilevel shrink", 40, 30, 10, 7, 1, "ZOT_ScaleShrinkNNEngine<uint8>"},
      {"8-bit shrink", 40, 30, 13, 7, 8, "ZOT_ScaleShrinkNNEngine<uint8>"},
      {"16-bit shrink", 40, 30, 13, 7, 16, "ZOT_ScaleShrinkNNEngine<uint16>"},
      {"bilevel height pass under a wider line", 10, 30, 25, 7, 1, "ZOT_ScaleHeightNNEngine"},
      {"8-bit sub-sampling", 40, 30, 10, 10, 8, "ZOT_ScaleSSEngine<uint8>"},
  };
  const int32_t corrupt = ZOT_StatusCode::error_corrupt_data;
  for (const Case& c : cases) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cut ? ", last source line missing" : ", whole source"));
      ASSERT_LT(test::centres(c.sh, c.dh).back(), c.sh - 1) << "the case takes the last line itself";
      test::CountingManager m;
      {
        ZOT_Header h(&m);
        test::describe(h, c.sw, c.sh, c.bits, 1, ZOT_ColorType::gray());
        std::vector<uint8_t> bytes(static_cast<size_t>(h.line_bytes()) * (cut ? c.sh - 1 : c.sh), 0x5A);
        ZOT_Engine* src = test::cut_source(&m, h, bytes);
        ZOT_Engine* e = ZOT_ScaleNN(&m).engine(src, c.dw, c.dh);
        ASSERT_NE(e, nullptr);
        const std::vector<std::string> chain = test::chain_names(&m, e, src);
        EXPECT_NE(std::find(chain.begin(), chain.end(), c.height_engine), chain.end());
        const uint64_t target_line = e->header()->line_bytes();
        std::vector<uint8_t> out;
        ASSERT_TRUE(test::pull(e, &out));
        EXPECT_EQ(m.status().code().value(), cut ? corrupt : 0) << m.status().function();
        if (!cut) {
          EXPECT_EQ(out.size(), target_line * c.dh);
        }
      }
      m.finish();
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

// Positions where the exact centre (2i + 1) S / 2D is a whole number: there a running sum and another
// scaler's arithmetic may pick either neighbour.
std::vector<bool> ties(uint32_t s, uint32_t d) {
  std::vector<bool> t(d);
  for (uint32_t i = 0; i < d; ++i) t[i] = (uint64_t{2 * i + 1} * s) % (2 * uint64_t{d}) == 0;
  return t;
}

TEST(ScaleNN, AgreesWithImageMagickSampleAwayFromTies) {
  if (!test::have_imagemagick()) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    uint32_t sw, sh, dw, dh, spp;
  };
  const Case cases[] = {{97, 61, 40, 25, 1}, {97, 61, 200, 130, 3}, {64, 48, 21, 70, 1}, {50, 50, 33, 17, 3}};
  for (const Case& c : cases) {
    Raster in = test::make_raster(c.sw, c.sh, 8, c.spp, false, c.sw + c.dw);
    Raster got, im;
    ASSERT_TRUE(test::scale_beside_imagemagick(
        in, c.dw, c.dh, [&](ZOT_Manager* m, ZOT_Engine* e) { return ZOT_ScaleNN(m).engine(e, c.dw, c.dh); },
        "-sample", &got, &im));
    auto tx = ties(c.sw, c.dw), ty = ties(c.sh, c.dh);
    size_t compared = 0;
    for (uint32_t y = 0; y < c.dh; ++y) {
      for (uint32_t x = 0; x < c.dw; ++x) {
        if (tx[x] || ty[y]) continue;
        for (uint32_t k = 0; k < c.spp; ++k) {
          ASSERT_EQ(got.at(x, y, k), im.at(x, y, k))
              << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh << " at " << x << "," << y;
          ++compared;
        }
      }
    }
    EXPECT_GT(compared, size_t{c.dw} * c.dh / 2);
  }
}

}  // namespace
}  // namespace zot
