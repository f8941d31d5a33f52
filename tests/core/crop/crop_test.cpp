// Cropping of raw images against a reference cut, with clipping, bilevel cuts inside and on byte
// boundaries, rectangle sizes that wrap in 32 bits, skipped lines and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crop/crop.h"
#include "core/crop/cropheight.h"
#include "framework/buffer/srcbuffer.h"
#include "support/countingmanager.h"
#include "support/imagemagick.h"
#include "support/pipeline.h"
#include "support/raster.h"

namespace zot {
namespace {

using test::CountingManager;
using test::Raster;

// Columns x .. x + w - 1 of lines y .. y + h - 1, clipped to the image.
Raster reference_crop(const Raster& s, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  uint32_t cw = static_cast<uint32_t>(std::min<uint64_t>(w, s.width - x));
  uint32_t ch = static_cast<uint32_t>(std::min<uint64_t>(h, s.height - y));
  Raster out(cw, ch, s.bits, s.samples);
  for (uint32_t j = 0; j < ch; ++j) {
    for (uint32_t i = 0; i < cw; ++i) out.copy_pixel(s, x + i, y + j, i, j);
  }
  return out;
}

struct Cropped {
  Raster got;
  bool same_engine = false;
  std::string why;
};

Cropped crop(const Raster& src, const ZOT_DataType* type, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Cropped r;
  CountingManager m;
  {
    ZOT_Header header(&m);
    test::describe(header, src, type);
    ZOT_Engine* source = test::raster_source(&m, header, src.bytes);
    ZOT_Engine* e = ZOT_Crop(&m).engine(source, x, y, w, h);
    r.same_engine = e == source;
    if (e == nullptr || !test::pull_raster(e, &r.got)) r.why = test::status_text(m);
    m.finish();
  }
  if (m.memory().outstanding() != 0) r.why = "memory left after the request";
  return r;
}

TEST(Crop, ClipsTheRectangleToTheImage) {
  // (10, 20, 10000, 10000) on 640 x 480 keeps columns 10 to 639 of lines 20 to 479.
  struct Layout {
    uint16_t bits, samples;
  };
  for (Layout l : {Layout{8, 1}, Layout{8, 3}, Layout{1, 1}}) {
    Raster src(640, 480, l.bits, l.samples);
    src.randomise(1);
    Cropped r = crop(src, ZOT_DataType::u_integer, 10, 20, 10000, 10000);
    ASSERT_TRUE(r.why.empty()) << r.why;
    EXPECT_EQ(r.got.width, 630u);
    EXPECT_EQ(r.got.height, 460u);
    EXPECT_TRUE(r.got.bytes == reference_crop(src, 10, 20, 10000, 10000).bytes)
        << l.bits << " x " << l.samples;
  }
}

TEST(Crop, EveryLayoutAndCutMatchesTheReference) {
  struct Layout {
    uint16_t bits, samples;
    const ZOT_DataType* type;
  };
  const Layout layouts[] = {{1, 1, ZOT_DataType::u_integer}, {1, 3, ZOT_DataType::u_integer},
                            {1, 2, ZOT_DataType::u_integer}, {8, 1, ZOT_DataType::s_integer},
                            {8, 4, ZOT_DataType::u_integer}, {16, 3, ZOT_DataType::u_integer},
                            {32, 1, ZOT_DataType::floating}, {64, 2, ZOT_DataType::floating}};
  // (x, y, w, h) on a 45 x 13 image: cuts at odd and byte-aligned columns, cuts ending at the line's
  // end (never read past it), one pixel, one column, clipped at the right and at the bottom.
  const uint32_t rects[][4] = {{0, 0, 45, 13}, {3, 0, 10, 13}, {8, 2, 9, 4},    {1, 1, 44, 12},
                               {37, 0, 8, 13}, {44, 12, 1, 1}, {5, 0, 1, 13},   {16, 3, 29, 99},
                               {7, 5, 100, 3}, {0, 4, 45, 1},  {13, 0, 32, 13}, {0, 0, 1, 1}};
  uint32_t seed = 10;
  for (const Layout& l : layouts) {
    Raster src(45, 13, l.bits, l.samples);
    src.randomise(seed++);
    for (const auto& rc : rects) {
      SCOPED_TRACE(testing::Message() << l.bits << " bits x " << l.samples << ", (" << rc[0] << ", " << rc[1]
                                      << ", " << rc[2] << ", " << rc[3] << ")");
      Cropped r = crop(src, l.type, rc[0], rc[1], rc[2], rc[3]);
      ASSERT_TRUE(r.why.empty()) << r.why;
      bool whole = rc[0] == 0 && rc[1] == 0 && rc[2] >= 45 && rc[3] >= 13;
      EXPECT_EQ(r.same_engine, whole);
      // A column cut clears the bits after the clipped width (the reference's padding is 0); lines that
      // are only kept or dropped keep their padding as it was.
      bool columns_cut = rc[0] != 0 || rc[2] < 45;
      Raster got = columns_cut ? r.got : r.got.clean();
      EXPECT_TRUE(got.bytes == reference_crop(src, rc[0], rc[1], rc[2], rc[3]).bytes);
    }
  }
}

// ImageMagick's -crop clips at the right and bottom edges the same way.
TEST(Crop, MatchesImageMagick) {
  if (!test::have_imagemagick()) GTEST_SKIP() << "ImageMagick is not installed";
  const uint32_t rects[][4] = {{3, 2, 10, 5}, {8, 0, 100, 7}, {1, 1, 44, 100}, {37, 5, 8, 8}};
  uint32_t seed = 20;
  for (uint16_t bits : {1, 8}) {
    for (uint16_t samples : {1, 3}) {
      if (bits == 1 && samples == 3) continue;
      Raster src(45, 13, bits, samples);
      src.randomise(seed++, false);
      for (const auto& rc : rects) {
        Raster want;
        std::string geometry = std::to_string(rc[2]) + "x" + std::to_string(rc[3]) + "+" +
                               std::to_string(rc[0]) + "+" + std::to_string(rc[1]);
        ASSERT_TRUE(test::imagemagick(src, "-crop " + geometry + " +repage", &want));
        Cropped r = crop(src, ZOT_DataType::u_integer, rc[0], rc[1], rc[2], rc[3]);
        ASSERT_TRUE(r.why.empty()) << r.why;
        EXPECT_TRUE(r.got.bytes == want.bytes) << bits << " bits x " << samples << ", " << geometry;
      }
    }
  }
}

// A "to the end" width or height near 2^32 wraps x + width in 32 bits; it must still be clipped, never
// make the output wider than the source and the copy read past the source line.
TEST(Crop, SizesThatWrapIn32BitsAreClipped) {
  Raster src(40, 10, 8, 3);
  src.randomise(3);
  Raster bilevel(40, 10, 1, 1);
  bilevel.randomise(4);
  const uint32_t huge[] = {0xFFFFFFFFu, 0xFFFFFFFFu - 5, 0xFFFFFFF0u};
  for (uint32_t w : huge) {
    for (const Raster* s : {&src, &bilevel}) {
      Cropped r = crop(*s, ZOT_DataType::u_integer, 10, 2, w, w);
      ASSERT_TRUE(r.why.empty()) << r.why;
      EXPECT_EQ(r.got.width, 30u);
      EXPECT_EQ(r.got.height, 8u);
      EXPECT_TRUE(r.got.bytes == reference_crop(*s, 10, 2, 30, 8).bytes);
    }
  }
}

TEST(Crop, RectanglesOutsideTheImageOrEmptyAreRefused) {
  Raster src(640, 20, 8, 1);
  struct Case {
    uint32_t x, y, w, h;
    const char* text;
  };
  const Case cases[] = {{640, 0, 10, 10, "ZOT_CropWidthEngine::initiate()"},
                        {0, 20, 10, 10, "ZOT_CropHeightEngine::initiate()"},
                        {0, 0, 0, 10, "ZOT_CropWidthEngine::initiate()"},
                        {0, 0, 10, 0, "ZOT_CropHeightEngine::initiate()"},
                        {1, 1, 0, 0, "ZOT_CropHeightEngine::initiate()"}};
  for (const Case& c : cases) {
    Cropped r = crop(src, ZOT_DataType::u_integer, c.x, c.y, c.w, c.h);
    EXPECT_NE(r.why.find("0x80800000 " + std::string(c.text)), std::string::npos) << r.why;
  }
  // A failed row crop leaves its error standing behind the column crop's.
  Cropped r = crop(src, ZOT_DataType::u_integer, 3, 25, 10, 10);
  EXPECT_NE(r.why.find("ZOT_CropHeightEngine::initiate()"), std::string::npos) << r.why;
}

TEST(Crop, UnsupportedSamplesAreRefusedByTheEngineThatMeetsThemFirst) {
  struct Case {
    uint16_t bits;
    uint32_t y;
    const char* text;
  };
  for (Case c :
       {Case{4, 1, "ZOT_CropHeightEngine::initiate()"}, Case{4, 0, "ZOT_CropWidth8xNBitsEngine::initiate()"},
        Case{2, 0, "ZOT_CropWidth8xNBitsEngine::initiate()"}}) {
    Raster src(16, 4, c.bits, 1);
    Cropped r = crop(src, ZOT_DataType::u_integer, 2, c.y, 5, 99);
    EXPECT_NE(r.why.find("0x81000000 " + std::string(c.text)), std::string::npos) << r.why;
  }
}

// Skipping the first output line of a row crop that starts at y = 5 drops source lines 0 to 5 and
// delivers source line 6 first; skipping later lines drops exactly those.
TEST(Crop, SkippingRowCropLinesDropsTheSkippedSourceLines) {
  Raster src(7, 20, 8, 1);
  for (uint32_t y = 0; y < 20; ++y) std::fill_n(src.line(y), 7, static_cast<uint8_t>(y));
  CountingManager m;
  {
    ZOT_Header h(&m);
    test::describe(h, src);
    ZOT_Engine* e = ZOT_CropHeight(&m).engine(test::raster_source(&m, h, src.bytes), 5, 10);
    ASSERT_NE(e, nullptr);
    ZOT_SrcBuffer* reader = e->src_buffer();
    ASSERT_TRUE(reader->skip());
    std::vector<uint8_t> firsts;
    for (int k = 0; k < 3; ++k) {
      const uint8_t* line = reader->get();
      ASSERT_NE(line, nullptr);
      firsts.push_back(line[0]);
      reader->release_unit();
    }
    ASSERT_TRUE(reader->skip());
    while (const uint8_t* line = reader->get()) {
      firsts.push_back(line[0]);
      reader->release_unit();
    }
    reader->release();
    EXPECT_EQ(firsts, (std::vector<uint8_t>{6, 7, 8, 10, 11, 12, 13, 14}));
    m.finish();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot
