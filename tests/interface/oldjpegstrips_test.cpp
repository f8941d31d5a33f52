// Old-style JPEG pages (Compression 6) whose separately coded strips do not follow one another in index
// order: a pad byte between two strips (writers put data at even offsets), strip 2 stored before strip
// 1, and the tables form (JPEGQTables, JPEGDCTables, JPEGACTables) with three strips stored in reverse.
// Each strip is the entropy-coded data of its own band of 8 rows (a restart interval of a `cjpeg
// -restart 1` stream without its RST marker: DC prediction from 0, byte-aligned). The image shows every
// row as libtiff's tiff2rgba does, within one level (gray, no chroma: only the inverse DCT's rounding may
// differ); a save copies the page so that the tests' walker finds every field and every strip's bytes
// as in the source, and the copy decodes as the source does.
//
// Strips whose length the file does not give (StripByteCounts 0, or none at all) run as far as their data
// reaches, when read and when saved, for every layout: one strip, two strips in order or reversed, a strip
// stored before the interchange stream, a strip two pages share, gray and YCbCr 2 x 2; the tables form,
// which the library does not decode, is saved with all its strips' bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "session.h"
#include "shownroutes.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiffdecode.h"
#include "support/rgbrenderings.h"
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

// ---- strips of unknown length

enum class Pages { one, shared_strip };

struct LengthCase {
  const char* name;
  uint16_t components;  // 1: gray; 3: YCbCr 2 x 2
  int bands;            // restart intervals of the stream, each a strip; 1: a stream without them
  old_jpeg_layout layout;
  Pages pages = Pages::one;
  // The image's answer: the library does not decode the tables form.
  ZOTIFResult shown = ZOTIF_OK;
  // Whether libtiff renders the source right. Given strips of count 0 in index order, it shows the first
  // band again in the second's place (warning of extraneous bytes before the end marker), while it
  // renders the save's copy of the same page right.
  bool libtiff_right = true;
};

// The page strips of a walked file, page after page: offset, length and the bytes within the file.
std::vector<std::vector<WalkedBlock>> page_strips(const TiffWalk& walk) {
  std::vector<std::vector<WalkedBlock>> pages;
  for (const std::size_t d : walk.pages) {
    pages.emplace_back();
    for (const WalkedBlock& b : walk.directories[d].blocks)
      if (b.tag == 273) pages.back().push_back(b);
  }
  return pages;
}

// The library's image against djpeg's decoding of the page's stream (-nosmooth, chroma replicated as the
// library does): gray within one level, YCbCr within three (one level of the inverse DCT in each of Y, Cb
// and Cr, carried through the colour conversion).
void expect_like_djpeg(const Samples& ours, const Samples& djpeg, uint16_t components) {
  ASSERT_EQ(ours.width, djpeg.width);
  ASSERT_EQ(ours.height, djpeg.height);
  EXPECT_LE(max_difference(ours, djpeg), components == 1 ? 1 : 3) << "against djpeg";
}

// An image against libtiff's rendering of the same page: gray within one level; YCbCr, whose chroma
// libtiff interpolates, at least 30 dB away.
void expect_like_libtiff(const Samples& image, const Samples& libtiff, uint16_t components,
                         const char* what) {
  ASSERT_EQ(image.width, libtiff.width) << what;
  ASSERT_EQ(image.height, libtiff.height) << what;
  if (components == 1) {
    EXPECT_LE(max_difference(image, libtiff), 1) << what;
  } else {
    EXPECT_GE(psnr(image, libtiff), 30.0) << what;
  }
}

// Every page of `path` as the library shows it: the answer `shown` as a thumbnail, fitted and at 100 %,
// and where that is 0, the image at 100 % of the picture djpeg decodes, and of libtiff's rendering where
// that is given.
std::string expect_pages_shown(const std::string& path, const LengthCase& c, const Samples& djpeg,
                               const std::vector<std::optional<Samples>>& libtiff) {
  std::string answers;
  Session s;
  EXPECT_EQ(s.open(path), ZOTIF_OK);
  for (uint32_t page = 0; page < libtiff.size(); ++page) {
    SCOPED_TRACE(testing::Message() << "page " << page + 1);
    const PageImage image = s.zoom(page + 1, 0, 1.0);
    answers += (page > 0 ? ", " : "") + std::to_string(image.result);
    EXPECT_EQ(image.result, c.shown);
    // The other routes give the same answer: a thumbnail and a page fitted into a box.
    EXPECT_EQ(s.fit(page + 1, 0, 8, 8, CIVREQ_THUMBNAIL).result, c.shown) << "thumbnail";
    EXPECT_EQ(s.fit(page + 1, 0, 10, 10).result, c.shown) << "fit";
    if (image.result != ZOTIF_OK || c.shown != ZOTIF_OK) continue;
    const auto ours = image.rgb();
    if (!ours) {
      ADD_FAILURE() << "no BMP";
      continue;
    }
    expect_like_djpeg(*ours, djpeg, c.components);
    if (libtiff[page]) expect_like_libtiff(*ours, *libtiff[page], c.components, "against tiff2rgba");
  }
  return answers;
}

// Each strip of the copy written with a length that holds at least its own data (`own`, the same layout
// with every length given), the bytes the source holds there.
void expect_strips_carried(const byte_vector& source, const std::vector<std::vector<WalkedBlock>>& own,
                           const std::vector<std::vector<WalkedBlock>>& copied) {
  ASSERT_EQ(copied.size(), own.size());
  for (std::size_t page = 0; page < own.size(); ++page) {
    ASSERT_EQ(copied[page].size(), own[page].size());
    for (std::size_t k = 0; k < own[page].size(); ++k) {
      SCOPED_TRACE(testing::Message() << "page " << page + 1 << ", strip " << k);
      const WalkedBlock& from = own[page][k];
      const WalkedBlock& to = copied[page][k];
      EXPECT_GE(to.length, from.length);
      ASSERT_EQ(to.bytes.size(), to.length);
      ASSERT_LE(from.offset + to.length, source.size());
      EXPECT_TRUE(std::equal(to.bytes.begin(), to.bytes.end(),
                             source.begin() + static_cast<std::ptrdiff_t>(from.offset)));
    }
  }
}

TEST(OldJPEGStrips, StripsOfUnknownLengthReadAndSaveWhole) {
  if (!have_libtiff_tools() || !tool_available("cjpeg") || !tool_available("djpeg"))
    GTEST_SKIP() << "libtiff or libjpeg tools missing";
  const auto zero = old_jpeg_counts::zero;
  const old_jpeg_layout in_order_zero{{}, 0, false, 0, zero}, reversed_zero{{1, 0}, 0, false, 0, zero};
  const old_jpeg_layout before{{1, 0, 2}, 0, false, 1};
  const old_jpeg_layout tables_zero{{}, 0, true, 0, zero}, tables_reversed{{2, 1, 0}, 0, true, 0, zero};
  const old_jpeg_layout tables_absent{{}, 0, true, 0, old_jpeg_counts::absent};
  const Pages shared = Pages::shared_strip;
  const ZOTIFResult not_decoded = ZOTIF_DAMAGED_DATA;
  const std::vector<LengthCase> cases = {
      {"gray, one strip of count 0", 1, 1, in_order_zero},
      {"gray, two strips of count 0", 1, 2, in_order_zero, Pages::one, ZOTIF_OK, false},
      {"gray, two strips of count 0 reversed", 1, 2, reversed_zero},
      {"gray, strip 1 stored before the stream", 1, 3, before},
      {"gray, page 2 naming page 1's last strip", 1, 2, {}, shared},
      {"YCbCr 2x2, one strip of count 0", 3, 1, in_order_zero},
      {"YCbCr 2x2, two strips of count 0", 3, 2, in_order_zero, Pages::one, ZOTIF_OK, false},
      {"YCbCr 2x2, two strips of count 0 reversed", 3, 2, reversed_zero},
      {"YCbCr 2x2, strip 1 stored before the stream", 3, 3, before},
      {"YCbCr 2x2, page 2 naming page 1's last strip", 3, 2, {}, shared},
      {"tables form, three strips of count 0", 1, 3, tables_zero, Pages::one, not_decoded, false},
      {"tables form, three strips of count 0 reversed", 1, 3, tables_reversed, Pages::one, not_decoded},
      {"tables form, no StripByteCounts", 1, 3, tables_absent, Pages::one, not_decoded},
  };
  temp_dir dir;
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One band of MCUs a strip; a page of one strip is two bands high, as the other pages are.
    const int band = c.components == 3 ? 16 : 8;
    std::vector<std::string> options;
    if (c.bands > 1) options = {"-restart", "1"};
    if (c.components == 3) options.insert(options.end(), {"-sample", "2x2"});
    const jpeg_samples picture = test_picture(16, band * std::max(c.bands, 2), c.components, 11);
    const auto stream = cjpeg_stream(dir.path(), picture, options);
    ASSERT_TRUE(stream);
    const auto djpeg = djpeg_rgb(dir.path(), {*stream});
    ASSERT_TRUE(djpeg);
    const Samples truth = gray_as_rgb(*djpeg);
    old_jpeg_layout stated = c.layout;
    stated.counts = old_jpeg_counts::stated;
    const bool two = c.pages == Pages::shared_strip;
    const byte_vector file =
        two ? old_style_jpeg_shared_strip(*stream) : old_style_jpeg_tiff(*stream, c.layout);
    ASSERT_FALSE(file.empty());
    const TiffWalk walked = walk_tiff(file);
    // The same layout with every strip's length given (the data lies at the same places): where each
    // strip's own data ends.
    const auto own = page_strips(walk_tiff(two ? file : old_style_jpeg_tiff(*stream, stated)));
    const std::string path = dir.file("source.tif");
    ASSERT_TRUE(write_file_bytes(path, file));

    std::vector<std::optional<Samples>> libtiff;
    std::string libtiff_says;
    for (uint32_t page = 0; page < walked.pages.size(); ++page) {
      libtiff.push_back(libtiff_rgb(dir.path(), path, page));
      libtiff_says += std::string(page > 0 ? ", " : "") + (libtiff.back() ? "renders" : "fails");
      if (!c.libtiff_right) libtiff.back().reset();
    }
    const std::string shown = expect_pages_shown(path, c, truth, libtiff);
    const SavedFile saved = save_file(file, 0);
    std::printf("%-48s image %s; save %d; libtiff %s\n", c.name, shown.c_str(), saved.result,
                libtiff_says.c_str());
    EXPECT_EQ(saved.result, ZOTIF_OK);
    if (saved.result != ZOTIF_OK || !saved.copy) continue;
    // Every field as in the source, every strip's data carried.
    CopyAllowances allowed;
    allowed.lengths_found = true;
    const TiffWalk copied = walk_tiff(*saved.copy);
    for (const std::string& fault : compare_copy(walked, copied, allowed)) ADD_FAILURE() << fault;
    expect_strips_carried(file, own, page_strips(copied));
    // libtiff renders the copy right (as the source, where it renders that right); the library shows the
    // copy as it shows the source.
    const std::string copy = dir.file("copy.tif");
    ASSERT_TRUE(write_file_bytes(copy, *saved.copy));
    for (uint32_t page = 0; page < walked.pages.size(); ++page) {
      const auto copy_rgb = libtiff_rgb(dir.path(), copy, page);
      ASSERT_TRUE(copy_rgb) << "tiff2rgba could not render the copy's page " << page + 1;
      expect_like_libtiff(*copy_rgb, truth, c.components, "the copy in tiff2rgba against djpeg");
      if (libtiff[page]) {
        EXPECT_EQ(copy_rgb->bytes, libtiff[page]->bytes) << "page " << page + 1;
      }
    }
    expect_pages_shown(copy, c, truth, libtiff);
  }
}

// ---- strips that carry on the scan of the first

struct ScanCase {
  const char* name;
  uint16_t components;
  const char* sampling;  // for three components
  int strips;
  size_t stream_gap;
};

// One page of a ScanCase on every route and saved (see the test below).
void check_scan_case(const ScanCase& c, const temp_dir& dir) {
  const int band = c.sampling != nullptr && std::string(c.sampling) == "2x2" ? 16 : 8;
  std::vector<std::string> options{"-restart", "1"};
  if (c.sampling != nullptr) options.insert(options.end(), {"-sample", c.sampling});
  const auto stream = cjpeg_stream(dir.path(), test_picture(24, band * c.strips, c.components, 5), options);
  ASSERT_TRUE(stream);
  const auto djpeg = djpeg_rgb(dir.path(), {*stream});
  ASSERT_TRUE(djpeg);
  old_jpeg_layout layout;
  layout.scan_in_first_strip = true;
  layout.stream_gap = c.stream_gap;
  const byte_vector file = old_style_jpeg_tiff(*stream, layout);
  const byte_vector whole = old_style_jpeg_tiff(*stream, old_jpeg_form::whole_stream);
  ASSERT_FALSE(file.empty());
  const std::string path = dir.file("source.tif"), whole_path = dir.file("whole.tif");
  ASSERT_TRUE(write_file_bytes(path, file) && write_file_bytes(whole_path, whole));

  const std::vector<PageImage> shown = shown_on_every_route(path);
  const std::vector<PageImage> expected = shown_on_every_route(whole_path);
  ASSERT_EQ(shown.size(), kShownRoutes.size()) << "the file did not open";
  // The same coefficients, through the inverse DCT of separately coded strips or of one stream: the page
  // and the page of the whole stream show djpeg's image at their own size, and the same on the scaled
  // routes.
  const Samples truth = gray_as_rgb(*djpeg);
  const int level = c.components == 1 ? 1 : 3;
  for (const RouteCheck& check : checked_routes(expected, truth, expected, level))
    EXPECT_TRUE(check.right()) << "the whole stream: " << describe({check});
  const std::vector<RouteCheck> checks = checked_routes(shown, truth, expected, level);
  std::printf("%-46s routes %s\n", c.name, describe(checks).c_str());
  for (const RouteCheck& check : checks) EXPECT_TRUE(check.right()) << describe({check});
  const auto ours = shown[0].rgb();
  ASSERT_TRUE(ours);
  const auto libtiff = libtiff_rgb(dir.path(), path, 0);
  ASSERT_TRUE(libtiff) << "tiff2rgba could not render the page";
  expect_like_libtiff(*ours, *libtiff, c.components, "against tiff2rgba");

  for (const uint32_t rotation : {0u, 90u}) {
    SCOPED_TRACE(testing::Message() << "saved at " << rotation);
    const SavedFile saved = save_file(file, rotation);
    ASSERT_EQ(saved.result, ZOTIF_OK);
    ASSERT_TRUE(saved.copy);
    CopyAllowances allowed;
    allowed.turned = rotation != 0;
    for (const std::string& fault : compare_copy(walk_tiff(file), walk_tiff(*saved.copy), allowed))
      ADD_FAILURE() << fault;
    const std::string copy = dir.file("copy.tif");
    ASSERT_TRUE(write_file_bytes(copy, *saved.copy));
    Session s;
    ASSERT_EQ(s.open(copy), ZOTIF_OK);
    const PageImage again = s.zoom(1, 0, 1.0);
    ASSERT_EQ(again.result, ZOTIF_OK);
    EXPECT_TRUE(again.bmp == (rotation == 0 ? shown[0] : shown[3]).bmp) << "the copy shows otherwise";
    s.close();
    if (rotation == 0) {
      const auto copy_rgb = libtiff_rgb(dir.path(), copy, 0);
      ASSERT_TRUE(copy_rgb) << "tiff2rgba could not render the copy";
      EXPECT_EQ(copy_rgb->bytes, libtiff->bytes);
    }
  }
}

// Old-style JPEG pages written as some writers do: the interchange stream holds the markers up to the
// tables and ends before the SOS segment, which opens strip 0; every strip is its band coded on its own
// (DC prediction from 0, byte-aligned), the strips after the first only their entropy-coded data, and the
// last one ends with EOI. Bytes may lie between the stream and strip 0. Such a page is one scan over its
// strips: on every route it shows what the same stream shows as one whole interchange stream, and djpeg
// within one level (gray) or three (YCbCr), and libtiff's rendering; a save keeps every field and strip,
// and the copy shows the same.
TEST(OldJPEGStrips, StripsThatCarryOnTheScanOfTheFirstReadAsOneStream) {
  if (!have_libtiff_tools() || !tool_available("cjpeg") || !tool_available("djpeg"))
    GTEST_SKIP() << "libtiff or libjpeg tools missing";
  const ScanCase cases[] = {
      {"gray, 2 strips", 1, nullptr, 2, 0},
      {"gray, 2 strips, a byte after the stream", 1, nullptr, 2, 1},
      {"gray, 5 strips, bytes after the stream", 1, nullptr, 5, 7},
      {"YCbCr 2x1, 2 strips", 3, "2x1", 2, 0},
      {"YCbCr 2x1, 5 strips, bytes after the stream", 3, "2x1", 5, 5},
      {"YCbCr 2x2, 2 strips", 3, "2x2", 2, 0},
      {"YCbCr 2x2, 5 strips", 3, "2x2", 5, 0},
      {"YCbCr 2x2, 5 strips, bytes after the stream", 3, "2x2", 5, 3},
  };
  temp_dir dir;
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    check_scan_case(c, dir);
  }
}

// A strip of count 0 that starts past the end of the file holds nothing the page could be read from, and
// no length the save could carry: the page answers 9 on every route, and so does the save, which leaves
// the file as it was and writes nothing.
TEST(OldJPEGStrips, AStripOfUnknownLengthPastTheEndIsRefused) {
  if (!tool_available("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  temp_dir dir;
  const auto stream = cjpeg_stream(dir.path(), test_picture(16, 16, 1, 11), {"-restart", "1"});
  ASSERT_TRUE(stream);
  byte_vector file = old_style_jpeg_tiff(*stream, old_jpeg_layout{{}, 0, false, 0, old_jpeg_counts::zero});
  ASSERT_TRUE(set_field_value(file, 273, 1, static_cast<uint32_t>(file.size() + 100)));
  const std::string path = dir.file("source.tif");
  ASSERT_TRUE(write_file_bytes(path, file));
  {
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK);
    EXPECT_EQ(s.zoom(1, 0, 1.0).result, ZOTIF_DAMAGED_DATA);
    EXPECT_EQ(s.fit(1, 0, 8, 8, CIVREQ_THUMBNAIL).result, ZOTIF_DAMAGED_DATA);
  }
  for (const uint32_t rotation : {0u, 90u}) {
    const SavedFile saved = save_file(file, rotation);
    EXPECT_EQ(saved.result, ZOTIF_DAMAGED_DATA) << rotation;
    EXPECT_TRUE(saved.source_kept) << rotation;
    EXPECT_EQ(saved.folder, std::vector<std::string>{"page.tif"}) << rotation;
  }
}

}  // namespace
}  // namespace zot::test
