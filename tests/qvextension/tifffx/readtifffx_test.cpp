// The TIFF-FX reader on the codings only it, or only other tools, write: JBIG pages (T.85 streams from
// jbigkit's pbmtojbg85 wrapped as Compression 9, one stream per strip) against jbgtopbm's decoding, and
// Modified Huffman pages without EOLs (Compression 2, written by Pillow) against libtiff's decoding.
#include <gtest/gtest.h>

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
