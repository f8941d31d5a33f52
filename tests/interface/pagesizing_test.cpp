// Page sizing and print placement, worked through the cases a viewer meets.
#include <gtest/gtest.h>

#include "interface/pagesizing.h"

namespace zot {
namespace {

// Builds the input the cases start from: equal resolutions and 8 bits unless stated. Fields not
// set here keep the defaults of ZOT_PageSizingInput, so each case adds just the mode, box, scale
// or geometry it is about.
ZOT_PageSizingInput page(uint32_t w, uint32_t h, uint32_t xres = 300, uint32_t yres = 300,
                         uint32_t bits = 8) {
  ZOT_PageSizingInput in;
  in.image_width = w;
  in.image_length = h;
  in.x_numerator = xres;
  in.y_numerator = yres;
  in.bits_per_sample = bits;
  return in;
}

TEST(PageSizing, WorkedExamples) {
  struct Case {
    const char* name;
    ZOT_PageSizingInput in;
    // width and height are the bitmap's size after any cap; full_width and full_height are the
    // size before it. The two pairs differ only where a cap applies.
    uint32_t width, height, full_width, full_height;
    int32_t angle;
  };
  std::vector<Case> cases;
  // The input is taken by value, so a case can be changed and added again without touching the one
  // already stored. Fields set earlier on the same variable carry over into the later case.
  auto add = [&](const char* name, ZOT_PageSizingInput in, uint32_t w, uint32_t h, uint32_t fw, uint32_t fh,
                 int32_t angle = 0) {
    cases.push_back({name, in, w, h, fw, fh, angle});
  };

  // The lower vertical resolution is made up by stretching the height: 1078 * 204 / 98 = 2244.
  ZOT_PageSizingInput fax = page(1728, 1078, 204, 98, 1);
  fax.size_mode = 1;
  add("fax at 204 x 98 dpi, scale 1: square pixels", fax, 1728, 2244, 1728, 2244);

  // The smaller ratio wins: 600 / 2000 = 0.3 against 400 / 1000 = 0.4, giving 600 x 300. At 90
  // degrees the box sides are exchanged, so 400 / 2000 = 0.2 gives 400 x 200, still stated before
  // turning.
  ZOT_PageSizingInput fit = page(2000, 1000);
  fit.box_width = 600;
  fit.box_height = 400;
  add("fit 2000 x 1000 into 600 x 400", fit, 600, 300, 600, 300);
  fit.rotation = 90;
  add("the same at 90 degrees: box taken unrotated", fit, 400, 200, 400, 200, 90);

  // With no box height the width alone sets the scale: 3508 * 800 / 2480 = 1131.6, cut to 1131 and
  // not rounded.
  ZOT_PageSizingInput width_only = page(2480, 3508);
  width_only.box_width = 800;
  add("fit width", width_only, 800, 1131, 800, 1131);

  // The box asks for 1000 / 20000 = 0.05, below the limit of 0.1 that holds for a page but not for
  // kind 4.
  ZOT_PageSizingInput huge = page(20000, 20000, 300, 300, 1);
  huge.box_width = huge.box_height = 1000;
  add("page fit stops at one tenth", huge, 2000, 2000, 2000, 2000);
  huge.kind = 4;
  add("thumbnails may go below one tenth", huge, 1000, 1000, 1000, 1000);

  // 2480 * 96 / 300 = 793.6 and 3508 * 96 / 300 = 1122.56, both cut down.
  ZOT_PageSizingInput actual = page(2480, 3508);
  actual.size_mode = 1;
  actual.scale = -1.0;
  add("scale -1: actual size at 96 dpi", actual, 793, 1122, 793, 1122);

  ZOT_PageSizingInput capped = page(3000, 1500);
  capped.size_mode = 1;
  add("8-bit page capped at 2500", capped, 2500, 1250, 3000, 1500);
  capped.rotation = 90;
  add("capped and turned: sizes stay unrotated, the angle turns", capped, 2500, 1250, 3000, 1500, 90);
  capped.rotation = 0;
  capped.bits_per_sample = 1;
  add("1-bit page of the same size is not capped", capped, 3000, 1500, 3000, 1500);

  ZOT_PageSizingInput raw = page(640, 480);
  raw.size_mode = 1;
  add("raw size with square pixels: the page's own size, no scaler", raw, 640, 480, 640, 480);

  ZOT_PageSizingInput unknown = page(1728, 1078, 0, 0, 1);
  unknown.x_present = unknown.y_present = false;
  unknown.size_mode = 1;
  unknown.scale = -1.0;
  add("no resolution tags, actual size: the pixel size", unknown, 1728, 1078, 1728, 1078);
  unknown.use_geometry = 1;
  unknown.geometry.logpixels_x = unknown.geometry.logpixels_y = 600;
  add("no resolution tags, printed at actual size: the pixel size", unknown, 1728, 1078, 1728, 1078);
  ZOT_PageSizingInput half = page(1728, 1078, 204, 0, 1);
  half.y_present = false;
  half.size_mode = 1;
  add("one resolution only: pixels taken as square", half, 1728, 1078, 1728, 1078);

  ZOT_PageSizingInput tiny = page(50, 50);
  tiny.size_mode = 1;
  tiny.scale = 0.0001;
  add("every rule yields 0: still 1 x 1", tiny, 1, 1, 1, 1);

  // The width limits the fit: 4800 / 2550 gives a height of 6211. The longer side is then capped
  // at 5000 for 1 bit and at 2500 for 8 bits, so the width becomes 4800 * 5000 / 6211 = 3864 or
  // half that.
  ZOT_PageSizingInput printed = page(2550, 3300, 300, 300, 1);
  printed.use_geometry = 1;
  printed.geometry.fit_to_print_area = 1;
  printed.geometry.logpixels_x = printed.geometry.logpixels_y = 600;
  printed.geometry.horz_res = 4800;
  printed.geometry.vert_res = 6360;
  add("print into the printable area at actual size, bilevel", printed, 3864, 5000, 4800, 6211);
  printed.bits_per_sample = 8;
  add("the same, any other page", printed, 1932, 2500, 4800, 6211);

  // The angle is the turn for the orientation plus the requested rotation: 90 + 90 = 180 for
  // orientation 6. Orientation 5 contributes 270 by itself.
  ZOT_PageSizingInput oriented = page(100, 50);
  oriented.size_mode = 1;
  oriented.orientation = 6;
  oriented.rotation = 90;
  add("orientation 6 with rotation 90", oriented, 100, 50, 100, 50, 180);
  oriented.orientation = 5;
  oriented.rotation = 0;
  add("orientation 5", oriented, 100, 50, 100, 50, 270);

  for (const Case& c : cases) {
    ZOT_PageSizing out;
    // A refused input ends the test here, as the sizes in out would mean nothing.
    ASSERT_TRUE(compute_page_size(c.in, &out)) << c.name;
    EXPECT_EQ(out.width, c.width) << c.name;
    EXPECT_EQ(out.height, c.height) << c.name;
    EXPECT_EQ(out.full_width, c.full_width) << c.name;
    EXPECT_EQ(out.full_height, c.full_height) << c.name;
    EXPECT_EQ(out.angle, c.angle) << c.name;
  }
}

// The fitted height of 6211 is capped at 2500, so the factor is about 0.4025. The page measures
// shrink by it and are cut to whole numbers: 5100 becomes 2052 and the offset 120 becomes 48.
TEST(PageSizing, CapRescalesTheGeometry) {
  ZOT_PageSizingInput in = page(2550, 3300, 300, 300, 8);
  in.use_geometry = 1;
  in.geometry = {0, 1, 5100, 6600, 4800, 6360, 150, 120, 600, 600, 0};
  ZOT_PageSizing out;
  ASSERT_TRUE(compute_page_size(in, &out));
  double f = 2500.0 / 6211.0;
  EXPECT_DOUBLE_EQ(out.factor, f);
  EXPECT_EQ(out.geometry.physical_width, static_cast<uint32_t>(5100 * f));
  EXPECT_EQ(out.geometry.physical_offset_y, static_cast<uint32_t>(120 * f));
  EXPECT_EQ(out.geometry.logpixels_x, 600u) << "only the six size words are rescaled";
  EXPECT_EQ(out.use_geometry, 0u);
}

// A resolution that is present but unusable is refused, unlike an absent one, which counts as
// square pixels. Sizes are checked after squaring: 1 * 1 / 300 falls to 0, and 4000000000 * 300
// exceeds 32 bits. A scale of -1 has a meaning of its own, but -3 is refused.
TEST(PageSizing, RefusesUnusableResolutionsSizesAndScales) {
  struct {
    const char* name;
    ZOT_PageSizingInput in;
  } cases[] = {
      {"x resolution 0/1", page(10, 10, 0, 300)},
      {"y resolution 72/0",
       [] {
         auto p = page(10, 10);
         p.y_denominator = 0;
         return p;
       }()},
      {"width 0", page(0, 10)},
      {"height that squares to 0", page(10, 1, 1, 300)},
      {"height that squares past 32 bits", page(10, 4000000000u, 300, 1)},
      {"negative scale",
       [] {
         auto p = page(10, 10);
         p.size_mode = 1;
         p.scale = -3;
         return p;
       }()},
      {"scale past 32 bits",
       [] {
         auto p = page(100000, 10);
         p.size_mode = 1;
         p.scale = 1e6;
         return p;
       }()},
  };
  for (const auto& c : cases) {
    ZOT_PageSizing out;
    EXPECT_FALSE(compute_page_size(c.in, &out)) << c.name;
  }
}

// Positions count from the printable area's corner: (5100 - 4000) / 2 - 150 = 400. A negative
// result becomes a crop with position 0: (2200 - 2150) / 2 - 100 = -75 crops 75 from the top. The
// bottom would then be 2150 - 75 - 2085 = -10, which is held at 0.
TEST(PrintPlacement, CentresOnThePhysicalPageAndCropsToThePrintableArea) {
  struct {
    const char* name;
    ZOT_SizingGeometry g;
    uint32_t shown_w, shown_h;
    ZOT_PrintPlacement expected;
  } cases[] = {
      {"fits: centred, no crop",
       {0, 0, 5100, 6600, 4800, 6360, 150, 120, 600, 600, 0},
       4000,
       5000,
       {400, 680, 0, 0, 0, 0, 4400, 5680}},
      {"larger than the printable area on every side",
       {0, 0, 5100, 6600, 4800, 6360, 150, 120, 600, 600, 0},
       5100,
       6600,
       {0, 0, 150, 120, 150, 120, 4800, 6360}},
      {"off-centre printable area: no negative bottom crop",
       {0, 0, 2000, 2200, 1900, 2085, 50, 100, 0, 0, 0},
       1000,
       2150,
       {450, 0, 0, 75, 0, 0, 1450, 2085}},
  };
  for (const auto& c : cases) {
    ZOT_PrintPlacement p = place_on_printer_page(c.g, c.shown_w, c.shown_h);
    EXPECT_EQ(p.x, c.expected.x) << c.name;
    EXPECT_EQ(p.y, c.expected.y) << c.name;
    EXPECT_EQ(p.crop_left, c.expected.crop_left) << c.name;
    EXPECT_EQ(p.crop_top, c.expected.crop_top) << c.name;
    EXPECT_EQ(p.crop_right, c.expected.crop_right) << c.name;
    EXPECT_EQ(p.crop_bottom, c.expected.crop_bottom) << c.name;
    EXPECT_EQ(p.visible_width, c.expected.visible_width) << c.name;
    EXPECT_EQ(p.visible_height, c.expected.visible_height) << c.name;
  }
  // The offset is divided by the factor, so 100 at 0.5 gives 200. A negative offset gives 0, and
  // so does 2^31 / 0.25 = 2^33, which 32 bits cannot hold.
  EXPECT_EQ(unscaled_offset(-5, 0.5), 0u);
  EXPECT_EQ(unscaled_offset(int64_t{1} << 31, 0.25), 0u) << "out of range: 0, never undefined";
  EXPECT_EQ(unscaled_offset(100, 0.5), 200u);
}

}  // namespace
}  // namespace zot
