// Fax pages decoded by the CCITT engines against libtiff's decoding of the same files: G3 1-D with and
// without byte-aligned EOLs, G3 2-D, G4 and Compression 2, one strip and several, fill order 1 and 2,
// drawn pages and the corpus's fax files; rows and run-length lines painted to rows.
#include <gtest/gtest.h>

#include "faxpages.h"

namespace zot {
namespace {

using test::Decoded;
using test::FaxPage;
using test::Output;

TEST(CCITTPages, DecodeLikeLibtiffAsRowsAndAsRuns) {
  ASSERT_FALSE(test::fax_pages().empty());
  for (const FaxPage& page : test::fax_pages()) {
    SCOPED_TRACE(page.name);
    const std::vector<uint8_t> oracle = page.oracle();
    const uint32_t row_bytes = (page.width + 7) / 8;
    ASSERT_EQ(oracle.size(), size_t{row_bytes} * page.height);
    for (Output output : {Output::kRows, Output::kRuns}) {
      SCOPED_TRACE(output == Output::kRows ? "rows" : "runs");
      Decoded d = test::decode_combined(page, output);
      EXPECT_EQ(d.status, 0);
      EXPECT_TRUE(d.well_formed);
      EXPECT_EQ(test::first_difference(d.rows, oracle, row_bytes), "");
      // The same strips each through a decoder of its own, as coded strip engines deliver them.
      if (page.offsets.size() > 1) {
        Decoded s = test::decode_per_strip(page, output);
        EXPECT_EQ(s.status, 0);
        EXPECT_TRUE(s.well_formed);
        EXPECT_EQ(test::first_difference(s.rows, oracle, row_bytes), "") << "strip by strip";
      }
    }
  }
}

}  // namespace
}  // namespace zot
