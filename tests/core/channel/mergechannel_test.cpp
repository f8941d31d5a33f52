// Channel merging: whole-byte sources of any channel counts and 1-bit planes against an interleaving
// model, the single-source pass-through, refusals, a source that runs dry and allocation failures.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/channel/mergechannel.h"
#include "framework/engine/engine.h"
#include "support/allocationsweep.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"
#include "support/samples.h"

namespace zot {
namespace {

using test::CountingManager;
using test::describe;

// Merges planes of random bytes into one interleaved image and compares the result with a model
// computed from the same bytes. The sources helper turns descriptions into engines and leaves
// their bytes in the caller's vector, where the model reads them. Tests of valid input pull the
// merged engine and compare bytes or sizes; refusals are checked through the null engine and the
// status left in the manager. Where outstanding memory is counted, the engine vector lives in an
// inner scope that closes after finish() and before the count. Fixed seeds make each run
// repeatable.
struct Source {
  uint32_t width, height;
  uint16_t bits, spp;
  const ZOT_DataType* type;
};

// Builds one source engine per description with random bytes (kept in `bytes`).
ZOT_Vector<ZOT_Engine*> sources(ZOT_Manager* m, const std::vector<Source>& d,
                                std::vector<std::vector<uint8_t>>* bytes, std::mt19937& rng) {
  ZOT_Vector<ZOT_Engine*> v(m);
  for (const Source& s : d) {
    ZOT_Header h(m);
    describe(h, s.width, s.height, s.bits, s.spp,
             s.spp == 1 ? ZOT_ColorType::gray() : ZOT_ColorType::unknown(), s.type);
    // The size follows the header's line length, so the unused bits at the end of a 1-bit line are
    // filled at random too.
    bytes->emplace_back(h.line_bytes() * s.height);
    for (auto& b : bytes->back()) b = static_cast<uint8_t>(rng());
    v.push_back(test::raster_source(m, h, bytes->back()));
  }
  return v;
}

TEST(MergeChannel, WholeByteSourcesInterleaveInSourceOrder) {
  // Each number is the channel count of one source: {2, 1} merges a two-channel image with a
  // single plane. The sums run from 2 to 6 channels.
  const std::vector<std::vector<uint16_t>> layouts = {
      {1, 1}, {1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {2, 1}, {1, 3}, {2, 2, 1}};
  const std::pair<uint16_t, const ZOT_DataType*> formats[] = {
      {8, ZOT_DataType::u_integer},  {8, ZOT_DataType::s_integer}, {16, ZOT_DataType::u_integer},
      {16, ZOT_DataType::s_integer}, {32, ZOT_DataType::floating}, {32, ZOT_DataType::s_integer},
      {64, ZOT_DataType::floating}};
  std::mt19937 rng(7);
  for (auto [bits, type] : formats) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(testing::Message()
                   << bits << " bits " << type->name() << ", " << layout.size() << " sources");
      // s is the number of bytes per sample; every format here is a whole number of bytes, so
      // lines have no padding.
      const uint32_t width = 6, height = 3, s = bits / 8;
      CountingManager m;
      {
        std::vector<Source> d;
        uint32_t total = 0;
        for (uint16_t spp : layout) {
          d.push_back({width, height, bits, spp, type});
          total += spp;
        }
        std::vector<std::vector<uint8_t>> bytes;
        ZOT_Vector<ZOT_Engine*> v = sources(&m, d, &bytes, rng);
        std::vector<uint8_t> expected;
        // Without padding the rows run on, and one pixel index covers the whole image. For layout
        // {2, 1} at 16 bits, pixel 4 takes bytes 16 to 19 of the first source, then bytes 8 and 9
        // of the second.
        for (uint32_t p = 0; p < width * height; ++p) {
          for (std::size_t j = 0; j < layout.size(); ++j) {
            auto from = bytes[j].begin() + uint64_t{p} * layout[j] * s;
            expected.insert(expected.end(), from, from + layout[j] * s);
          }
        }
        // The colour is chosen from the total channel count, because a colour that does not fit
        // the count is refused, as the gray case further down shows.
        ZOT_Engine* e = ZOT_MergeChannel(&m).engine(v, test::colour_of_channels(total));
        ASSERT_NE(e, nullptr) << test::status_text(m);
        EXPECT_EQ(e->header()->samples_per_pixel(), total);
        EXPECT_EQ(e->header()->data_type(), type);
        EXPECT_EQ(e->header()->color_type(), test::colour_of_channels(total));
        std::vector<uint8_t> got;
        ASSERT_TRUE(test::pull(e, &got));
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(m.finish());
      }
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

// 3 and 4 planes take the byte-group path; widths that are not multiples of 8 end on the general
// rule. The planes' pad bits are random and must not reach the output.
TEST(MergeChannel, OneBitPlanesInterleaveBitByBitWithZeroPadding) {
  std::mt19937 rng(9);
  for (uint32_t n = 2; n <= 6; ++n) {
    for (uint32_t width : {1u, 7u, 8u, 10u, 16u, 21u}) {
      SCOPED_TRACE(testing::Message() << n << " planes, width " << width);
      const uint32_t height = 3;
      CountingManager m;
      {
        std::vector<std::vector<uint8_t>> bytes;
        ZOT_Vector<ZOT_Engine*> v =
            sources(&m, std::vector<Source>(n, {width, height, 1, 1, ZOT_DataType::u_integer}), &bytes, rng);
        // Input and output lines are padded separately: 3 planes of width 10 have 2-byte lines and
        // merge into 30 bits, a 4-byte line with 2 pad bits.
        const uint64_t in_line = (width + 7) / 8, out_line = (uint64_t{width} * n + 7) / 8;
        // Starting from zero and setting only bits of real pixels makes the model demand zero
        // padding.
        std::vector<uint8_t> expected(out_line * height, 0);
        for (uint32_t y = 0; y < height; ++y) {
          for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t k = 0; k < n; ++k) {
              if ((bytes[k][y * in_line + x / 8] >> (7 - x % 8)) & 1) {
                // Plane k of pixel x lands at bit x * n + k, counted from the high end of the
                // line. With n = 3, pixel 9 of plane 1 is bit 28, which is mask 0x08 in byte 3.
                uint64_t o = uint64_t{x} * n + k;
                expected[y * out_line + o / 8] |= static_cast<uint8_t>(0x80 >> (o % 8));
              }
            }
          }
        }
        ZOT_Engine* e = ZOT_MergeChannel(&m).engine(v, test::colour_of_channels(n));
        ASSERT_NE(e, nullptr) << test::status_text(m);
        std::vector<uint8_t> got;
        ASSERT_TRUE(test::pull(e, &got));
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(m.finish());
      }
      EXPECT_EQ(m.memory().outstanding(), 0);
    }
  }
}

// Comparing pointers shows that no engine is put on top of a lone source. sRGB would need three
// channels, so the clean status also shows that the colour is not checked against the source.
TEST(MergeChannel, OneSourceIsReturnedUnchanged) {
  CountingManager m;
  std::mt19937 rng(1);
  std::vector<std::vector<uint8_t>> bytes;
  ZOT_Vector<ZOT_Engine*> v = sources(&m, {{4, 2, 8, 1, ZOT_DataType::u_integer}}, &bytes, rng);
  EXPECT_EQ(ZOT_MergeChannel(&m).engine(v, ZOT_ColorType::s_rgb()), v[0]);
  EXPECT_EQ(v[0]->header()->color_type(), ZOT_ColorType::gray()) << "the colour is not applied";
  EXPECT_TRUE(m.ok());
  m.finish();
}

TEST(MergeChannel, RefusesSourcesThatDoNotFit) {
  const auto u = ZOT_DataType::u_integer;
  struct Case {
    const char* what;
    // The last case adds up to 80000 channels; a sum kept in 16 bits would wrap to 14464 and look
    // like a valid count.
    std::vector<Source> sources;
    const ZOT_ColorType* colour;
    uint32_t code;
    // The function name recorded in the status, which pins down the stage that refuses: the same
    // kind of input turned away elsewhere fails the case.
    const char* text;
  } cases[] = {
      {"widths 100 and 101",
       {{100, 2, 8, 1, u}, {101, 2, 8, 1, u}},
       ZOT_ColorType::unknown(),
       0x80800000,
       "ZOT_MergeChannelEngine::initiate()"},
      {"heights differ",
       {{4, 2, 8, 1, u}, {4, 3, 8, 1, u}},
       ZOT_ColorType::unknown(),
       0x80800000,
       "ZOT_MergeChannelEngine::initiate()"},
      {"data types differ",
       {{4, 2, 8, 1, u}, {4, 2, 8, 1, ZOT_DataType::s_integer}},
       ZOT_ColorType::unknown(),
       0x80800000,
       "ZOT_MergeChannelEngine::initiate()"},
      {"three planes under gray",
       {{4, 2, 8, 1, u}, {4, 2, 8, 1, u}, {4, 2, 8, 1, u}},
       ZOT_ColorType::gray(),
       0x80800000,
       "ZOT_MergeChannelEngine::initiate()"},
      {"two 2-channel 1-bit sources",
       {{4, 2, 1, 2, u}, {4, 2, 1, 2, u}},
       ZOT_ColorType::cmyk(),
       0x81000000,
       "ZOT_MergeChannel1bitEngine::initiate()"},
      {"4-bit planes",
       {{4, 2, 4, 1, u}, {4, 2, 4, 1, u}},
       ZOT_ColorType::unknown(),
       0x81000000,
       "ZOT_MergeChannel8xNbitsEngine::initiate()"},
      {"8-bit planes of unknown data",
       {{4, 2, 8, 1, ZOT_DataType::unknown}, {4, 2, 8, 1, ZOT_DataType::unknown}},
       ZOT_ColorType::unknown(),
       0x81000000,
       "ZOT_MergeChannel8xNbits::engine()"},
      {"no colour", {{4, 2, 8, 1, u}, {4, 2, 8, 1, u}}, nullptr, 0x80800000, "ZOT_Header::color_type()"},
      {"more than 65535 channels in all",
       {{1, 1, 8, 40000, u}, {1, 1, 8, 40000, u}},
       ZOT_ColorType::unknown(),
       0x80800000,
       "ZOT_MergeChannelEngine::initiate()"},
  };
  std::mt19937 rng(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CountingManager m;
    std::vector<std::vector<uint8_t>> bytes;
    {
      ZOT_Vector<ZOT_Engine*> v = sources(&m, c.sources, &bytes, rng);
      EXPECT_EQ(ZOT_MergeChannel(&m).engine(v, c.colour), nullptr);
      // The expected codes have their top bit set and would be negative as signed 32-bit values,
      // so the comparison is made unsigned.
      EXPECT_EQ(static_cast<uint32_t>(m.status().code().value()), c.code) << test::status_text(m);
      EXPECT_STREQ(m.status().function(), c.text);
      // The result of finish() is not checked, since the status already holds the refusal; the
      // call is still needed before memory is counted.
      m.finish();
    }
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  CountingManager m;
  {
    // An empty list has no source to pass through, so it is refused rather than treated like the
    // single-source case.
    ZOT_Vector<ZOT_Engine*> v(&m);
    EXPECT_EQ(ZOT_MergeChannel(&m).engine(v, ZOT_ColorType::s_rgb()), nullptr);
    EXPECT_STREQ(m.status().function(), "ZOT_MergeChannel::engine()");
    // Clears the first refusal, so that the function name read next belongs to the null source.
    m.reset();
    std::vector<std::vector<uint8_t>> bytes;
    v = sources(&m, {{4, 2, 8, 1, ZOT_DataType::u_integer}, {4, 2, 8, 1, ZOT_DataType::u_integer}}, &bytes,
                rng);
    // The null comes after two valid sources and brings the list to three, the count that sRGB
    // needs, so the number of entries is not what gets refused.
    v.push_back(nullptr);
    EXPECT_EQ(ZOT_MergeChannel(&m).engine(v, ZOT_ColorType::s_rgb()), nullptr);
    EXPECT_STREQ(m.status().function(), "ZOT_MergeChannel8xNbits::engine()");
    m.finish();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

// A plane that delivers fewer lines than its header promises ends the merge early; every line taken in
// that step is given back.
TEST(MergeChannel, ASourceThatRunsDryEndsTheMerge) {
  CountingManager m;
  {
    ZOT_Vector<ZOT_Engine*> v(&m);
    ZOT_Header h(&m);
    describe(h, 4, 5, 8, 1, ZOT_ColorType::gray());
    // The header promises 5 lines of 4 bytes; the first plane has all 20 bytes, the second only 8,
    // which is two lines.
    std::vector<uint8_t> full(20, 1), short_plane(8, 2);
    v.push_back(test::raster_source(&m, h, full));
    v.push_back(test::raster_source(&m, h, short_plane));
    ZOT_Engine* e = ZOT_MergeChannel(&m).engine(v, ZOT_ColorType::unknown());
    ASSERT_NE(e, nullptr);
    std::vector<uint8_t> got;
    // Running dry counts as a normal end, so the pull succeeds. Two lines of 4 pixels with 2
    // channels make the 16 bytes expected below.
    ASSERT_TRUE(test::pull(e, &got));
    EXPECT_EQ(got.size(), 16u) << "two whole lines";
    m.finish();
  }
  EXPECT_EQ(m.memory().outstanding(), 0);
}

TEST(MergeChannel, EveryAllocationFailureIsReportedAndLeaksNothing) {
  // One depth interleaves single bits and the other whole samples, so the sweep covers both ways
  // of merging.
  for (uint16_t bits : {1, 16}) {
    test::sweep_allocation_failures([bits](CountingManager& m) {
      // Seeding inside the lambda gives each repetition the same bytes, so runs differ only in the
      // allocation that fails.
      std::mt19937 rng(4);
      std::vector<std::vector<uint8_t>> bytes;
      ZOT_Vector<ZOT_Engine*> v =
          sources(&m, std::vector<Source>(3, {9, 4, bits, 1, ZOT_DataType::u_integer}), &bytes, rng);
      ZOT_Engine* e = ZOT_MergeChannel(&m).engine(v, ZOT_ColorType::s_rgb());
      std::vector<uint8_t> got;
      // The result of the pull is ignored because a failure shows up in finish(), whose answer is
      // handed back to the sweep.
      if (e != nullptr) test::pull(e, &got);
      bool finished = m.finish();
      if (finished) {
        // Only a run that finished must be complete. Three 1-bit planes of width 9 make 27 bits,
        // or 4 bytes a line and 16 in 4 lines; at 16 bits a line has 54 bytes, 216 in all.
        EXPECT_EQ(got.size(), bits == 1 ? 16u : 216u);
      }
      return finished;
    });
  }
}

}  // namespace
}  // namespace zot
