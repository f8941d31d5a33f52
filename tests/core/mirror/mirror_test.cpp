// Mirroring left to right and top to bottom against reference flips, for every sample type and bilevel
// lines with dirty padding; pass-through sizes, skips and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mirror/mirrorx.h"
#include "core/mirror/mirrory.h"
#include "support/countingmanager.h"
#include "support/imagemagick.h"
#include "support/pipeline.h"
#include "support/raster.h"
#include "support/runlength.h"

namespace zot {
namespace {

using test::CountingManager;
using test::Raster;

// Each pixel is placed on its own, without the byte and bit handling a line engine needs. A mirror
// is its own inverse, so swapping the two coordinate pairs passed to copy_pixel would give the
// same raster: at width 5, column 0 pairs with 4 and column 2 stays put.
Raster reference_flip(const Raster& s, bool left_right) {
  Raster out(s.width, s.height, s.bits, s.samples);
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) {
      if (left_right) {
        out.copy_pixel(s, x, y, s.width - 1 - x, y);
      } else {
        out.copy_pixel(s, x, y, x, s.height - 1 - y);
      }
    }
  }
  return out;
}

// The mirrored raster, its source's engine and the result's engine; `skip_every` skips output lines.
struct Mirrored {
  Raster got;
  bool same_engine = false;
  std::string why;
};

// An empty `why` means the whole run succeeded and gave back its memory. On a refusal `got` stays
// a default Raster, so callers check `why` before they compare bytes.
Mirrored mirror(const Raster& src, const ZOT_DataType* type, bool left_right, uint32_t skip_every = 0) {
  Mirrored r;
  CountingManager m;
  {
    // The header is built on the manager, so this block ends its life before the outstanding
    // memory is read below.
    ZOT_Header h(&m);
    test::describe(h, src, type);
    ZOT_Engine* source = test::raster_source(&m, h, src.bytes);
    ZOT_Engine* e = left_right ? ZOT_MirrorX(&m).engine(source) : ZOT_MirrorY(&m).engine(source);
    r.same_engine = e == source;
    if (e == nullptr) {
      r.why = test::status_text(m);
    } else {
      const ZOT_Header* out = e->header();
      // The geometry comes from the result's own header and is needed for line_bytes(). The bytes
      // are then emptied so that `got` holds just the lines pulled, which are fewer than the
      // height when some are skipped.
      r.got = Raster(out->width(), out->height(), out->bits_per_sample(), out->samples_per_pixel());
      r.got.bytes.clear();
      test::pull(e, &r.got.bytes, static_cast<uint32_t>(r.got.line_bytes()), skip_every);
      // An engine that was handed out can still fail while its lines are pulled.
      if (!m.ok()) r.why = test::status_text(m);
    }
    m.finish();
  }
  // This replaces an earlier reason, so a refusal that leaves memory behind also fails the test
  // that looks for its text.
  if (m.memory().outstanding() != 0) r.why = "memory left after the request";
  return r;
}

struct Layout {
  uint16_t bits;
  const ZOT_DataType* type;
};
// The type reaches only the header; the expected bytes depend on bits and samples alone.
const Layout kLayouts[] = {
    {1, ZOT_DataType::u_integer},  {8, ZOT_DataType::u_integer},  {8, ZOT_DataType::s_integer},
    {16, ZOT_DataType::u_integer}, {16, ZOT_DataType::s_integer}, {32, ZOT_DataType::u_integer},
    {32, ZOT_DataType::s_integer}, {32, ZOT_DataType::floating},  {64, ZOT_DataType::floating}};

TEST(Mirror, BothDirectionsMatchTheReferenceForEverySampleType) {
  uint32_t seed = 1;
  for (const Layout& l : kLayouts) {
    for (uint16_t samples : {1, 2, 3, 4}) {
      // Bilevel with several samples is refused, as the refusal test below checks with three.
      if (l.bits == 1 && samples != 1) continue;
      // Bilevel widths around byte boundaries: a full last byte, a last byte of 1 to 7 pixels.
      for (uint32_t width : {2u, 7u, 8u, 9u, 10u, 16u, 17u, 101u}) {
        // The height is odd, so a top-bottom flip has a middle line that stays in place.
        Raster src(width, 5, l.bits, samples);
        src.randomise(seed++);  // padding bits set at random: they must not leak into the result
        for (bool left_right : {true, false}) {
          SCOPED_TRACE(testing::Message() << l.bits << " bits x " << samples << ", width " << width
                                          << (left_right ? ", left-right" : ", top-bottom"));
          Mirrored r = mirror(src, l.type, left_right);
          ASSERT_TRUE(r.why.empty()) << r.why;
          // A top-bottom flip copies whole lines, padding included; a left-right flip clears it.
          Raster got = left_right ? r.got : r.got.clean();
          // The left-right result is compared uncleaned, so one stray padding bit fails it. At 10
          // bilevel pixels a line has 2 bytes with 6 padding bits, which would come first if the
          // bits were merely reversed.
          EXPECT_TRUE(got.bytes == reference_flip(src.clean(), left_right).bytes);
        }
      }
    }
  }
}

TEST(Mirror, MatchesImageMagickFlopAndFlip) {
  if (!test::have_imagemagick()) GTEST_SKIP() << "ImageMagick is not installed";
  uint32_t seed = 30;
  for (uint16_t bits : {1, 8}) {
    for (uint16_t samples : {1, 3}) {
      if (bits == 1 && samples == 3) continue;
      Raster src(53, 19, bits, samples);
      // The results are compared without clean(), so random padding would spoil the match: 53
      // bilevel pixels fill 7 bytes with 3 bits over.
      src.randomise(seed++, false);
      for (bool left_right : {true, false}) {
        Raster want;
        ASSERT_TRUE(test::imagemagick(src, left_right ? "-flop" : "-flip", &want));
        Mirrored r = mirror(src, ZOT_DataType::u_integer, left_right);
        ASSERT_TRUE(r.why.empty()) << r.why;
        EXPECT_TRUE(r.got.bytes == want.bytes)
            << bits << " bits x " << samples << (left_right ? " -flop" : " -flip");
      }
    }
  }
}

TEST(Mirror, OnePixelWideOrOneLineHighComesBackAsTheSource) {
  Raster column(1, 9, 8, 3), line(9, 1, 1, 1);
  EXPECT_TRUE(mirror(column, ZOT_DataType::u_integer, true).same_engine);
  EXPECT_TRUE(mirror(line, ZOT_DataType::u_integer, false).same_engine);
  // The same two rasters, flipped along their longer side, need a real engine: the shortcut
  // depends on the mirrored dimension alone.
  EXPECT_FALSE(mirror(line, ZOT_DataType::u_integer, true).same_engine);
  EXPECT_FALSE(mirror(column, ZOT_DataType::u_integer, false).same_engine);
}

TEST(Mirror, SkippedLinesAreDroppedFromTheMirroredOutput) {
  for (uint16_t bits : {1, 16}) {
    for (bool left_right : {true, false}) {
      Raster src(11, 12, bits, 1);
      src.randomise(5, false);
      Mirrored r = mirror(src, ZOT_DataType::u_integer, left_right, 3);
      ASSERT_TRUE(r.why.empty()) << r.why;
      Raster all = reference_flip(src, left_right);
      std::vector<uint8_t> want;
      for (uint32_t y = 0; y < all.height; ++y) {
        if ((y + 1) % 3 != 0) want.insert(want.end(), all.line(y), all.line(y) + all.line_bytes());
      }
      EXPECT_TRUE(r.got.bytes == want) << bits << " bits";
    }
  }
}

TEST(Mirror, RefusesLayoutsItHasNoEngineFor) {
  struct Case {
    uint16_t bits, samples;
    const ZOT_DataType* type;
    bool left_right;
    const char* text;
  };
  // `text` names the method that reports the refusal. Left to right, some layouts fail when an
  // engine is chosen and others only in its initiate().
  const Case cases[] = {
      {64, 1, ZOT_DataType::unknown, true, "ZOT_MirrorX8xNBits::engine()"},
      {2, 1, ZOT_DataType::u_integer, true, "ZOT_MirrorX8xNBits::engine()"},
      {1, 3, ZOT_DataType::u_integer, true, "ZOT_MirrorX1BitEngine::initiate()"},
      {1, 3, ZOT_DataType::u_integer, false, "ZOT_MirrorYEngine::initiate()"},
      {4, 1, ZOT_DataType::u_integer, false, "ZOT_MirrorYEngine::initiate()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both dimensions exceed 1, so the source cannot simply be passed through.
    Raster src(6, 4, c.bits, c.samples);
    Mirrored r = mirror(src, c.type, c.left_right);
    EXPECT_NE(r.why.find("0x81000000 " + std::string(c.text)), std::string::npos) << r.why;
  }
}

TEST(Mirror, RunLengthLinesAreRefusedByTheLineEngines) {
  for (bool left_right : {true, false}) {
    CountingManager m;
    {
      ZOT_Engine* source = test::run_source(&m, 8, 2, test::run_bytes({{}, {}}), 8);
      ZOT_Engine* e = left_right ? ZOT_MirrorX(&m).engine(source) : ZOT_MirrorY(&m).engine(source);
      EXPECT_EQ(e, nullptr);
      // A null engine alone could come from some other failure, so the code is checked too.
      EXPECT_EQ(m.status().code(), ZOT_StatusCode::error_unsupported) << test::status_text(m);
      m.finish();
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

}  // namespace
}  // namespace zot
