// Colour-space conversion end to end: the worked values of the routes, YCbCr to sRGB against Pillow,
// sRGB to CIELab against lcms, CMYK to sRGB against its formula, refusals, release of the point
// converter and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/colorspace/colorspace.h"
#include "core/colorspace/colorspaceconverter.h"
#include "core/colorspace/colorspaceconverterptop.h"
#include "core/colorspace/colorspacegraytorgb.h"
#include "core/colorspace/pointconverter.h"
#include "framework/engine/engine.h"
#include "support/allocationsweep.h"
#include "support/countingmanager.h"
#include "support/file_bytes.h"
#include "support/pipeline.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace zot {
namespace {

using test::CountingManager;
using test::describe;

struct Result {
  bool built = false;
  std::vector<uint8_t> out;
  uint32_t code = 0;
  std::string function;
  int64_t outstanding = 0;
};

// Converts a width x 1 image of `bits`-bit samples from one colour type to another.
Result convert(const ZOT_ColorType* from, const ZOT_ColorType* to, uint16_t bits,
               const std::vector<uint8_t>& bytes, uint16_t spp = 0) {
  Result r;
  CountingManager m;
  {
    ZOT_Header h(&m);
    if (spp == 0) spp = from->channels();
    const uint32_t width = static_cast<uint32_t>(bytes.size() * 8 / (uint64_t{bits} * spp));
    describe(h, width, 1, bits, spp, from);
    ZOT_Engine* e = ZOT_ColorSpace(&m).engine(test::raster_source(&m, h, bytes), to);
    r.built = e != nullptr;
    if (e != nullptr) {
      EXPECT_EQ(e->header()->color_type(), to);
      test::pull(e, &r.out);
    }
    r.code = static_cast<uint32_t>(m.status().code().value());
    r.function = m.status().function();
    m.finish();
  }
  r.outstanding = m.memory().outstanding();
  return r;
}

std::vector<uint8_t> words(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> b(v.size() * 2);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

struct Worked {
  const char* what;
  const ZOT_ColorType *from, *to;
  uint16_t bits;
  std::vector<uint8_t> in, out;
};

TEST(ColorSpace, WorkedValuesOfTheRoutes) {
  const ZOT_ColorType *gray = ZOT_ColorType::gray(), *rev = ZOT_ColorType::gray_reverse(),
                      *rgb = ZOT_ColorType::s_rgb(), *ycc = ZOT_ColorType::ycbcr(),
                      *lstar = ZOT_ColorType::lstar(), *hsl = ZOT_ColorType::hsl(),
                      *lab = ZOT_ColorType::icc_lab(), *itu = ZOT_ColorType::itu_lab();
  const Worked cases[] = {
      {"red to YCbCr, fixed-point matrix with post-offsets", rgb, ycc, 8, {255, 0, 0}, {76, 85, 255}},
      {"mid YCbCr to sRGB, pre-offsets", ycc, rgb, 8, {128, 128, 128}, {128, 128, 128}},
      {"YCbCr to gray keeps Y", ycc, gray, 8, {90, 3, 250, 200, 128, 0}, {90, 200}},
      {"YCbCr to inverted gray", ycc, rev, 8, {90, 3, 250}, {165}},
      {"gray to sRGB copies", gray, rgb, 8, {0, 77, 255}, {0, 0, 0, 77, 77, 77, 255, 255, 255}},
      {"inverted gray to sRGB", rev, rgb, 8, {0, 200}, {255, 255, 255, 55, 55, 55}},
      {"inverted gray to YCbCr", rev, ycc, 8, {0, 200}, {255, 128, 128, 55, 128, 128}},
      {"gray to inverted gray", gray, rev, 8, {0, 1, 254}, {255, 254, 1}},
      {"1-bit lstar to gray renames", lstar, gray, 1, {0xA5, 0x3C}, {0xA5, 0x3C}},
      {"1-bit gray to inverted gray inverts", gray, rev, 1, {0xA5, 0x3C}, {0x5A, 0xC3}},
      {"1-bit inverted gray to lstar inverts", rev, lstar, 1, {0xF0}, {0x0F}},
      {"gray to lstar through XYZ", gray, lstar, 8, {0, 1, 128, 255}, {0, 1, 137, 255}},
      {"red to HSL", rgb, hsl, 8, {255, 0, 0}, {0, 255, 128}},
      {"HSL to sRGB", hsl, rgb, 8, {0, 255, 128}, {255, 1, 1}},
      {"HSL to gray: point then matrix", hsl, gray, 8, {0, 255, 128}, {77}},
      {"gray to HSL: conversion then point", gray, hsl, 8, {128}, {0, 0, 128}},
      {"sRGB to CMY", rgb, ZOT_ColorType::cmy(), 8, {0, 100, 255}, {255, 155, 0}},
      {"CMY to sRGB", ZOT_ColorType::cmy(), rgb, 8, {255, 155, 0}, {0, 100, 255}},
      {"sRGB white to ICC Lab", rgb, lab, 8, {255, 255, 255}, {255, 128, 128}},
      {"sRGB black to ICC Lab", rgb, lab, 8, {0, 0, 0}, {0, 128, 128}},
      {"sRGB white to ITU Lab", rgb, itu, 8, {255, 255, 255}, {255, 128, 96}},
      {"ITU Lab white to ICC Lab", itu, lab, 8, {255, 128, 96}, {255, 128, 128}},
      {"sRGB white to L*", rgb, lstar, 8, {255, 255, 255, 0, 0, 0}, {255, 0}},
      {"CMYK no ink to sRGB",
       ZOT_ColorType::cmyk(),
       rgb,
       8,
       {0, 0, 0, 0, 0, 0, 0, 255},
       {255, 255, 255, 0, 0, 0}},
      {"sRGB to CMYK", rgb, ZOT_ColorType::cmyk(), 8, {255, 0, 0, 0, 0, 0}, {0, 255, 255, 0, 0, 0, 0, 255}},
  };
  for (const Worked& c : cases) {
    Result r = convert(c.from, c.to, c.bits, c.in);
    EXPECT_TRUE(r.built) << c.what << ": " << r.function;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.code, 0u) << c.what << ": " << r.function;
    EXPECT_EQ(r.outstanding, 0) << c.what;
  }
}

TEST(ColorSpace, EveryGrayLevelIsNeutralYcbcr) {
  for (uint16_t bits : {8, 16}) {
    std::vector<uint8_t> in;
    std::vector<uint16_t> expected;
    const uint32_t levels = bits == 8 ? 256 : 65536, half = levels / 2;
    for (uint32_t g = 0; g < levels; ++g) {
      if (bits == 8)
        in.push_back(static_cast<uint8_t>(g));
      else
        in.insert(in.end(), {static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8)});
      expected.insert(expected.end(),
                      {static_cast<uint16_t>(g), static_cast<uint16_t>(half), static_cast<uint16_t>(half)});
    }
    Result r = convert(ZOT_ColorType::gray(), ZOT_ColorType::ycbcr(), bits, in);
    std::vector<uint8_t> e8(expected.begin(), expected.end());
    EXPECT_EQ(r.out, bits == 8 ? e8 : words(expected)) << bits;
  }
}

// The chroma code of neutral (128 of 255) lies between two grid points (a* = -0.5 and a* = 7.5), so
// Lab white comes out of the grid within one level of sRGB white rather than exactly on it.
TEST(ColorSpace, LabWhiteIsWithinOneLevelOfSrgbWhite) {
  const struct {
    const ZOT_ColorType* from;
    std::vector<uint8_t> white;
  } cases[] = {{ZOT_ColorType::icc_lab(), {255, 128, 128}}, {ZOT_ColorType::itu_lab(), {255, 128, 96}}};
  for (const auto& c : cases) {
    Result r = convert(c.from, ZOT_ColorType::s_rgb(), 8, c.white);
    ASSERT_EQ(r.out.size(), 3u);
    for (uint8_t v : r.out) EXPECT_GE(v, 254) << c.from->name();
  }
}

TEST(ColorSpace, SixteenBitRoutes) {
  const ZOT_ColorType *gray = ZOT_ColorType::gray(), *rgb = ZOT_ColorType::s_rgb(),
                      *ycc = ZOT_ColorType::ycbcr();
  struct Case {
    const char* what;
    const ZOT_ColorType *from, *to;
    std::vector<uint16_t> in, out;
  } cases[] = {
      {"gray to sRGB", gray, rgb, {4660}, {4660, 4660, 4660}},
      {"mid YCbCr to sRGB in double precision", ycc, rgb, {32768, 32768, 32768}, {32768, 32768, 32768}},
      {"red to YCbCr", rgb, ycc, {65535, 0, 0}, {19595, 21710, 65535}},
      {"gray to inverted gray", gray, ZOT_ColorType::gray_reverse(), {0, 4660}, {65535, 60875}},
      {"HSL to sRGB clamps at 65535", ZOT_ColorType::hsl(), rgb, {0, 0, 65535}, {65535, 65535, 65535}},
      {"sRGB white to ICC Lab", rgb, ZOT_ColorType::icc_lab(), {65535, 65535, 65535}, {65535, 32896, 32896}},
  };
  for (const auto& c : cases) {
    Result r = convert(c.from, c.to, 16, words(c.in));
    EXPECT_TRUE(r.built) << c.what << ": " << r.function;
    EXPECT_EQ(r.out, words(c.out)) << c.what;
    EXPECT_EQ(r.outstanding, 0) << c.what;
  }
}

TEST(ColorSpace, EveryPairConvertsAtEightAndSixteenBits) {
  int count = 0;
  const ZOT_ColorType* const* all = ZOT_ColorType::all(&count);
  std::vector<const ZOT_ColorType*> types;
  for (int i = 0; i < count; ++i) {
    if (ZOT_ColorSpace::is_convertible(all[i])) types.push_back(all[i]);
  }
  ASSERT_EQ(types.size(), 12u);
  for (uint16_t bits : {8, 16}) {
    for (const ZOT_ColorType* from : types) {
      for (const ZOT_ColorType* to : types) {
        std::vector<uint8_t> in(uint64_t{from->channels()} * bits / 8 * 5, 0x9C);
        Result r = convert(from, to, bits, in);
        EXPECT_TRUE(r.built) << bits << " " << from->name() << " to " << to->name() << ": " << r.function;
        EXPECT_EQ(r.out.size(), uint64_t{to->channels()} * bits / 8 * 5)
            << from->name() << " to " << to->name();
        EXPECT_EQ(r.code, 0u) << from->name() << " to " << to->name();
        EXPECT_EQ(r.outstanding, 0);
      }
    }
  }
}

TEST(ColorSpace, RefusesWhatItCannotConvert) {
  struct Case {
    const char* what;
    const ZOT_ColorType *from, *to;
    uint16_t bits, spp;
    const ZOT_DataType* type;
    uint32_t code;
  } cases[] = {
      {"source none", ZOT_ColorType::none(), ZOT_ColorType::s_rgb(), 8, 3, ZOT_DataType::u_integer,
       0x81000000},
      {"source unknown", ZOT_ColorType::unknown(), ZOT_ColorType::s_rgb(), 8, 3, ZOT_DataType::u_integer,
       0x81000000},
      {"target unknown", ZOT_ColorType::s_rgb(), ZOT_ColorType::unknown(), 8, 3, ZOT_DataType::u_integer,
       0x81000000},
      {"signed samples", ZOT_ColorType::s_rgb(), ZOT_ColorType::gray(), 8, 3, ZOT_DataType::s_integer,
       0x81000000},
      {"4-bit gray", ZOT_ColorType::gray(), ZOT_ColorType::gray_reverse(), 4, 1, ZOT_DataType::u_integer,
       0x81000000},
      {"1-bit gray to sRGB", ZOT_ColorType::gray(), ZOT_ColorType::s_rgb(), 1, 1, ZOT_DataType::u_integer,
       0x81000000},
      {"1-bit sRGB", ZOT_ColorType::s_rgb(), ZOT_ColorType::cmy(), 1, 3, ZOT_DataType::u_integer, 0x81000000},
      {"32-bit sRGB", ZOT_ColorType::s_rgb(), ZOT_ColorType::gray(), 32, 3, ZOT_DataType::u_integer,
       0x81000000},
      {"no target", ZOT_ColorType::s_rgb(), nullptr, 8, 3, ZOT_DataType::u_integer, 0x80800000},
  };
  for (const auto& c : cases) {
    CountingManager m;
    ZOT_Header h(&m);
    describe(h, 4, 1, c.bits, c.spp, c.from, c.type);
    ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(h.line_bytes()));
    EXPECT_EQ(ZOT_ColorSpace(&m).engine(src, c.to), nullptr) << c.what;
    EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), c.code) << c.what;
    EXPECT_STREQ(m.status().function(), "ZOT_ColorSpace::engine()") << c.what;
    m.finish();
  }
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 4, 1, 4, 1, ZOT_ColorType::gray());
  ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(2));
  EXPECT_EQ(ZOT_ColorSpace(&m).engine(src, ZOT_ColorType::gray()), src)
      << "nothing to convert, even at 4 bits";
  EXPECT_EQ(ZOT_ColorSpace(&m).engine(nullptr, ZOT_ColorType::gray()), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_ColorSpace::engine()");
  m.finish();
}

TEST(ColorSpace, RoutesRefuseSourcesTheyCannotTake) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 4, 1, 4, 1, ZOT_ColorType::gray());
  EXPECT_EQ(ZOT_ColorSpaceGrayToRGB(&m).engine(test::raster_source(&m, h, std::vector<uint8_t>(2))), nullptr);
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x81000000));
  EXPECT_STREQ(m.status().function(), "ZOT_ColorSpaceGrayToRGBEngine::initiate()");
  m.reset();
  describe(h, 4, 1, 8, 1, ZOT_ColorType::gray());
  EXPECT_EQ(ZOT_ColorSpaceConverterPtoP(&m).engine(test::raster_source(&m, h, std::vector<uint8_t>(4)),
                                                   ZOT_ColorType::hsl()),
            nullptr)
      << "gray to hsl has no point converter";
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x81000000));
  EXPECT_STREQ(m.status().function(), "ZOT_ColorSpaceConverterPtoP::engine()");
  m.reset();
  describe(h, 4, 1, 8, 3, ZOT_ColorType::s_rgb());
  EXPECT_EQ(ZOT_ColorSpaceConverter(&m).engine_special(test::raster_source(&m, h, std::vector<uint8_t>(12)),
                                                       ZOT_ColorType::s_rgb()),
            nullptr);
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x81000000));
  EXPECT_STREQ(m.status().function(), "ZOT_ColorSpaceConverter::engine_special()");
  m.reset();
  ZOT_Engine* rgb = test::raster_source(&m, h, std::vector<uint8_t>(12));
  EXPECT_EQ(ZOT_ColorSpaceGrayToRGB(&m).engine(rgb), rgb);
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// Runs the test-only Pillow script on width x 1 pixels; false when it failed.
bool pillow(const std::string& command, const std::vector<uint8_t>& in, std::vector<uint8_t>* out,
            uint32_t width) {
  test::temp_dir dir;
  const std::string a = dir.file("in.raw"), b = dir.file("out.raw");
  if (!test::write_file_bytes(a, in)) return false;
  const std::string script = std::string(ZOT_FIXTURE_SCRIPTS) + "/pillow_colour.py";
  if (test::run_tool({"/usr/bin/python3", script, command, a, b, std::to_string(width), "1"}) != 0)
    return false;
  std::optional<std::vector<uint8_t>> bytes = test::read_file_bytes(b);
  if (!bytes) return false;
  *out = std::move(*bytes);
  return true;
}

// Random pixels plus the corners and edges of the cube.
std::vector<uint8_t> test_pixels(uint32_t random_pixels, uint32_t seed) {
  std::vector<uint8_t> v;
  for (int r : {0, 255}) {
    for (int g : {0, 255}) {
      for (int b : {0, 128, 255})
        v.insert(v.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
    }
  }
  std::mt19937 rng(seed);
  for (uint32_t i = 0; i < 3 * random_pixels; ++i) v.push_back(static_cast<uint8_t>(rng()));
  return v;
}

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(ColorSpace, YcbcrToSrgbWithinOneOfPillow) {
  std::vector<uint8_t> in = test_pixels(20000, 21);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(pillow("ycbcr2rgb", in, &expected, static_cast<uint32_t>(in.size() / 3)));
  Result r = convert(ZOT_ColorType::ycbcr(), ZOT_ColorType::s_rgb(), 8, in);
  ASSERT_EQ(r.out.size(), expected.size());
  EXPECT_LE(max_difference(r.out, expected), 1);
}

// sRGB to ICC Lab runs through the 33-point grid sampled from the XYZ chain; lcms computes the same
// colour science (D50, the sRGB tone curve) exactly.
TEST(ColorSpace, SrgbToLabWithinOneOfLcms) {
  std::vector<uint8_t> in = test_pixels(20000, 22);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(pillow("rgb2lab", in, &expected, static_cast<uint32_t>(in.size() / 3)));
  Result r = convert(ZOT_ColorType::s_rgb(), ZOT_ColorType::icc_lab(), 8, in);
  ASSERT_EQ(r.out.size(), expected.size());
  EXPECT_LE(max_difference(r.out, expected), 1);
}

// CMYK to sRGB is a grid sampled from the integer rule R = 255 - min(255, C + K) at rounded grid
// positions and interpolated between them; where the rule's min() bends inside a cell the grid can
// miss it by a few levels.
TEST(ColorSpace, CmykToSrgbFollowsTheIntegerRule) {
  std::mt19937 rng(23);
  std::vector<uint8_t> in;
  for (int i = 0; i < 4 * 50000; ++i) in.push_back(static_cast<uint8_t>(rng()));
  for (int v : {0, 8, 128, 135, 255})
    in.insert(in.end(), {static_cast<uint8_t>(v), 0, static_cast<uint8_t>(v), 0});
  Result r = convert(ZOT_ColorType::cmyk(), ZOT_ColorType::s_rgb(), 8, in);
  ASSERT_EQ(r.out.size(), in.size() / 4 * 3);
  int worst = 0;
  uint64_t total = 0;
  for (std::size_t p = 0; p < in.size() / 4; ++p) {
    for (int k = 0; k < 3; ++k) {
      int expected = 255 - std::min(255, in[4 * p + k] + in[4 * p + 3]);
      int d = std::abs(r.out[3 * p + k] - expected);
      worst = std::max(worst, d);
      total += d;
    }
  }
  EXPECT_LE(worst, 4);
  EXPECT_LT(static_cast<double>(total) / (in.size() / 4 * 3), 0.25);
  for (std::size_t p = in.size() / 4 - 5; p < in.size() / 4; ++p) {
    EXPECT_EQ(r.out[3 * p + 1], 255) << "grid points are exact: M = 0, K = 0";
  }
}

// The HSL engine shares its converter through a handle; the converter goes with the engine.
TEST(ColorSpace, PointConverterIsReleasedWithTheEngine) {
  CountingManager m;
  {
    ZOT_Header h(&m);
    describe(h, 2, 3, 16, 3, ZOT_ColorType::s_rgb());
    const int64_t before = m.memory().outstanding();
    ZOT_Engine* e = ZOT_ColorSpace(&m).engine(test::raster_source(&m, h, std::vector<uint8_t>(36, 0x80)),
                                              ZOT_ColorType::hsl());
    ASSERT_NE(e, nullptr);
    EXPECT_GT(m.memory().outstanding(), before);
    std::vector<uint8_t> got;
    ASSERT_TRUE(test::pull(e, &got));
    EXPECT_EQ(got.size(), 36u);
    EXPECT_TRUE(m.finish());
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(ColorSpace, EveryAllocationFailureIsReportedAndLeaksNothing) {
  const ZOT_ColorType* pairs[][2] = {{ZOT_ColorType::icc_lab(), ZOT_ColorType::s_rgb()},
                                     {ZOT_ColorType::gray_reverse(), ZOT_ColorType::s_rgb()},
                                     {ZOT_ColorType::hsl(), ZOT_ColorType::gray()},
                                     {ZOT_ColorType::ycbcr(), ZOT_ColorType::s_rgb()},
                                     {ZOT_ColorType::gray(), ZOT_ColorType::s_rgb()}};
  for (auto& pair : pairs) {
    SCOPED_TRACE(pair[0]->name());
    test::sweep_allocation_failures([&pair](CountingManager& m) {
      ZOT_Header h(&m);
      describe(h, 3, 2, 8, pair[0]->channels(), pair[0]);
      ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(h.line_bytes() * 2, 100));
      ZOT_Engine* e = ZOT_ColorSpace(&m).engine(src, pair[1]);
      std::vector<uint8_t> got;
      if (e != nullptr) test::pull(e, &got);
      bool finished = m.finish();
      if (finished) {
        EXPECT_EQ(got.size(), 6u * pair[1]->channels());
      }
      return finished;
    });
  }
}

}  // namespace
}  // namespace zot
