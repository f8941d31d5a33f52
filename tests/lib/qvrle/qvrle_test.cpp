// The in-house run-length library: line sizes, bounded copies of boundary arrays, and painting.
#include <gtest/gtest.h>

#include <vector>

#include "lib/qvrle/qvrle.h"
#include "lib/qvrle/qvrleline.h"
#include "lib/qvrle/qvrlelinedecoder.h"

namespace zot {
namespace {

// The expected sizes are one pair of 4-byte ints for every second pixel, rounded up, plus the
// closing pair: width 3 gives (2 + 1) * 8 = 24.
TEST(QVRLE, LineBytesHoldTheMostRunsOfAWidth) {
  const struct {
    uint32_t width;
    uint64_t bytes;
  } cases[] = {{0, 8}, {1, 16}, {2, 16}, {3, 24}, {1728, 6920}, {0xFFFFFFFFu, 0x400000008ull}};
  for (auto c : cases) {
    EXPECT_EQ(qvrle_line_bytes64(c.width), c.bytes) << c.width;
    // The 32-bit variant saturates at 0xFFFFFFFF instead of wrapping, which for the largest width
    // would give 8.
    EXPECT_EQ(qvrle_line_bytes(c.width), c.bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : c.bytes) << c.width;
  }
}

// Boundaries are inclusive start and end pixels, painted from the high bit down: 3-12 and 14-20
// leave only pixel 13 clear in the second byte, 0xFB.
TEST(QVRLE, PaintingBoundaryArrays) {
  const struct {
    std::vector<int> boundaries;
    uint32_t width;
    bool ok;
    std::vector<uint8_t> row;
  } cases[] = {
      {{0, 0, 7, 8, -1, -1}, 16, true, {0x81, 0x80}},
      {{-1, -1}, 9, true, {0x00, 0x00}},
      {{0, 8, -1, -1}, 9, true, {0xFF, 0x80}},
      {{3, 12, 14, 20, -1, -1}, 21, true, {0x1F, 0xFB, 0xF8}},
      {{0, 9, -1, -1}, 9, false, {}},   // ends at the width
      {{5, 4, -1, -1}, 9, false, {}},   // start after end
      {{-3, 2, -1, -1}, 9, false, {}},  // before the first pixel
      {{1, 2}, 9, false, {}},           // no closing pair
  };
  for (const auto& c : cases) {
    QVRLELine line(const_cast<int*>(c.boundaries.data()), static_cast<int>(c.boundaries.size()));
    line.size(static_cast<int>(c.boundaries.size()));
    QVRLELineDecoder painter(line, c.width);
    // The nonzero fill shows that paint also writes the clear pixels and the padding bits.
    std::vector<uint8_t> row((c.width + 7) / 8, 0xEE);
    EXPECT_EQ(painter.paint(row.data()), c.ok);
    if (c.ok) {
      EXPECT_EQ(row, c.row);
    }
  }
  int none[2] = {-1, -1};
  QVRLELine line(none, 2);
  EXPECT_EQ(QVRLELineDecoder(line, 0).status(), -1);
  // 0x80000000 is one more than a 32-bit int holds.
  EXPECT_EQ(QVRLELineDecoder(line, 0x80000000u).status(), -1);
}

TEST(QVRLE, AssignCopiesOnlyWhatTheStorageHolds) {
  int a[6] = {1, 2, 4, 5, -1, -1};
  int b[4] = {};
  int c[6] = {};
  QVRLELine source(a, 6);
  source.size(6);
  QVRLELine small(b, 4), large(c, 6);
  // Six ints exceed the four of b, so the line ends up empty instead of truncated without its
  // closing pair.
  EXPECT_FALSE(small.assign(source));
  EXPECT_EQ(small.size(), 0);
  EXPECT_EQ(small.status(), -1);
  EXPECT_TRUE(large.assign(source));
  EXPECT_EQ(large.size(), 6);
  // The copy lands in the caller's array, which the line uses as its storage.
  EXPECT_EQ(c[3], 5);
}

}  // namespace
}  // namespace zot
