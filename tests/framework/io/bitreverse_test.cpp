// The bit-reversal engine on blocks of any encode type.
#include <gtest/gtest.h>

#include <vector>

#include "framework/io/bitreverse.h"
#include "support/countingmanager.h"
#include "support/pipeline.h"

namespace zot {
namespace {

using test::CountingManager;

// Checks bit reversal at three levels: the lookup table, the block function against its
// byte-by-byte counterpart, and the engine that applies it to blocks pulled from a source. Each
// level is compared with a simpler one or with known bytes.
TEST(BitReverse, TableMirrorsEveryBit) {
  for (int i = 0; i < 256; ++i) {
    for (int b = 0; b < 8; ++b) EXPECT_EQ((ZOT_BIT_REVERSE_TABLE[i] >> (7 - b)) & 1, (i >> b) & 1) << i;
  }
}

TEST(BitReverse, WordKernelMatchesTheTable) {
  std::vector<uint8_t> bytes(1000);
  // The i / 3 term keeps the pattern from repeating every 256 bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + i / 3);
  // Offsets 1 and 3 start off a word boundary, and lengths around 8 leave tails. Whole vectors are
  // compared, so bytes outside the range must stay untouched; 3 + 997 ends exactly at the buffer's
  // end.
  for (std::size_t offset : {0, 1, 3}) {
    for (std::size_t n : {0, 1, 7, 8, 9, 64, 997}) {
      std::vector<uint8_t> fast = bytes, scalar = bytes;
      reverse_bits(fast.data() + offset, n);
      reverse_bits_scalar(scalar.data() + offset, n);
      EXPECT_EQ(fast, scalar) << offset << "+" << n;
    }
  }
}

TEST(BitReverse, EngineReversesEveryByteOfCodedAndRawBlocks) {
  std::vector<uint8_t> bytes(5000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 7);
  bytes[0] = 0x01, bytes[1] = 0x80, bytes[2] = 0xF0, bytes[3] = 0x0F;
  for (const ZOT_EncodeType* encode : {ZOT_EncodeType::raw(), ZOT_EncodeType::mmr()}) {
    CountingManager m;
    ZOT_Header h(&m);
    test::describe(h, 1000, 5, 8, 1, ZOT_ColorType::gray());
    h.encode_type(encode);
    ZOT_Engine* e = test::memory_source(&m, h, bytes, encode == ZOT_EncodeType::raw() ? 0 : 777);
    ZOT_BitReverse reverse(&m);
    ZOT_Engine* once = reverse.engine(e);
    ASSERT_NE(once, nullptr);
    std::vector<uint8_t> got;
    // Reversing twice must restore the input. That alone would also hold for an engine that does
    // nothing, so the four-byte case below reverses once.
    ASSERT_TRUE(test::pull(reverse.engine(once), &got));
    EXPECT_EQ(got, bytes) << encode->name();
    m.finish();
    EXPECT_EQ(m.memory().outstanding(), 0);
  }
  CountingManager m;
  ZOT_Header h(&m);
  test::describe(h, 4, 1, 8, 1, ZOT_ColorType::gray());
  ZOT_Engine* e = test::memory_source(&m, h, {0x01, 0x80, 0xF0, 0x0F});
  std::vector<uint8_t> got;
  ASSERT_TRUE(test::pull(ZOT_BitReverse(&m).engine(e), &got));
  EXPECT_EQ(got, (std::vector<uint8_t>{0x80, 0x01, 0x0F, 0xF0}));
  EXPECT_EQ(ZOT_BitReverse(&m).engine(nullptr), nullptr);
  EXPECT_STREQ(m.status().function(), "ZOT_BitReverse::engine()");
}

}  // namespace
}  // namespace zot
