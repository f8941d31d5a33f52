// The word-at-a-time painter of decoded lines against the plain painter of the run-length library.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lib/qvccitt/qvccittdecoder.h"
#include "lib/qvrle/qvrlelinedecoder.h"

namespace zot {
namespace {

// Random change lists are painted by both painters, one taking half-open runs and the other the
// same runs with inclusive ends, and the rows must match byte for byte.
TEST(CCITTPainting, WordPainterAgreesWithThePlainPainter) {
  std::mt19937 random(7);
  // Widths on either side of byte and 64-bit word edges, where partial masks are needed.
  for (uint32_t width : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 127u, 128u, 129u, 1001u, 1728u, 2700u}) {
    for (int trial = 0; trial < 200; ++trial) {
      // Strictly increasing changes in [0, width], an even number of them.
      std::vector<int> changes;
      int p = static_cast<int>(random() % 4);
      // Step caps the gaps of one trial: 1 gives single-pixel runs, 80 allows runs longer than a
      // 64-bit word.
      const int step = 1 + static_cast<int>(random() % 80);
      while (p <= static_cast<int>(width)) {
        changes.push_back(p);
        p += 1 + static_cast<int>(random() % step);
      }
      // An odd list loses its unpaired last change: at width 7, {2, 5, 7} gains 8, then drops both
      // 7 and 8. The list may be empty.
      if (changes.size() % 2 != 0) changes.push_back(static_cast<int>(width) + 1);
      if (!changes.empty() && changes.back() > static_cast<int>(width)) changes.resize(changes.size() - 2);
      std::vector<int> boundaries;
      for (size_t i = 0; i < changes.size(); i += 2) {
        boundaries.push_back(changes[i]);
        // Changes {2, 5} become the boundaries 2, 4.
        boundaries.push_back(changes[i + 1] - 1);
      }
      boundaries.push_back(-1);
      boundaries.push_back(-1);
      const uint32_t row_bytes = (width + 7) / 8;
      // The 0xA5 fill also exposes row bytes left unwritten, since expected starts as zeros.
      std::vector<uint8_t> expected(row_bytes), got(row_bytes + 8, 0xA5);
      QVRLELine line(boundaries.data(), static_cast<int>(boundaries.size()));
      line.size(static_cast<int>(boundaries.size()));
      ASSERT_TRUE(QVRLELineDecoder(line, width).paint(expected.data()));
      qvccitt_paint_changes(got.data(), row_bytes, changes.data(), static_cast<int>(changes.size()));
      for (uint32_t i = row_bytes; i < row_bytes + 8; ++i) ASSERT_EQ(got[i], 0xA5) << "wrote past the row";
      got.resize(row_bytes);
      ASSERT_EQ(got, expected) << "width " << width << " trial " << trial;
    }
  }
}

}  // namespace
}  // namespace zot
