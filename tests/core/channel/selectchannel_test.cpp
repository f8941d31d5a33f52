// Channel selection: every run of channels of whole-byte and 1-bit images against a model, the
// pass-through and colour rules, and refusals.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/channel/selectchannel.h"
#include "framework/engine/engine.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/samples.h"

namespace zot {
namespace {

using test::CountingManager;
using test::describe;

bool bit(const std::vector<uint8_t>& v, uint64_t b) {
  return (v[b / 8] >> (7 - b % 8)) & 1;
}

TEST(SelectChannel, EveryRunOfWholeByteSamplesMatchesTheModel) {
  std::mt19937 rng(3);
  for (uint16_t bits : {8, 16, 32, 64}) {
    for (uint16_t spp = 2; spp <= 5; ++spp) {
      for (uint16_t first = 0; first < spp; ++first) {
        for (uint16_t count = 1; first + count <= spp; ++count) {
          if (count > 4 || (count == spp))
            continue;  // no colour type of 5 channels; a full run is the source
          SCOPED_TRACE(testing::Message()
                       << bits << " bits, " << spp << " channels, first " << first << " count " << count);
          const uint32_t width = 9, height = 4, s = bits / 8;
          CountingManager m;
          ZOT_Header h(&m);
          describe(h, width, height, bits, spp, ZOT_ColorType::unknown(),
                   bits == 64 ? ZOT_DataType::floating : ZOT_DataType::u_integer);
          std::vector<uint8_t> image(h.line_bytes() * height);
          for (auto& b : image) b = static_cast<uint8_t>(rng());
          std::vector<uint8_t> expected;
          for (uint64_t p = 0; p < uint64_t{width} * height; ++p) {
            auto from = image.begin() + (p * spp + first) * s;
            expected.insert(expected.end(), from, from + count * s);
          }
          ZOT_Engine* e = ZOT_SelectChannel(&m).engine(test::raster_source(&m, h, image), first, count,
                                                       test::colour_of_channels(count));
          ASSERT_NE(e, nullptr) << test::status_text(m);
          EXPECT_EQ(e->header()->samples_per_pixel(), count);
          EXPECT_EQ(e->header()->color_type(),
                    count == 2 ? ZOT_ColorType::unknown() : test::colour_of_channels(count));
          EXPECT_EQ(e->header()->bits_per_sample(), bits);
          std::vector<uint8_t> got;
          ASSERT_TRUE(test::pull(e, &got));
          EXPECT_EQ(got, expected);
          EXPECT_TRUE(m.finish());
          EXPECT_EQ(m.memory().outstanding(), 0);
        }
      }
    }
  }
}

// Widths around multiples of 8 exercise the 3- and 4-channel byte-group paths and their tails; pad bits
// of the source are set to show that they never leak into the output.
TEST(SelectChannel, EveryRunOfOneBitChannelsMatchesTheModelWithZeroPadding) {
  std::mt19937 rng(5);
  for (uint16_t spp = 2; spp <= 6; ++spp) {
    for (uint32_t width : {1u, 7u, 8u, 9u, 10u, 16u, 19u}) {
      for (uint16_t first = 0; first < spp; ++first) {
        for (uint16_t count = 1; first + count <= spp; ++count) {
          if (count > 4 || count == spp) continue;
          SCOPED_TRACE(testing::Message()
                       << spp << " channels, width " << width << ", first " << first << " count " << count);
          const uint32_t height = 3;
          CountingManager m;
          ZOT_Header h(&m);
          describe(h, width, height, 1, spp, ZOT_ColorType::unknown());
          std::vector<uint8_t> image(h.line_bytes() * height);
          for (auto& b : image) b = static_cast<uint8_t>(rng());
          const uint64_t in_line = h.line_bytes(), out_line = (uint64_t{width} * count + 7) / 8;
          std::vector<uint8_t> expected(out_line * height, 0);
          for (uint32_t y = 0; y < height; ++y) {
            std::vector<uint8_t> line(image.begin() + y * in_line, image.begin() + (y + 1) * in_line);
            for (uint32_t x = 0; x < width; ++x) {
              for (uint16_t i = 0; i < count; ++i) {
                if (bit(line, uint64_t{x} * spp + first + i)) {
                  uint64_t o = uint64_t{x} * count + i;
                  expected[y * out_line + o / 8] |= static_cast<uint8_t>(0x80 >> (o % 8));
                }
              }
            }
          }
          ZOT_Engine* e = ZOT_SelectChannel(&m).engine(test::raster_source(&m, h, image), first, count,
                                                       test::colour_of_channels(count));
          ASSERT_NE(e, nullptr) << test::status_text(m);
          std::vector<uint8_t> got;
          ASSERT_TRUE(test::pull(e, &got));
          EXPECT_EQ(got, expected);
          EXPECT_TRUE(m.finish());
          EXPECT_EQ(m.memory().outstanding(), 0);
        }
      }
    }
  }
}

TEST(SelectChannel, NothingToSelectReturnsTheSourceItself) {
  struct Case {
    uint16_t spp, first, count;
    const ZOT_ColorType* colour;
  } cases[] = {{1, 0, 1, ZOT_ColorType::gray()},
               {1, 3, 2, nullptr},
               {1, 0, 7, ZOT_ColorType::s_rgb()},
               {4, 0, 4, ZOT_ColorType::s_rgb()},
               {3, 0, 3, nullptr}};
  for (uint16_t bits : {1, 8}) {
    for (const Case& c : cases) {
      CountingManager m;
      ZOT_Header h(&m);
      describe(h, 4, 2, bits, c.spp, c.spp == 1 ? ZOT_ColorType::gray() : ZOT_ColorType::unknown());
      ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(h.line_bytes() * 2));
      EXPECT_EQ(ZOT_SelectChannel(&m).engine(src, c.first, c.count, c.colour), src)
          << c.spp << " " << c.count;
      EXPECT_TRUE(m.ok());
      m.finish();
    }
  }
}

TEST(SelectChannel, RefusesRunsColoursAndWidthsItCannotTake) {
  struct Case {
    const char* what;
    uint16_t bits, spp, first, count;
    const ZOT_ColorType* colour;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"one channel under none", 8, 3, 0, 1, ZOT_ColorType::none(), 0x80800000,
       "ZOT_Select1Channel8xNBitsEngine::initiate()"},
      {"one channel under unknown", 8, 3, 0, 1, ZOT_ColorType::unknown(), 0x80800000,
       "ZOT_Select1Channel8xNBitsEngine::initiate()"},
      {"one channel under s_rgb", 16, 3, 1, 1, ZOT_ColorType::s_rgb(), 0x80800000,
       "ZOT_Select1Channel8xNBitsEngine::initiate()"},
      {"channel beyond the pixel", 8, 3, 3, 1, ZOT_ColorType::gray(), 0x80800000,
       "ZOT_Select1Channel8xNBitsEngine::initiate()"},
      {"1-bit channel beyond the pixel", 1, 3, 5, 1, ZOT_ColorType::gray(), 0x80800000,
       "ZOT_Select1Channel1bitEngine::initiate()"},
      {"1-bit one channel, no colour", 1, 3, 0, 1, nullptr, 0x80800000,
       "ZOT_Select1Channel1bitEngine::initiate()"},
      {"24-bit samples", 24, 3, 0, 1, ZOT_ColorType::gray(), 0x81000000,
       "ZOT_Select1Channel8xNBitsEngine::initiate()"},
      {"4-bit, one channel", 4, 3, 0, 1, ZOT_ColorType::gray(), 0x81000000, "ZOT_Select1Channel::engine()"},
      {"4-bit, two channels", 4, 3, 0, 2, nullptr, 0x81000000, "ZOT_SelectNChannel8xNbitsEngine::initiate()"},
      {"run beyond the pixel", 8, 4, 2, 3, ZOT_ColorType::s_rgb(), 0x80800000,
       "ZOT_SelectNChannel8xNbitsEngine::initiate()"},
      {"empty run", 8, 4, 0, 0, ZOT_ColorType::s_rgb(), 0x80800000,
       "ZOT_SelectNChannel8xNbitsEngine::initiate()"},
      {"three channels, no colour", 8, 4, 1, 3, nullptr, 0x80800000,
       "ZOT_SelectNChannel8xNbitsEngine::initiate()"},
      {"three channels under cmyk", 1, 4, 1, 3, ZOT_ColorType::cmyk(), 0x80800000,
       "ZOT_SelectNChannel1bitEngine::initiate()"},
      {"1-bit run beyond the pixel", 1, 4, 3, 2, nullptr, 0x80800000,
       "ZOT_SelectNChannel1bitEngine::initiate()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CountingManager m;
    ZOT_Header h(&m);
    describe(h, 5, 2, c.bits, c.spp, ZOT_ColorType::unknown(),
             c.bits == 24 ? ZOT_DataType::unknown : ZOT_DataType::u_integer);
    ASSERT_TRUE(h.is_valid());
    ZOT_Engine* src = test::raster_source(&m, h, std::vector<uint8_t>(h.line_bytes() * 2));
    EXPECT_EQ(ZOT_SelectChannel(&m).engine(src, c.first, c.count, c.colour), nullptr);
    EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), c.code) << test::status_text(m);
    EXPECT_STREQ(m.status().function(), c.text);
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  CountingManager m;
  EXPECT_EQ(ZOT_SelectChannel(&m).engine(nullptr, 0, 2, nullptr), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_SelectNChannel::engine()");
  m.reset();
  EXPECT_EQ(ZOT_SelectChannel(&m).engine(nullptr, 0, nullptr), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_Select1Channel::engine()");
}

TEST(SelectChannel, SkippedLinesAreNotDelivered) {
  CountingManager m;
  ZOT_Header h(&m);
  describe(h, 2, 6, 8, 3, ZOT_ColorType::s_rgb());
  std::vector<uint8_t> image(36);
  for (int i = 0; i < 36; ++i) image[i] = static_cast<uint8_t>(i);
  for (int one = 0; one < 2; ++one) {
    ZOT_Engine* e =
        one ? ZOT_SelectChannel(&m).engine(test::raster_source(&m, h, image), 2, ZOT_ColorType::gray())
            : ZOT_SelectChannel(&m).engine(test::raster_source(&m, h, image), 1, 2, nullptr);
    std::vector<uint8_t> got;
    ASSERT_TRUE(e != nullptr && test::pull(e, &got, 0, 2));
    // Lines 1, 3 and 5 are skipped.
    EXPECT_EQ(got, one ? std::vector<uint8_t>({2, 5, 14, 17, 26, 29})
                       : std::vector<uint8_t>({1, 2, 4, 5, 13, 14, 16, 17, 25, 26, 28, 29}));
  }
  m.finish();
  EXPECT_EQ(m.memory().outstanding(), 0);
}

}  // namespace
}  // namespace zot
