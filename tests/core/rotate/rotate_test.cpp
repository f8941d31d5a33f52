// Right-angle rotation of raw images (whole-byte samples and bilevel lines) against a reference
// rotation of the pixels, band and tile remainders included; angle rules, refusals and failures.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/rotate/angle.h"
#include "core/rotate/rotate90.h"
#include "core/rotate/rotate90_1.h"
#include "core/rotate/rotate90_8xn.h"
#include "support/allocationsweep.h"
#include "support/countingmanager.h"
#include "support/imagemagick.h"
#include "support/pipeline.h"
#include "support/raster.h"

namespace zot {
namespace {

using test::CountingManager;
using test::Raster;

// Clockwise by a normalised angle: source (x, y) goes to (H - 1 - y, x) at 90, (W - 1 - x, H - 1 - y)
// at 180 and (y, W - 1 - x) at 270. Padding bits of the result are 0.
Raster reference_rotation(const Raster& s, int angle) {
  // Quarter turns swap the sides: a 13 x 7 source gives a 7 x 13 result. The half turn and angle 0
  // keep them.
  bool quarter = angle == 90 || angle == 270;
  Raster out(quarter ? s.height : s.width, quarter ? s.width : s.height, s.bits, s.samples);
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) {
      switch (angle) {
        case 90:
          // On a 4 x 3 source, pixel (0, 0) lands at (2, 0), the right end of the top line; at 270
          // it lands at (0, 3), the left end of the bottom line.
          out.copy_pixel(s, x, y, s.height - 1 - y, x);
          break;
        case 180:
          out.copy_pixel(s, x, y, s.width - 1 - x, s.height - 1 - y);
          break;
        case 270:
          out.copy_pixel(s, x, y, y, s.width - 1 - x);
          break;
        // Angle 0 copies straight through, but so does any value outside 90, 180 and 270. Callers
        // must pass a normalised angle, since 450 or -90 would give an unturned reference here.
        default:
          out.copy_pixel(s, x, y, x, y);
      }
    }
  }
  return out;
}

// One pixel format under test: bits per sample, samples per pixel and the data type written into
// the header.
struct Layout {
  uint16_t bits;
  uint16_t samples;
  const ZOT_DataType* type;
};

// Tests pick entries by index, so the order matters: 0 is bilevel, 1 and 2 are 8-bit with one and
// three samples, 5 is signed 16-bit with three. Append new layouts at the end.
const Layout kLayouts[] = {{1, 1, ZOT_DataType::u_integer},  {8, 1, ZOT_DataType::u_integer},
                           {8, 3, ZOT_DataType::u_integer},  {8, 4, ZOT_DataType::s_integer},
                           {16, 1, ZOT_DataType::u_integer}, {16, 3, ZOT_DataType::s_integer},
                           {16, 4, ZOT_DataType::u_integer}};

// Chooses which creator builds the rotation: the general one, which is given no band height, or
// one of the two specific ones, which take it from the caller.
enum class Via { front, bytes, bilevel };

ZOT_Engine* append_rotation(ZOT_Manager* m, ZOT_Engine* source, int32_t angle, Via via,
                            uint32_t block_lines) {
  // block_lines is dropped on this path, so callers that use the front pass 0.
  if (via == Via::front) return ZOT_Rotate90(m).engine(source, angle);
  if (via == Via::bytes) return ZOT_Rotate90_8xN(m).engine(source, angle, block_lines);
  return ZOT_Rotate90_1(m).engine(source, angle, block_lines);
}

// Rotates the raster by `angle` through the front or one creator with its band height; the turned
// raster, or an empty one with the failure in *why.
Raster rotate(const Raster& src, const ZOT_DataType* type, int32_t angle, Via via, uint32_t block_lines,
              std::string* why) {
  // The manager lives outside the inner block so that its outstanding memory is counted only after
  // the header has been destroyed and the request finished.
  CountingManager m;
  Raster got;
  {
    ZOT_Header h(&m);
    test::describe(h, src, type);
    ZOT_Engine* source = test::raster_source(&m, h, src.bytes);
    ZOT_Engine* e = append_rotation(&m, source, angle, via, block_lines);
    if (e == nullptr || !test::pull_raster(e, &got)) {
      *why = test::status_text(m);
      // A failed pull may have left part of a raster behind; clearing it keeps callers from
      // comparing a partial result.
      got = Raster();
    }
    m.finish();
  }
  // A leak replaces any earlier failure text in *why, so the leak is what gets reported when both
  // happen.
  if (m.memory().outstanding() != 0) *why = "memory left after the request";
  return got;
}

TEST(Angle, NormalisesIntoZeroTo359) {
  // The extremes check that normalising doesn't overflow: INT32_MIN is -5965232 * 360 - 128, and
  // -128 + 360 gives 232; INT32_MAX leaves 127.
  const int32_t cases[][2] = {{0, 0},   {90, 90},   {-90, 270}, {450, 90},        {-360, 0},
                              {720, 0}, {359, 359}, {-1, 359},  {INT32_MIN, 232}, {INT32_MAX, 127}};
  for (auto [angle, want] : cases) EXPECT_EQ(ZOT_Angle<int32_t>(angle).normalised().degrees, want) << angle;
  // Fractions must survive the wrap: -90.5 + 360 is 269.5, and 810.25 less two turns is 90.25.
  EXPECT_DOUBLE_EQ(ZOT_Angle<double>(-90.5).normalised().degrees, 269.5);
  EXPECT_DOUBLE_EQ(ZOT_Angle<double>(810.25).normalised().degrees, 90.25);
}

TEST(Rotate90, EveryAngleMatchesTheReferenceForEverySampleLayout) {
  // Sizes that are not multiples of 8 and leave band and tile remainders with bands of 200 and 64
  // lines; 450 x 300 is one full and one partial band of two tiles and 50 columns.
  const uint32_t sizes[][2] = {{13, 7}, {211, 203}, {450, 300}, {200, 130}, {77, 64}};
  // The last three are other spellings of quarter turns: -90 becomes 270, 450 becomes 90, and -630
  // + 720 becomes 90.
  const int32_t angles[] = {90, 180, 270, -90, 450, -630};
  uint32_t seed = 1;
  for (const Layout& l : kLayouts) {
    for (auto [w, h] : sizes) {
      if (w == 450 && l.bits == 1) continue;  // the whole-byte band example
      Raster src(w, h, l.bits, l.samples);
      src.randomise(seed++);
      for (int32_t angle : angles) {
        SCOPED_TRACE(testing::Message() << l.bits << " bits x " << l.samples << ", " << w << " x " << h
                                        << ", " << angle << " degrees");
        std::string why;
        Raster got = rotate(src, l.type, angle, Via::front, 0, &why);
        // Stops here on failure, because the raster is then empty and the comparisons below would
        // only add noise.
        ASSERT_TRUE(why.empty()) << why;
        // The engine gets the angle as written while the reference gets it normalised, so the
        // engine's own reduction of the angle is tested too.
        Raster want = reference_rotation(src, ZOT_Angle<int32_t>(angle).normalised().degrees);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        // The reference's padding bits are 0, so equal bytes also prove clean bilevel tails.
        EXPECT_TRUE(got.bytes == want.bytes);
      }
    }
  }
}

// ImageMagick's -rotate turns clockwise like the reference: both directions and the half turn agree
// with an implementation that shares nothing with ours.
TEST(Rotate90, MatchesImageMagick) {
  if (!test::have_imagemagick()) GTEST_SKIP() << "ImageMagick is not installed";
  uint32_t seed = 50;
  for (const Layout& l : {kLayouts[0], kLayouts[1], kLayouts[2]}) {
    Raster src(211, 67, l.bits, l.samples);
    src.randomise(seed++, false);
    for (int32_t angle : {90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << l.bits << " bits x " << l.samples << ", " << angle << " degrees");
      Raster want;
      ASSERT_TRUE(test::imagemagick(src, "-rotate " + std::to_string(angle), &want));
      std::string why;
      Raster got = rotate(src, l.type, angle, Via::front, 0, &why);
      ASSERT_TRUE(why.empty()) << why;
      // The height needs no check of its own: with the same layout and width, equal bytes imply
      // the same number of lines.
      EXPECT_EQ(got.width, want.width);
      EXPECT_TRUE(got.bytes == want.bytes);
    }
  }
}

TEST(Rotate90, SmallBandsAndTilesLeaveEveryRemainderRight) {
  struct Case {
    Via via;
    uint32_t block_lines;
    uint32_t width, height;
  };
  // For example, 29 lines in bands of 8 make three full bands and one of 5, while a band of 24
  // over 3 lines is never filled. Bands of 50 and 7 are not multiples of 8 and appear only where
  // they equal the image height; RefusesWhatItCannotTurnWithTheOwnText expects 60 to be refused
  // for 100 lines.
  const Case cases[] = {
      {Via::bytes, 8, 37, 29},   {Via::bytes, 16, 29, 37},   {Via::bytes, 8, 8, 8},
      {Via::bytes, 24, 5, 3},    {Via::bilevel, 8, 37, 29},  {Via::bilevel, 16, 29, 37},
      {Via::bilevel, 24, 9, 70}, {Via::bilevel, 50, 50, 50}, {Via::bilevel, 64, 200, 130},
      {Via::bilevel, 8, 1, 17},  {Via::bilevel, 8, 17, 1},   {Via::bilevel, 7, 3, 7},
  };
  uint32_t seed = 100;
  for (const Case& c : cases) {
    for (const Layout& l : kLayouts) {
      // Pairs the bilevel layout with the bilevel creator and the whole-byte layouts with the
      // other one; mixed pairs are skipped.
      if ((l.bits == 1) != (c.via == Via::bilevel)) continue;
      Raster src(c.width, c.height, l.bits, l.samples);
      src.randomise(seed++);
      for (int32_t angle : {90, 180, 270}) {
        SCOPED_TRACE(testing::Message()
                     << l.bits << " bits x " << l.samples << ", " << c.width << " x " << c.height
                     << ", bands of " << c.block_lines << ", " << angle << " degrees");
        std::string why;
        Raster got = rotate(src, l.type, angle, c.via, c.block_lines, &why);
        ASSERT_TRUE(why.empty()) << why;
        EXPECT_TRUE(got.bytes == reference_rotation(src, angle).bytes);
      }
    }
  }
}

TEST(Rotate90, FullTurnsReturnTheSourceAndOtherAnglesAreRefused) {
  for (const Layout& l : {kLayouts[0], kLayouts[2]}) {
    for (int32_t angle : {0, 360, -360, 720, 45, -100, 91}) {
      SCOPED_TRACE(testing::Message() << l.bits << " bits, " << angle << " degrees");
      CountingManager m;
      {
        ZOT_Header h(&m);
        test::describe(h, Raster(10, 10, l.bits, l.samples), l.type);
        ZOT_Engine* source = test::raster_source(&m, h, std::vector<uint8_t>(h.line_bytes() * 10));
        ZOT_Engine* e = ZOT_Rotate90(&m).engine(source, angle);
        // The remainder keeps the sign of the angle, so -360 gives 0 and counts as a full turn,
        // while -100 gives -100 and is refused.
        if (angle % 360 == 0) {
          // The same pointer must come back: a full turn adds no engine to the chain.
          EXPECT_EQ(e, source);
          EXPECT_TRUE(m.ok());
        } else {
          EXPECT_EQ(e, nullptr);
          EXPECT_EQ(m.status().code(), ZOT_StatusCode::error_invalid_argument) << test::status_text(m);
        }
        m.finish();
      }
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST(Rotate90, RefusesWhatItCannotTurnWithTheOwnText) {
  // A refused request with the status it must leave; text is compared with the function name in
  // the status, which shows the stage that refused.
  struct Case {
    uint16_t bits, samples;
    const ZOT_DataType* type;
    Via via;
    uint32_t block_lines;
    uint32_t height;
    int32_t code;
    const char* text;
  };
  // Depths of 4 and 32 bits are turned away by the creator itself, the remaining cases by the
  // engine's initiate(). The band heights 0, 1, 12 and 60 are neither a usable multiple of 8 nor
  // equal to the image height.
  const Case cases[] = {
      {32, 1, ZOT_DataType::u_integer, Via::front, 0, 10, ZOT_StatusCode::error_unsupported,
       "ZOT_Rotate90_8xN::engine()"},
      {4, 1, ZOT_DataType::u_integer, Via::front, 0, 10, ZOT_StatusCode::error_unsupported,
       "ZOT_Rotate90_8xN::engine()"},
      {8, 1, ZOT_DataType::unknown, Via::bytes, 8, 10, ZOT_StatusCode::error_unsupported,
       "ZOT_Rotate90_8xNEngine::initiate()"},
      {1, 3, ZOT_DataType::u_integer, Via::front, 0, 10, ZOT_StatusCode::error_unsupported,
       "ZOT_Rotate90_1Engine::initiate()"},
      {8, 1, ZOT_DataType::u_integer, Via::bytes, 0, 10, ZOT_StatusCode::error_invalid_argument,
       "ZOT_Rotate90_8xNEngine::initiate()"},
      {8, 1, ZOT_DataType::u_integer, Via::bytes, 1, 10, ZOT_StatusCode::error_invalid_argument,
       "ZOT_Rotate90_8xNEngine::initiate()"},
      {16, 1, ZOT_DataType::u_integer, Via::bytes, 12, 10, ZOT_StatusCode::error_invalid_argument,
       "ZOT_Rotate90_8xNEngine::initiate()"},
      {1, 1, ZOT_DataType::u_integer, Via::bilevel, 60, 100, ZOT_StatusCode::error_invalid_argument,
       "ZOT_Rotate90_1Engine::initiate()"},
      {1, 1, ZOT_DataType::u_integer, Via::bilevel, 0, 100, ZOT_StatusCode::error_invalid_argument,
       "ZOT_Rotate90_1Engine::initiate()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits x " << c.samples << ", bands of " << c.block_lines);
    CountingManager m;
    {
      ZOT_Header h(&m);
      test::describe(h, 10, c.height, c.bits, c.samples,
                     c.samples == 1 ? ZOT_ColorType::gray() : ZOT_ColorType::s_rgb(), c.type);
      ZOT_Engine* source = test::raster_source(&m, h, std::vector<uint8_t>(h.line_bytes() * c.height));
      EXPECT_EQ(append_rotation(&m, source, 90, c.via, c.block_lines), nullptr);
      EXPECT_EQ(m.status().code(), c.code) << test::status_text(m);
      EXPECT_STREQ(m.status().function(), c.text);
      m.finish();
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

// 3,000,000,000 x 9 bilevel pixels fit 32 bits as source lines and as a source plane (3.4e9 bytes), but
// the turned plane, 3e9 lines of 2 bytes, does not: it must be refused, not wrapped into a small unit
// that the turn would then overrun.
TEST(Rotate90, RefusesAnOutputPlaneBeyond32Bits) {
  CountingManager m;
  {
    ZOT_Header h(&m);
    // A source line takes 375,000,000 bytes, so nine take 3,375,000,000, below 2^32. The turned
    // plane needs 6,000,000,000, which would wrap to 1,705,032,704.
    test::describe(h, 3000000000u, 9, 1, 1, ZOT_ColorType::gray());
    // No pixels are supplied, as the refusal must come while the engine is being built, before any
    // line is read.
    ZOT_Engine* source = test::raster_source(&m, h, {});
    // Without a valid source, the null result below would prove nothing about the rotation.
    ASSERT_NE(source, nullptr) << test::status_text(m);
    ZOT_Rotate90 op(&m);
    EXPECT_EQ(op.engine(source, 90), nullptr);
    EXPECT_EQ(m.status().code(), ZOT_StatusCode::error_unsupported);
    EXPECT_STREQ(m.status().function(), "ZOT_Rotate90_1Engine::initiate()");
    m.finish();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(Rotate90, ASourceShorterThanItsHeaderEndsWithoutOutput) {
  for (const Layout& l : {kLayouts[0], kLayouts[2]}) {
    for (int32_t angle : {90, 180, 270}) {
      CountingManager m;
      {
        Raster src(30, 90, l.bits, l.samples);
        ZOT_Header h(&m);
        test::describe(h, src, l.type);
        // Must follow describe(), so that the header still promises 90 lines while the data holds
        // 70.
        src.bytes.resize(src.line_bytes() * 70);  // the last band lacks 20 lines
        ZOT_Engine* e = ZOT_Rotate90(&m).engine(test::raster_source(&m, h, src.bytes), angle);
        ASSERT_NE(e, nullptr);
        std::vector<uint8_t> out;
        // The early end counts as a normal end of data: the pull succeeds, yet not even the lines
        // that did arrive are delivered.
        EXPECT_TRUE(test::pull(e, &out));
        EXPECT_TRUE(out.empty());
        m.finish();
      }
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

TEST(Rotate90, EveryAllocationFailureEndsCleanly) {
  for (const Layout& l : {kLayouts[0], kLayouts[5]}) {
    for (int32_t angle : {90, 180}) {
      Raster src(40, 70, l.bits, l.samples);
      src.randomise(7);
      SCOPED_TRACE(testing::Message() << l.bits << " bits, " << angle << " degrees");
      // The body may run many times, each with the manager it is handed, so it builds header,
      // source and rotation afresh; only the pixels in src are shared between runs.
      test::sweep_allocation_failures([&](CountingManager& m) {
        ZOT_Header h(&m);
        test::describe(h, src, l.type);
        ZOT_Engine* e = ZOT_Rotate90(&m).engine(test::raster_source(&m, h, src.bytes), angle);
        Raster got;
        bool pulled = e != nullptr && test::pull_raster(e, &got);
        // finish() stands first so that it runs even when the pull failed; the other order would
        // skip it through short-circuiting.
        return m.finish() && pulled;
      });
    }
  }
}

}  // namespace
}  // namespace zot
