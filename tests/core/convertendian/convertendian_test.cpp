// Sample byte-order conversion of raw lines.
#include <gtest/gtest.h>

#include <vector>

#include "core/convertendian/convertendian.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::CountingManager;

// Wraps raw bytes in a raster source, asks ZOT_ConvertEndian for an engine on top of it, and pulls
// the result to compare bytes. Swapping reverses the bytes within each sample and keeps the order
// of samples and pixels. The other tests cover sources that come back unchanged and those that are
// refused with an error status. Engines are not released one by one, so finish() has to run before
// the memory count is read.
TEST(ConvertEndian, SwapsEverySampleOfItsSize) {
  struct Case {
    uint16_t bits;
    uint16_t samples;
    const ZOT_DataType* data;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {16, 1, ZOT_DataType::u_integer, {0x34, 0x12, 0xCD, 0xAB}, {0x12, 0x34, 0xAB, 0xCD}},
      {16, 3, ZOT_DataType::u_integer, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}},
      {32, 1, ZOT_DataType::u_integer, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
      {64, 1, ZOT_DataType::floating, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    CountingManager m;
    ZOT_Header h(&m);
    // Pixels that fill the input: 6 bytes at 16 bits and 3 samples make 6 x 8 / 16 / 3 = 1.
    uint32_t width = static_cast<uint32_t>(c.in.size() * 8 / c.bits / c.samples);
    test::describe(h, width, 1, c.bits, c.samples,
                   c.samples == 3 ? ZOT_ColorType::s_rgb() : ZOT_ColorType::gray(), c.data);
    ZOT_Engine* src = test::raster_source(&m, h, c.in);
    ZOT_Engine* e = ZOT_ConvertEndian(&m).engine(src, 0);
    ASSERT_NE(e, nullptr) << c.bits << " " << test::status_text(m);
    // A swap needs an engine of its own; getting src back would mean that nothing is converted.
    EXPECT_NE(e, src);
    std::vector<uint8_t> got;
    ASSERT_TRUE(test::pull(e, &got));
    EXPECT_EQ(got, c.out) << c.bits;
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
}

TEST(ConvertEndian, ReturnsTheSourceWhenThereIsNothingToDo) {
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, 2, 1, 8, 1, ZOT_ColorType::gray());
  ZOT_Engine* eight = test::raster_source(&m, h, {1, 2});
  // One-byte samples have no byte order, so the source comes back even with 0, the argument that
  // swaps wider ones.
  EXPECT_EQ(ZOT_ConvertEndian(&m).engine(eight, 0), eight);
  test::describe(h, 1, 1, 16, 1, ZOT_ColorType::gray());
  ZOT_Engine* host = test::raster_source(&m, h, {1, 2});
  EXPECT_EQ(ZOT_ConvertEndian(&m).engine(host, 1), host);
  // A null source gives null and leaves the function's name in the manager's status.
  EXPECT_EQ(ZOT_ConvertEndian(&m).engine(nullptr, 0), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_ConvertEndian::engine()");
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(ConvertEndian, RefusesSampleSizesItCannotSwap) {
  CountingManager m;
  ZOT_Header h(&m);
  // Two samples of 12 bits fill exactly 3 bytes, but a single sample does not end on a byte
  // boundary.
  test::describe(h, 2, 1, 12, 1, ZOT_ColorType::none(), ZOT_DataType::unknown);
  ZOT_Engine* src = test::raster_source(&m, h, {1, 2, 3});
  EXPECT_EQ(ZOT_ConvertEndian(&m).engine(src, 0), nullptr);
  EXPECT_EQ(m.status().code().value(), ZOT_StatusCode::error_unsupported);
  // The error is recorded by the engine's initiate(), yet the caller sees it as a null from
  // engine().
  EXPECT_STREQ(m.status().function(), "ZOT_ConvertEndianEngine::initiate()");
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot
