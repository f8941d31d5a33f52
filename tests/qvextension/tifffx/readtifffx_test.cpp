// The TIFF-FX reader on the codings only it, or only other tools, write: JBIG pages (T.85 streams from
// jbigkit's pbmtojbg85 wrapped as Compression 9, one stream per strip) against jbgtopbm's decoding, and
// Modified Huffman pages without EOLs (Compression 2, written by Pillow) against libtiff's decoding.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/bilevel_pattern.h"
#include "support/file_bytes.h"
#include "support/files.h"
#include "support/jbigkit.h"
#include "support/libtiffdecode.h"
#include "support/pnm.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiffpage.h"
#include "support/tool.h"

namespace zot {
namespace {

std::optional<test::bilevel_image> jbgtopbm(const test::temp_dir& dir, const std::vector<uint8_t>& stream) {
  const std::string jbg = dir.file("check.jbg"), pbm = dir.file("check.pbm");
  if (!test::write_file_bytes(jbg, stream) || test::run_tool({"jbgtopbm", jbg, pbm}) != 0)
    return std::nullopt;
  return test::read_pbm(pbm);
}

TEST(ReadTIFFFX, JBIGPagesEqualJbigkitsDecodingStripByStrip) {
  if (!test::tool_available("pbmtojbg85") || !test::tool_available("jbgtopbm"))
    GTEST_SKIP() << "jbigkit missing";
  struct Case {
    const char* name;
    uint32_t width, height, rows_per_strip;
    std::vector<std::string> options;
    bool big_endian;
  };
  const std::vector<Case> cases = {
      {"one strip, default options", 413, 300, 300, {}, false},
      {"three strips, stripes of 32 lines", 640, 250, 100, {"-s", "32"}, true},
      {"two-line template, no typical prediction", 333, 120, 60, {"-p", "64"}, false},
      {"height announced larger, then NEWLEN", 300, 90, 90, {"-Y", "200", "50"}, false},
      // Strips read one at a time, each stream's height set by its NEWLEN.
      {"three strips, each announcing a larger height, then NEWLEN", 300, 90, 30, {"-Y", "200", "20"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::temp_dir dir;
    const test::bilevel_image page = test::text_like_page(c.width, c.height, 5);
    std::vector<std::vector<uint8_t>> strips;
    test::bilevel_image expected(c.width, c.height);
    for (uint32_t top = 0; top < c.height; top += c.rows_per_strip) {
      const uint32_t rows = std::min(c.rows_per_strip, c.height - top);
      test::bilevel_image part(c.width, rows);
      std::copy(page.row(top), page.row(top) + part.bits.size(), part.bits.begin());
      auto stream = test::encode_pbm(dir.path(), "pbmtojbg85", c.options, part);
      ASSERT_TRUE(stream.has_value());
      const auto decoded = jbgtopbm(dir, *stream);
      ASSERT_TRUE(decoded.has_value());
      std::copy(decoded->bits.begin(), decoded->bits.end(), expected.row(top));
      strips.push_back(*stream);
    }
    test::tiff_page_spec spec{.width = c.width,
                              .height = c.height,
                              .bits = 1,
                              .photometric = 0,
                              .compression = 9,
                              .rows_per_strip = c.rows_per_strip,
                              .big_endian = c.big_endian};
    const std::string path = dir.file("jbig.tif");
    ASSERT_TRUE(test::write_file_bytes(path, test::write_tiff_page(spec, strips)));
    const test::PageRead r = test::read_tiff_page(path, 0, true);
    ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
    EXPECT_EQ(r.colour, "gray_reverse");
    EXPECT_TRUE(r.raw == expected.bits) << "pixels differ from jbgtopbm's";
    EXPECT_FALSE(r.bmp.empty());
  }
}

// A JBIG page of one-row strips, each strip a stream of its own, read at two heights, the second with four
// times the strips: the lines equal jbigkit's decoding of each strip's stream, and the most memory the read
// holds at once grows by no more than the tables of the strips' offsets and counts (128 bytes a strip),
// where a decoder built for every strip before the first line is pulled holds tens of kilobytes a strip.
TEST(ReadTIFFFX, JBIGPagesOfManyStripsEqualJbigkitInMemoryThatDoesNotGrowWithTheirStrips) {
  if (!test::tool_available("pbmtojbg85") || !test::tool_available("jbgtopbm"))
    GTEST_SKIP() << "jbigkit missing";
  test::temp_dir dir;
  // A row's stream and jbigkit's decoding of it, made once for each distinct row.
  std::map<std::vector<uint8_t>, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> rows;
  const uint32_t width = 64, heights[2] = {256, 1024};
  uint64_t peak[2] = {0, 0};
  // The page repeats a band of text-like rows, so that jbigkit runs once for each of the band's rows.
  const uint32_t band_rows = 40;
  const test::bilevel_image band = test::text_like_page(width, band_rows, 5);
  for (int k = 0; k < 2; ++k) {
    test::bilevel_image expected(width, heights[k]);
    std::vector<std::vector<uint8_t>> strips;
    for (uint32_t y = 0; y < heights[k]; ++y) {
      test::bilevel_image row(width, 1);
      std::copy(band.row(y % band_rows), band.row(y % band_rows) + row.bits.size(), row.bits.begin());
      auto known = rows.find(row.bits);
      if (known == rows.end()) {
        const auto stream = test::encode_pbm(dir.path(), "pbmtojbg85", {}, row);
        ASSERT_TRUE(stream.has_value());
        const auto decoded = jbgtopbm(dir, *stream);
        ASSERT_TRUE(decoded.has_value());
        known = rows.emplace(row.bits, std::make_pair(*stream, decoded->bits)).first;
      }
      strips.push_back(known->second.first);
      std::copy(known->second.second.begin(), known->second.second.end(), expected.row(y));
    }
    const test::tiff_page_spec spec{.width = width,
                                    .height = heights[k],
                                    .bits = 1,
                                    .photometric = 0,
                                    .compression = 9,
                                    .rows_per_strip = 1};
    const std::string path = dir.file("many-strips.tif");
    ASSERT_TRUE(test::write_file_bytes(path, test::write_tiff_page(spec, strips)));
    const test::PageRead r = test::read_tiff_page(path, 0, false);
    ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
    EXPECT_TRUE(r.raw == expected.bits) << "pixels differ from jbgtopbm's at height " << heights[k];
    peak[k] = r.peak_bytes;
  }
  EXPECT_LE(peak[1], peak[0] + 128 * (heights[1] - heights[0]))
      << "peak bytes " << peak[0] << " for " << heights[0] << " strips, " << peak[1] << " for " << heights[1];
}

TEST(ReadTIFFFX, ModifiedHuffmanPagesWithoutEOLsEqualLibtiff) {
  if (!test::tool_available("tiffcp")) GTEST_SKIP() << "libtiff tools missing";
  test::temp_dir dir;
  const test::bilevel_image page = test::text_like_page(517, 211, 9);
  const std::string pbm = dir.file("page.pbm"), tif = dir.file("mh.tif");
  ASSERT_TRUE(test::write_pbm(pbm, page));
  std::string command = test::python();
  command.append(" -c \"from PIL import Image; Image.open('").append(pbm).append("').save('").append(tif);
  command.append("', compression='tiff_ccitt')\"");
  ASSERT_EQ(test::run(command), 0);
  const auto bytes = test::read_file_bytes(tif);
  ASSERT_TRUE(bytes.has_value());
  const auto layout = test::read_strip_layout(*bytes);
  ASSERT_TRUE(layout.has_value());
  ASSERT_EQ(layout->page.compression, 2) << "Pillow did not write Compression 2";
  const auto oracle = test::libtiff_samples(dir.path(), tif, 0);
  ASSERT_TRUE(oracle.has_value());
  const test::PageRead r = test::read_tiff_page(tif, 0, true);
  ASSERT_TRUE(r.pulled) << std::hex << r.status << " " << r.where;
  EXPECT_TRUE(r.raw == oracle->bytes);
  EXPECT_FALSE(r.bmp.empty());
}

}  // namespace
}  // namespace zot
