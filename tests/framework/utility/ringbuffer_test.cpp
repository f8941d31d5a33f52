// The ring buffer's window equals a naive model: rows are source lines clamped to the image, each
// widened by copies of its outermost pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "framework/buffer/srcbuffer.h"
#include "framework/utility/ringbuffer.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::CountingManager;

// Checks the rows a ring buffer exposes against a model that looks each pixel up directly in the
// source image with clamped coordinates. The image is fed through a raster source and its reader
// into the ring, which is moved by advance() and update() while the test tracks the centre line.
// Where a ring was made, it is released before the reader it draws from.
struct Image {
  uint32_t width, height, pixel_bytes;
  std::vector<uint8_t> bytes;
  const uint8_t* pixel(int64_t x, int64_t y) const {
    // Clamping repeats the edge pixels: in an image 3 wide and 2 high, (-2, 5) becomes (0, 1), the
    // fourth pixel. Width and height must be at least 1.
    x = std::clamp<int64_t>(x, 0, width - 1);
    y = std::clamp<int64_t>(y, 0, height - 1);
    return bytes.data() + (y * width + x) * pixel_bytes;
  }
};

// Compares every row of the window centred on `centre` with the model.
void expect_window(const ZOT_RingBuffer& ring, const Image& img, const ZOT_KernelAttr& k, int64_t centre) {
  for (uint32_t r = 0; r < k.height; ++r) {
    const uint8_t* row = ring.rows()[r];
    int64_t line = centre - k.anchor_y + r;
    // A row holds width + k.width - 1 pixels. Width 4, kernel 3 and anchor 1 give x from -1 to 4,
    // six pixels.
    for (int64_t x = -int64_t{k.anchor_x}; x < int64_t{img.width} + k.width - 1 - k.anchor_x; ++x) {
      const uint8_t* got = row + (x + k.anchor_x) * img.pixel_bytes;
      ASSERT_EQ(0, std::memcmp(got, img.pixel(x, line), img.pixel_bytes))
          << "row " << r << " x " << x << " centre " << centre;
    }
  }
}

TEST(RingBuffer, EqualsANaiveWindowForRandomKernelsAndAdvances) {
  // The fixed seed makes every run test the same 300 cases.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    CountingManager m;
    Image img;
    img.width = 1 + rng() % 9;
    img.height = 1 + rng() % 25;
    uint16_t samples = 1 + rng() % 4;
    uint16_t bits = rng() % 2 ? 8 : 16;
    img.pixel_bytes = samples * bits / 8;
    img.bytes.resize(img.width * img.height * img.pixel_bytes);
    for (auto& b : img.bytes) b = static_cast<uint8_t>(rng());
    ZOT_KernelAttr k(1 + rng() % 5, 1 + rng() % 7, 0, 0);
    k.anchor_x = rng() % k.width;
    k.anchor_y = rng() % k.height;
    SCOPED_TRACE(testing::Message() << "round " << round << " image " << img.width << "x" << img.height << "x"
                                    << img.pixel_bytes << " kernel " << k.width << "," << k.height << " anchor "
                                    << k.anchor_x << "," << k.anchor_y);
    ZOT_Header h(&m);
    test::describe(h, img.width, img.height, bits, samples, ZOT_ColorType::unknown());
    ZOT_Engine* source = test::raster_source(&m, h, img.bytes);
    ZOT_SrcBuffer* reader = source->src_buffer();
    ZOT_RingBufferOutlineCopy* ring = ZOT_RingBufferOutlineCopy::create(&m, reader, &h, k);
    ASSERT_NE(ring, nullptr);
    int64_t centre = -1;
    for (int64_t wanted = rng() % 4; wanted < img.height; wanted += rng() % 5) {
      // A step of 0 asks for the same line again, while update() always moves on.
      if (wanted == centre) continue;
      // update() itself moves one line, so only the lines between are advanced over: from 3 to 6
      // that is two advances, then the update.
      for (int64_t i = centre + 1; i < wanted; ++i) ASSERT_TRUE(ring->advance());
      ASSERT_TRUE(ring->update());
      centre = wanted;
      ASSERT_EQ(ring->position(), centre + 1);
      expect_window(*ring, img, k, centre);
      // A failed ASSERT in expect_window leaves only that function, so the test has to stop
      // itself.
      if (HasFatalFailure()) return;
    }
    // Rows below the image are copies and must not count as lines read.
    EXPECT_LE(ring->lines_consumed(), img.height);
    ring->release();
    reader->release();
    EXPECT_TRUE(m.finish()) << test::status_text(m);
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(RingBuffer, SkipsLinesTheWindowJumpsOverWithoutReadingThem) {
  CountingManager m;
  Image img{1, 20, 1, {}};
  // Each pixel holds its own line number, so a row's value tells which line it came from.
  for (uint32_t y = 0; y < 20; ++y) img.bytes.push_back(static_cast<uint8_t>(y));
  ZOT_Header h(&m);
  test::describe(h, 1, 20, 8, 1, ZOT_ColorType::gray());
  ZOT_SrcBuffer* reader = test::raster_source(&m, h, img.bytes)->src_buffer();
  ZOT_KernelAttr k(1, 5, 0, 2);
  ZOT_RingBufferOutlineCopy* ring = ZOT_RingBufferOutlineCopy::create(&m, reader, &h, k);
  ASSERT_TRUE(ring->update());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(ring->advance());
  ASSERT_TRUE(ring->update());
  for (uint32_t r = 0; r < 5; ++r) EXPECT_EQ(ring->rows()[r][0], 9 + r);
  ring->release();
  reader->release();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(RingBuffer, RefusesHeadersItCannotFilter) {
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, 8, 2, 1, 1, ZOT_ColorType::gray());
  ZOT_SrcBuffer* reader = test::raster_source(&m, h, std::vector<uint8_t>(2))->src_buffer();
  // Refused for its one-bit samples; the kernel itself is valid.
  EXPECT_EQ(ZOT_RingBufferOutlineCopy::create(&m, reader, &h, ZOT_KernelAttr(1, 5, 0, 2)), nullptr);
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x81000000));
  m.reset();
  test::describe(h, 8, 2, 8, 1, ZOT_ColorType::gray());
  // The header is now 8 bits, but anchor 5 lies outside a kernel of height 5, whose rows are 0 to
  // 4.
  EXPECT_EQ(ZOT_RingBufferOutlineCopy::create(&m, reader, &h, ZOT_KernelAttr(1, 5, 0, 5)), nullptr);
  EXPECT_EQ(m.status().code().value(), static_cast<int32_t>(0x80800000));
  reader->release();
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot
