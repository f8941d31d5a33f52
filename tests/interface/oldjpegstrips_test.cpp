// Old-style JPEG pages (Compression 6) whose separately coded strips do not follow one another in index
// order: a pad byte between two strips (writers put data at even offsets), strip 2 stored before strip
// 1, and the tables form (JPEGQTables, JPEGDCTables, JPEGACTables) with three strips stored in reverse.
// Each strip is the entropy-coded data of its own band of 8 rows (a restart interval of a `cjpeg
// -restart 1` stream without its RST marker: DC prediction from 0, byte-aligned). The image shows every
// row as libtiff's tiff2rgba does, within one level (gray, no chroma: only the inverse DCT's rounding may
// differ); a save copies the page so that the tests' walker finds every field and every strip's bytes
// as in the source, and the copy decodes as the source does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiffdecode.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tiff_walker.h"
#include "support/tool.h"

namespace zot::test {
namespace {

enum class Route { image, save };

struct Case {
  const char* name;
  int height;  // of the 16-column gray picture: 8 rows a strip
  old_jpeg_layout layout;
  Route route;
  uint32_t rotation;
  // The image's answer, for the source and for a saved copy: the library does not decode the tables
  // form, and says so with 9 whatever order its strips are in.
  ZOTIFResult shown = ZOTIF_OK;
};

int max_difference(const Samples& a, const Samples& b) {
  int worst = 0;
  for (size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); ++i)
    worst = std::max(worst, std::abs(int{a.bytes[i]} - int{b.bytes[i]}));
  return worst;
}

// An 8-bit RGB image turned clockwise by a multiple of 90 degrees.
Samples turned(const Samples& in, uint32_t rotation) {
  Samples out = in;
  for (uint32_t turn = 0; turn < rotation / 90; ++turn) {
    const Samples from = out;
    out.width = from.height;
    out.height = from.width;
    for (uint32_t y = 0; y < out.height; ++y) {
      for (uint32_t x = 0; x < out.width; ++x) {
        const size_t source = (size_t{from.height - 1 - x} * from.width + y) * 3;
        std::copy_n(from.bytes.begin() + static_cast<std::ptrdiff_t>(source), 3,
                    out.bytes.begin() + static_cast<std::ptrdiff_t>((size_t{y} * out.width + x) * 3));
      }
    }
  }
  return out;
}

// Page 1 of the file as the library shows it at `rotation`: the answer `shown`, and where that is 0,
// libtiff's rendering `oracle` turned clockwise by `turn`.
void expect_shown_like_libtiff(const std::string& path, uint32_t rotation, ZOTIFResult shown, uint32_t turn,
                               const Samples& oracle) {
  Session s;
  ASSERT_EQ(s.open(path), ZOTIF_OK);
  const PageImage image = s.zoom(1, rotation, 1.0);
  ASSERT_EQ(image.result, shown);
  if (shown != ZOTIF_OK) return;
  const auto ours = image.rgb();
  ASSERT_TRUE(ours);
  const Samples expected = turned(oracle, turn);
  ASSERT_EQ(ours->width, expected.width);
  ASSERT_EQ(ours->height, expected.height);
  EXPECT_LE(max_difference(*ours, expected), 1);
}

TEST(OldJPEGStrips, StripsApartOrOutOfOrderReadAndSaveLikeLibtiff) {
  if (!have_libtiff_tools() || !tool_available("cjpeg")) GTEST_SKIP() << "libtiff or libjpeg tools missing";
  const old_jpeg_layout pad{{}, 1, false}, swapped{{1, 0}, 0, false}, tables{{2, 1, 0}, 0, true};
  const std::vector<Case> cases = {
      {"strips back to back", 16, {}, Route::image, 0},
      {"one pad byte between the strips", 16, pad, Route::image, 0},
      {"one pad byte between the strips", 16, pad, Route::image, 90},
      {"one pad byte between the strips", 16, pad, Route::save, 0},
      {"one pad byte between the strips", 16, pad, Route::save, 90},
      {"strip 2 stored before strip 1", 16, swapped, Route::image, 0},
      {"strip 2 stored before strip 1", 16, swapped, Route::save, 0},
      {"strip 2 stored before strip 1", 16, swapped, Route::save, 90},
      {"tables form, three strips in reverse", 24, tables, Route::image, 0, ZOTIF_DAMAGED_DATA},
      {"tables form, three strips in reverse", 24, tables, Route::save, 0, ZOTIF_DAMAGED_DATA},
      {"tables form, three strips in reverse", 24, tables, Route::save, 90, ZOTIF_DAMAGED_DATA},
  };
  temp_dir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.route == Route::image ? ", image at " : ", save at ")
                                    << c.rotation);
    const auto stream = cjpeg_stream(dir.path(), test_picture(16, c.height, 1, 7), {"-restart", "1"});
    ASSERT_TRUE(stream);
    const byte_vector file = old_style_jpeg_tiff(*stream, c.layout);
    ASSERT_FALSE(file.empty());
    const std::string path = dir.file("source.tif");
    ASSERT_TRUE(write_file_bytes(path, file));
    const auto libtiff = libtiff_rgb(dir.path(), path, 0);
    ASSERT_TRUE(libtiff) << "tiff2rgba could not render the page";
    if (c.route == Route::image) {
      expect_shown_like_libtiff(path, c.rotation, c.shown, c.rotation, *libtiff);
      continue;
    }
    const SavedFile saved = save_file(file, c.rotation);
    EXPECT_EQ(saved.result, ZOTIF_OK);
    if (saved.result != ZOTIF_OK || !saved.copy) continue;
    CopyAllowances allowed;
    allowed.turned = c.rotation != 0;
    for (const std::string& fault : compare_copy(walk_tiff(file), walk_tiff(*saved.copy), allowed))
      ADD_FAILURE() << fault;
    const std::string copy = dir.file("copy.tif");
    ASSERT_TRUE(write_file_bytes(copy, *saved.copy));
    // A copy of the same Orientation decodes in libtiff as the source does; every copy shows in the
    // library as the source turned by the rotation it was saved with.
    if (c.rotation == 0) {
      const auto copy_rgb = libtiff_rgb(dir.path(), copy, 0);
      ASSERT_TRUE(copy_rgb) << "tiff2rgba could not render the copy";
      EXPECT_EQ(copy_rgb->bytes, libtiff->bytes);
    }
    expect_shown_like_libtiff(copy, 0, c.shown, c.rotation, *libtiff);
  }
}

}  // namespace
}  // namespace zot::test
