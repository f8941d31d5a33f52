// Pages of a bit depth the library does not read (3 and 12 bits, whose samples no raster holds, and 2
// bits, which the reader turns down): the image of such a page answers 10 wherever the page stands in
// its file, the file's other pages still render, and a save answers 10 (leaving the file as it was) or
// copies the file exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/libtiffdecode.h"
#include "support/linked_tiff.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiff_walker.h"

namespace zot::test {
namespace {

// An uncompressed 16 x 8 gray page of `bits` per sample in one strip, its bytes a pattern of the seed.
LinkedDirectory gray_page(TiffBytes& t, uint16_t bits, uint8_t seed) {
  LinkedDirectory d = gray_image(t, 16, 8, 8, seed);
  if (bits == 8) return d;
  std::vector<uint8_t> strip((16u * bits + 7) / 8 * 8);
  for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i * 37 + seed);
  return d.set(258, 3, {bits}).set(273, 4, {t.data(strip)}).set(279, 4, {strip.size()});
}

std::vector<uint8_t> file_of(const std::vector<uint16_t>& depths) {
  TiffBytes t;
  std::vector<LinkedDirectory> pages;
  uint8_t seed = 1;
  for (const uint16_t bits : depths) pages.push_back(gray_page(t, bits, seed++));
  return linked_file(t, pages);
}

enum class Route { open, image, save };

struct Case {
  std::vector<uint16_t> depths;  // bits per sample of each page
  uint32_t page;                 // 1-based; the image route only
  Route route;
  uint32_t rotation;
  ZOTIFResult expected;
};

std::string name_of(const Case& c) {
  std::string s = "pages of";
  for (const uint16_t bits : c.depths) s += " " + std::to_string(bits);
  s += c.route == Route::open    ? " bits, open"
       : c.route == Route::image ? " bits, image of page "
                                 : " bits, save";
  if (c.route == Route::image) s += std::to_string(c.page);
  return s + " at " + std::to_string(c.rotation);
}

TEST(UnsupportedDepths, AnswerTenWhereverThePageStands) {
  const std::vector<Case> cases = {
      // The page after a readable one.
      {{8, 12}, 2, Route::image, 0, ZOTIF_UNKNOWN_FORMAT},
      {{8, 12}, 2, Route::image, 90, ZOTIF_UNKNOWN_FORMAT},
      {{8, 3}, 2, Route::image, 0, ZOTIF_UNKNOWN_FORMAT},
      {{8, 2}, 2, Route::image, 0, ZOTIF_UNKNOWN_FORMAT},
      {{8, 12}, 1, Route::image, 0, ZOTIF_OK},
      {{8, 12}, 0, Route::save, 0, ZOTIF_UNKNOWN_FORMAT},
      {{8, 12}, 0, Route::save, 90, ZOTIF_UNKNOWN_FORMAT},
      {{8, 3}, 0, Route::save, 90, ZOTIF_UNKNOWN_FORMAT},
      {{8, 2}, 0, Route::save, 0, ZOTIF_OK},
      // The first page: the file opens, and only that page answers 10.
      {{12, 8}, 0, Route::open, 0, ZOTIF_OK},
      {{12, 8}, 1, Route::image, 0, ZOTIF_UNKNOWN_FORMAT},
      {{12, 8}, 2, Route::image, 0, ZOTIF_OK},
      {{3, 8}, 0, Route::open, 0, ZOTIF_OK},
      {{3, 8}, 1, Route::image, 90, ZOTIF_UNKNOWN_FORMAT},
      {{3, 8}, 2, Route::image, 0, ZOTIF_OK},
      {{3, 8}, 0, Route::save, 0, ZOTIF_UNKNOWN_FORMAT},
      {{2, 8}, 1, Route::image, 0, ZOTIF_UNKNOWN_FORMAT},
      {{2, 8}, 2, Route::image, 0, ZOTIF_OK},
  };
  temp_dir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c));
    const std::vector<uint8_t> file = file_of(c.depths);
    if (c.route == Route::save) {
      const SavedFile saved = save_file(file, c.rotation);
      EXPECT_EQ(saved.result, c.expected);
      if (c.expected != ZOTIF_OK) {
        EXPECT_TRUE(saved.source_kept);
        EXPECT_EQ(saved.folder, std::vector<std::string>{"page.tif"});
        continue;
      }
      ASSERT_TRUE(saved.copy);
      CopyAllowances allowed;
      allowed.turned = c.rotation != 0;
      for (const std::string& fault : compare_copy(walk_tiff(file), walk_tiff(*saved.copy), allowed))
        ADD_FAILURE() << fault;
      continue;
    }
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(write_file_bytes(path, file));
    Session s;
    const ZOTIFResult opened = s.open(path);
    if (c.route == Route::open) {
      EXPECT_EQ(opened, c.expected);
      continue;
    }
    ASSERT_EQ(opened, ZOTIF_OK);
    ASSERT_EQ(s.page_count(), c.depths.size());
    const PageImage image = s.zoom(c.page, c.rotation, 1.0);
    EXPECT_EQ(image.result, c.expected);
    if (image.result != ZOTIF_OK || !have_libtiff_tools()) continue;
    // The 8-bit page beside the unreadable one shows libtiff's samples as gray.
    const auto ours = image.rgb();
    const auto libtiff = libtiff_samples(dir.path(), path, c.page - 1);
    ASSERT_TRUE(ours && libtiff);
    ASSERT_EQ(libtiff->bits, 8);
    std::vector<uint8_t> gray;
    for (const uint8_t v : libtiff->bytes) gray.insert(gray.end(), {v, v, v});
    EXPECT_EQ(ours->width, libtiff->width);
    EXPECT_EQ(ours->height, libtiff->height);
    EXPECT_EQ(ours->bytes, gray);
  }
}

}  // namespace
}  // namespace zot::test
