// JPEG pages through the image export: new-style pages made by tiffcp (YCbCr 2x2, RGB, gray), old-style
// pages as one interchange stream and as separately coded strips, and the corpus's JPEG pages, rendered
// at 100 % and compared with libtiff's tiff2rgba and with Pillow (which renders through libtiff too).
// Pages without chroma (RGB, gray) come within one level of both. YCbCr pages: the library replicates
// chroma, as `djpeg -nosmooth` does, while libtiff interpolates it, which on hard colour edges moves
// pixels by up to a hundred levels; so every sample is within 3 levels of djpeg's (one level of the
// inverse DCT in each of Y, Cb and Cr, carried through the colour conversion) and the image at least
// 30 dB from libtiff's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"
#include "support/file_bytes.h"
#include "support/jpeg_fixtures.h"
#include "support/libtiffdecode.h"
#include "support/rgbrenderings.h"
#include "support/temp_dir.h"
#include "support/tiff_strips.h"
#include "support/tool.h"

namespace zot::test {
namespace {

struct JPEGPage {
  std::string name;
  std::string path;
  // For YCbCr pages: the page's JPEG streams top to bottom and the tables they borrow.
  std::vector<byte_vector> streams;
  byte_vector tables;
};

// A new-style page's strips and JPEGTables.
JPEGPage strips_of(const std::string& name, const std::string& path) {
  JPEGPage page{name, path, {}, {}};
  const auto file = read_file_bytes(path);
  const auto layout = file ? read_strip_layout(*file) : std::nullopt;
  if (!layout) return page;
  for (size_t i = 0; i < layout->offsets.size(); ++i) page.streams.push_back(strip_bytes(*file, *layout, i));
  page.tables = field_bytes(*file, 347).value_or(byte_vector{});
  return page;
}

TEST(JPEGPages, RenderLikeDjpegTiff2rgbaAndPillow) {
  if (!have_libtiff_tools() || !tool_available("djpeg")) GTEST_SKIP() << "libtiff or libjpeg tools missing";
  temp_dir dir;
  std::vector<JPEGPage> pages;
  const auto tiffcp_page = [&](const std::string& name, int components, const std::string& compression) {
    const auto page = tiffcp_jpeg_page(dir.path(), test_picture(301, 203, components, 17), 16, compression);
    ASSERT_TRUE(page) << name;
    const std::string path = dir.file(name + ".tif");
    ASSERT_TRUE(write_file_bytes(path, page->file));
    pages.push_back({name, path, {}, {}});
    if (compression == "jpeg" && components == 3)
      pages.back() = JPEGPage{name, path, page->strips, page->tables};
  };
  tiffcp_page("tiffcp YCbCr 2x2", 3, "jpeg");
  tiffcp_page("tiffcp RGB", 3, "jpeg:r");
  tiffcp_page("tiffcp gray", 1, "jpeg");
  const auto stream =
      cjpeg_stream(dir.path(), test_picture(301, 203, 3, 18), {"-restart", "1", "-sample", "2x2"});
  ASSERT_TRUE(stream) << "cjpeg missing";
  for (old_jpeg_form form : {old_jpeg_form::whole_stream, old_jpeg_form::separate_strips}) {
    const std::string name = form == old_jpeg_form::whole_stream ? "old-style stream" : "old-style strips";
    const std::string path = dir.file(name + ".tif");
    ASSERT_TRUE(write_file_bytes(path, old_style_jpeg_tiff(*stream, form)));
    pages.push_back({name, path, {*stream}, {}});
  }
  const std::string corpus = std::string(ZOT_CORPUS_DIR) + "/pillow/";
  pages.push_back({"hopper_jpg.tif", corpus + "hopper_jpg.tif", {}, {}});
  pages.push_back({"pil168.tif", corpus + "pil168.tif", {}, {}});
  for (const char* name :
       {"tiff_strip_ycbcr_jpeg_2x2_sampling.tif", "tiff_strip_ycbcr_jpeg_1x1_sampling.tif"}) {
    pages.push_back(strips_of(name, corpus + name));
    ASSERT_FALSE(pages.back().streams.empty()) << name;
  }

  for (const JPEGPage& page : pages) {
    SCOPED_TRACE(page.name);
    Session s;
    ASSERT_EQ(s.open(page.path), ZOTIF_OK);
    const PageImage image = s.zoom(1, 0, 1.0);
    ASSERT_EQ(image.result, ZOTIF_OK);
    const auto ours = image.rgb();
    ASSERT_TRUE(ours);
    const bool ycbcr = !page.streams.empty();
    if (ycbcr) {
      const auto djpeg = djpeg_rgb(dir.path(), page.streams, page.tables.empty() ? nullptr : &page.tables);
      ASSERT_TRUE(djpeg);
      ASSERT_EQ(ours->width, djpeg->width);
      ASSERT_EQ(ours->height, djpeg->height);
      EXPECT_LE(max_difference(*ours, *djpeg), 3) << "against djpeg";
      EXPECT_GE(psnr(*ours, *djpeg), 42.0) << "against djpeg";
      std::printf("%-40s against %-9s %6.2f dB, largest difference %d\n", page.name.c_str(), "djpeg",
                  psnr(*ours, *djpeg), max_difference(*ours, *djpeg));
    }
    const auto libtiff = libtiff_rgb(dir.path(), page.path, 0);
    const auto pillow = pillow_rgb(dir.path(), page.path, 0);
    for (const auto& [oracle, what] : {std::pair{&libtiff, "tiff2rgba"}, std::pair{&pillow, "Pillow"}}) {
      if (!*oracle) {
        ADD_FAILURE() << what << " could not render the page";
        continue;
      }
      ASSERT_EQ(ours->width, (*oracle)->width) << what;
      ASSERT_EQ(ours->height, (*oracle)->height) << what;
      const double db = psnr(*ours, **oracle);
      if (ycbcr) {
        EXPECT_GE(db, 30.0) << what;
      } else {
        EXPECT_LE(max_difference(*ours, **oracle), 1) << what;
      }
      std::printf("%-40s against %-9s %6.2f dB, largest difference %d\n", page.name.c_str(), what, db,
                  max_difference(*ours, **oracle));
    }
  }
}

}  // namespace
}  // namespace zot::test
