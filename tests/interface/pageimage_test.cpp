// Page images through the export: sizes and the stretch size under the cap, Orientation and rotation
// beside ImageMagick's -auto-orient, print placement, and failures that must not hand out an image.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "session.h"
#include "support/file_bytes.h"
#include "support/imagemagick.h"
#include "support/pnm.h"
#include "support/temp_dir.h"
#include "support/tiffbytes.h"
#include "support/tool.h"

namespace zot::test {
namespace {

const std::string kPillow = std::string(ZOT_CORPUS_DIR) + "/pillow/";

uint32_t bmp_width(const std::vector<uint8_t>& b) {
  return b[18] | b[19] << 8 | b[20] << 16 | uint32_t{b[21]} << 24;
}
uint32_t bmp_height(const std::vector<uint8_t>& b) {
  return b[22] | b[23] << 8 | b[24] << 16 | uint32_t{b[25]} << 24;
}

// A one-page uncompressed file: 8-bit gray (or 1-bit) with a gradient, at the given resolutions.
std::string gray_page(const temp_dir& dir, const std::string& name, uint32_t w, uint32_t h, uint16_t bits,
                      uint32_t xres, uint32_t yres) {
  TiffBytes t;
  t.page(w, h, bits, 1, 1).without(282).without(283).entry(282, 5, {xres, 1}).entry(283, 5, {yres, 1});
  const std::string path = dir.file(name);
  write_file_bytes(path, t.bytes());
  return path;
}

TEST(PageImage, SizesCapsAndStretchSizes) {
  temp_dir dir;
  const std::string fax = gray_page(dir, "fax.tif", 1728, 1078, 1, 204, 98);
  const std::string big = gray_page(dir, "big.tif", 3000, 1500, 8, 300, 300);
  const std::string square = gray_page(dir, "square.tif", 640, 480, 8, 300, 300);
  struct {
    const char* name;
    std::string file;
    uint32_t rotation;
    double scale;
    uint32_t bmp_w, bmp_h, image_w, image_h;
  } cases[] = {
      {"fax at 204 x 98 dpi: height made square", fax, 0, 1.0, 1728, 2244, 1728, 2244},
      {"8-bit page at full size capped at 2500", big, 0, 1.0, 2500, 1250, 3000, 1500},
      {"the same turned: bitmap and stretch size exchanged", big, 90, 1.0, 1250, 2500, 1500, 3000},
      {"raw size, square pixels", square, 0, 1.0, 640, 480, 640, 480},
      {"half size", square, 0, 0.5, 320, 240, 320, 240},
      {"actual size at 96 dpi", square, 0, -1.0, 204, 153, 204, 153},
      {"every rule gives 0: one pixel", square, 0, 0.0001, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    Session s;
    ASSERT_EQ(s.open(c.file), ZOTIF_OK) << c.name;
    PageImage p = s.zoom(1, c.rotation, c.scale);
    ASSERT_EQ(p.result, ZOTIF_OK) << c.name;
    ASSERT_GE(p.bmp.size(), 54u);
    EXPECT_EQ(bmp_width(p.bmp), c.bmp_w) << c.name;
    EXPECT_EQ(bmp_height(p.bmp), c.bmp_h) << c.name;
    EXPECT_EQ(p.image_width, c.image_w) << c.name;
    EXPECT_EQ(p.image_height, c.image_h) << c.name;
  }
  Session s;
  ASSERT_EQ(s.open(big), ZOTIF_OK);
  PageImage thumb = s.fit(1, 0, 128, 128, CIVREQ_THUMBNAIL);
  ASSERT_EQ(thumb.result, ZOTIF_OK);
  EXPECT_EQ(bmp_width(thumb.bmp), 128u);
  EXPECT_EQ(bmp_height(thumb.bmp), 64u);
}

TEST(PageImage, ZeroAndUnusableResolutionsGiveBadResolution) {
  temp_dir dir;
  struct {
    const char* name;
    std::vector<uint64_t> x, y;
    ZOTIFResult result;
  } cases[] = {
      {"zero x resolution", {0, 1}, {300, 1}, ZOTIF_BAD_RESOLUTION},
      {"zero over 72", {300, 1}, {0, 72}, ZOTIF_BAD_RESOLUTION},
      {"no denominator", {72, 0}, {300, 1}, ZOTIF_BAD_RESOLUTION},
      {"stated and usable", {300, 1}, {300, 1}, ZOTIF_OK},
  };
  for (const auto& c : cases) {
    TiffBytes t;
    t.page(16, 16, 8, 1, 1).without(282).without(283).entry(282, 5, c.x).entry(283, 5, c.y);
    const std::string path = dir.file("res.tif");
    write_file_bytes(path, t.bytes());
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK);
    for (double scale : {1.0, -1.0, 2.0})
      EXPECT_EQ(s.zoom(1, 0, scale).result, c.result) << c.name << " " << scale;
    EXPECT_EQ(s.fit(1, 0, 8, 8).result, c.result) << c.name;
  }
  // A page without resolution tags has square pixels of unknown size: shown at its pixel size.
  TiffBytes t;
  t.page(40, 20, 8, 1, 1).without(282).without(283).without(296);
  const std::string path = dir.file("none.tif");
  write_file_bytes(path, t.bytes());
  Session s;
  ASSERT_EQ(s.open(path), ZOTIF_OK);
  PageImage actual = s.zoom(1, 0, -1.0);
  ASSERT_EQ(actual.result, ZOTIF_OK);
  EXPECT_EQ(bmp_width(actual.bmp), 40u);
  EXPECT_EQ(bmp_height(actual.bmp), 20u);
}

// The page as ImageMagick shows it after -auto-orient and a clockwise rotation, as 8-bit gray.
std::optional<gray_image> imagemagick_oriented(const temp_dir& dir, const std::string& file,
                                               uint32_t rotation) {
  const std::string out = dir.file("magick.pgm");
  std::vector<std::string> args = {"convert", file, "-auto-orient"};
  if (rotation != 0) args.insert(args.end(), {"-rotate", std::to_string(rotation)});
  args.insert(args.end(), {"-depth", "8", "pgm:" + out});
  if (run_tool(args) != 0) return std::nullopt;
  return read_pgm(out);
}

TEST(PageImage, OrientationsRenderLikeImageMagickAutoOrient) {
  if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick is not installed";
  temp_dir dir;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string file = kPillow + "g4_orientation_" + std::to_string(orientation) + ".tif";
    for (uint32_t rotation : {0u, 90u, 180u, 270u}) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", rotation " << rotation);
      auto expected = imagemagick_oriented(dir, file, rotation);
      ASSERT_TRUE(expected.has_value());
      Session s;
      ASSERT_EQ(s.open(file), ZOTIF_OK);
      PageImage p = s.zoom(1, rotation, 1.0);
      ASSERT_EQ(p.result, ZOTIF_OK);
      auto rgb = p.rgb();
      ASSERT_TRUE(rgb.has_value());
      ASSERT_EQ(rgb->width, expected->width);
      ASSERT_EQ(rgb->height, expected->height);
      EXPECT_EQ(p.image_width, expected->width);
      EXPECT_EQ(p.image_height, expected->height);
      uint64_t differ = 0;
      for (std::size_t i = 0; i < expected->samples.size(); ++i)
        differ += rgb->bytes[3 * i] != expected->samples[i];
      EXPECT_EQ(differ, 0u);
    }
  }
}

TEST(PageImage, PrintedPageLargerThanThePrintableAreaIsCroppedOnEverySide) {
  temp_dir dir;
  // 2550 x 3300 at 300 dpi on a 300 dpi printer at actual size: 2550 x 3300 device pixels on a page of
  // 2550 x 3300 whose printable area is 2400 x 3100 at (75, 100).
  const std::string page = gray_page(dir, "letter.tif", 2550, 3300, 1, 300, 300);
  Session s;
  ASSERT_EQ(s.open(page), ZOTIF_OK);
  CIVPrintGeometry g{0, 0, 2550, 3300, 2400, 3100, 75, 100, 300, 300, 0};
  PageImage p = s.print(1, 0, g);
  ASSERT_EQ(p.result, ZOTIF_OK);
  EXPECT_EQ(bmp_width(p.bmp), 2400u);
  EXPECT_EQ(bmp_height(p.bmp), 3100u);
  EXPECT_EQ(p.image_x, 0u);
  EXPECT_EQ(p.image_y, 0u);
  EXPECT_EQ(p.image_width, 2400u);
  EXPECT_EQ(p.image_height, 3100u);

  // The same page fitted into the printable area: centred in it, never cropped.
  g.fit_to_paper = 1;
  g.fit_to_print_area = 1;
  PageImage fitted = s.print(1, 0, g);
  ASSERT_EQ(fitted.result, ZOTIF_OK);
  EXPECT_EQ(bmp_height(fitted.bmp), 3100u);
  EXPECT_EQ(bmp_width(fitted.bmp), 2395u);
  EXPECT_EQ(fitted.image_x, 2u);
  EXPECT_EQ(fitted.image_y, 0u);
}

TEST(PageImage, PagesThatCannotBeShownGiveACodeAndNoImage) {
  temp_dir dir;
  struct {
    const char* name;
    void (*damage)(TiffBytes&);
    ZOTIFResult result;
  } cases[] = {
      {"strip beyond the end of the file: the data is missing",
       [](TiffBytes& t) { t.without(273).raw_entry(273, 4, 1, 0xFFFFFF00); }, ZOTIF_DAMAGED_DATA},
      {"strip shorter than its rows: the chain stops on damaged data",
       [](TiffBytes& t) { t.without(279).raw_entry(279, 4, 1, 100); }, ZOTIF_DAMAGED_DATA},
      {"a compression no reader knows: the page is not supported",
       [](TiffBytes& t) { t.without(259).entry(259, 3, {12345}); }, ZOTIF_UNKNOWN_FORMAT},
  };
  for (const auto& c : cases) {
    TiffBytes t;
    t.page(64, 64, 8, 1, 1);
    c.damage(t);
    const std::string path = dir.file("damaged.tif");
    write_file_bytes(path, t.bytes());
    Session s;
    ASSERT_EQ(s.open(path), ZOTIF_OK) << c.name;
    for (uint32_t rotation : {0u, 90u}) {
      PageImage p = s.zoom(1, rotation, 1.0);
      EXPECT_EQ(p.result, c.result) << c.name;
      EXPECT_TRUE(p.bmp.empty()) << c.name;
      EXPECT_EQ(s.request().image_bytes, nullptr) << c.name;
    }
  }
  // A damaged LZW strip is decoded as far as it goes and the rest of the page left blank, with a warning:
  // the page is complete and shown.
  TiffBytes t;
  t.page(64, 64, 8, 1, 1, 5);
  const std::string lzw = dir.file("lzw.tif");
  write_file_bytes(lzw, t.bytes());
  Session s;
  ASSERT_EQ(s.open(lzw), ZOTIF_OK);
  PageImage p = s.zoom(1, 0, 1.0);
  ASSERT_EQ(p.result, ZOTIF_OK);
  EXPECT_EQ(bmp_height(p.bmp), 64u);
}

// Workers of several callers render at once, each with its own context; they share only the interface
// mutex for their record copies and, for JPEG pages, the JPEG library's attach and detach.
TEST(PageImage, CallersOnSeveralThreadsGetTheSameImages) {
  for (const char* name : {"hopper_lzw.tif", "hopper_jpg.tif", "tiff_strip_ycbcr_jpeg_2x2_sampling.tif"}) {
    SCOPED_TRACE(name);
    const std::string file = kPillow + name;
    Session reference;
    ASSERT_EQ(reference.open(file), ZOTIF_OK);
    const std::vector<uint8_t> expected = reference.fit(1, 90, 50, 50).bmp;
    ASSERT_FALSE(expected.empty());
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&, w] {
        Session s;
        if (s.open(file) != ZOTIF_OK) {
          mismatches[w] = -1;
          return;
        }
        for (int i = 0; i < 10; ++i) mismatches[w] += s.fit(1, 90, 50, 50).bmp != expected;
      });
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
  }
}

}  // namespace
}  // namespace zot::test
