// Page images that stop after their chain is built: a printed page whose printable area misses the
// image, and an image block the caller cannot get. Every page kind answers the same code, hands out no
// image and leaves the file open; pages whose chroma is up-sampled through an engine-output storage
// tear down like every other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "interface/pageimage.h"
#include "session.h"
#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/temp_dir.h"
#include "support/tiffbytes.h"
#include "support/ycbcr_page.h"

namespace zot::test {
namespace {

// The largest difference of any channel between our RGB rows and libtiff's RGB or RGBA rendering; -1
// when the sizes differ.
int largest_difference(const Samples& ours, const Samples& theirs) {
  if (ours.width != theirs.width || ours.height != theirs.height || theirs.samples < 3) return -1;
  int worst = 0;
  for (std::size_t i = 0; i < std::size_t{ours.width} * ours.height; ++i) {
    for (std::size_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(ours.bytes[3 * i + c] - theirs.bytes[theirs.samples * i + c]));
  }
  return worst;
}

struct PageKind {
  const char* name;
  std::vector<uint8_t> (*file)();
  int tolerance;  // against libtiff's rendering
};

std::vector<uint8_t> ycbcr_file(uint16_t h, uint16_t v, uint32_t rows_per_strip) {
  TiffBytes t;
  add_ycbcr_page(t, ycbcr_test_page(36, 24, h, v, rows_per_strip));
  return t.bytes();
}

std::vector<uint8_t> plain_file(uint16_t bits, uint16_t samples, uint16_t photometric) {
  TiffBytes t;
  t.page(36, 24, bits, samples, photometric);
  return t.bytes();
}

const PageKind kKinds[] = {
    // YCbCr is converted to RGB with a rounding of its own: one level from libtiff's at most.
    {"YCbCr 2x2 in one strip", [] { return ycbcr_file(2, 2, 0); }, 1},
    {"YCbCr 2x1 in strips of 8 rows", [] { return ycbcr_file(2, 1, 8); }, 1},
    {"YCbCr 4x1 in strips of 8 rows", [] { return ycbcr_file(4, 1, 8); }, 1},
    {"YCbCr 2x2 in strips of 6 rows", [] { return ycbcr_file(2, 2, 6); }, 1},
    {"YCbCr without subsampling", [] { return ycbcr_file(1, 1, 0); }, 1},
    {"8-bit gray", [] { return plain_file(8, 1, 1); }, 0},
    {"RGB", [] { return plain_file(8, 3, 2); }, 0},
    {"bilevel", [] { return plain_file(1, 1, 0); }, 0},
};

// A 600 x 800 device page at 300 dpi whose 31 x 29 printable area, at (7, 9), lies far from the
// centred image.
constexpr CIVPrintGeometry kMissingArea{0, 0, 600, 800, 31, 29, 7, 9, 300, 300, 0};
// The same page with a printable area that holds the image.
constexpr CIVPrintGeometry kWholeArea{0, 0, 600, 800, 580, 780, 10, 10, 300, 300, 0};

// Image blocks larger than this are refused while the object lives.
class ByteLimit {
 public:
  explicit ByteLimit(std::size_t limit) { page_image_hooks().byte_limit = limit; }
  ~ByteLimit() { page_image_hooks().byte_limit = SIZE_MAX; }
  ByteLimit(const ByteLimit&) = delete;
  ByteLimit& operator=(const ByteLimit&) = delete;
};

struct EarlyReturn {
  const char* name;
  PageImage (*request)(Session&);
  bool no_memory;  // run with every image block refused
  ZOTIFResult result;
};

const EarlyReturn kReturns[] = {
    {"printable area misses the image", [](Session& s) { return s.print(1, 0, kMissingArea); }, false,
     ZOTIF_ERROR},
    {"printable area misses the turned image", [](Session& s) { return s.print(1, 90, kMissingArea); }, false,
     ZOTIF_ERROR},
    {"no memory for a printed page", [](Session& s) { return s.print(1, 0, kWholeArea); }, true,
     ZOTIF_NO_MEMORY},
    {"no memory for a page", [](Session& s) { return s.zoom(1, 0, 1.0); }, true, ZOTIF_NO_MEMORY},
    {"no memory for a thumbnail", [](Session& s) { return s.fit(1, 0, 16, 16, CIVREQ_THUMBNAIL); }, true,
     ZOTIF_NO_MEMORY},
};

TEST(PageImageEarlyReturn, EveryPageKindGivesTheCodeNoImageAndKeepsTheFileOpen) {
  temp_dir dir;
  for (const PageKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(write_file_bytes(path, kind.file()));
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK);
    const PageImage before = s.zoom(1, 0, 1.0);
    ASSERT_EQ(before.result, ZOTIF_OK);
    const auto ours = before.rgb();
    const auto theirs = libtiff_rgb(dir.path(), path, 0);
    ASSERT_TRUE(ours && theirs);
    const int difference = largest_difference(*ours, *theirs);
    EXPECT_GE(difference, 0) << "sizes differ";
    EXPECT_LE(difference, kind.tolerance);
    for (const EarlyReturn& r : kReturns) {
      SCOPED_TRACE(r.name);
      std::optional<ByteLimit> limit;
      if (r.no_memory) limit.emplace(0);
      const PageImage p = r.request(s);
      limit.reset();
      EXPECT_EQ(p.result, r.result);
      EXPECT_TRUE(p.bmp.empty());
      EXPECT_EQ(s.request().image_bytes, nullptr);
    }
    // The file is still open and the page renders as before.
    const PageImage after = s.zoom(1, 0, 1.0);
    ASSERT_EQ(after.result, ZOTIF_OK);
    EXPECT_EQ(after.bmp, before.bmp);
    EXPECT_EQ(s.print(1, 0, kWholeArea).result, ZOTIF_OK);
  }
}

}  // namespace
}  // namespace zot::test
