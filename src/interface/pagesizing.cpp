// Page sizing arithmetic. Products are taken in 64 bits and every double-to-integer conversion is
// range-checked, so odd resolutions or scales give result 26 instead of a wrapped or undefined size.
#include "interface/pagesizing.h"

#include <algorithm>
#include <cmath>

namespace zot {
namespace {

// 2^32 is exact in a double, so comparing with >= still lets 4294967295.9 through, which truncates
// to 4294967295.
constexpr double kU32Range = 4294967296.0;

// Truncation toward zero into 32 bits; false when the value does not fit.
bool trunc_u32(double v, uint32_t* out) {
  // Written as a negation so that NaN enters this branch too; it then fails the -1.0 test and is
  // refused.
  if (!(v >= 0.0)) {
    if (v > -1.0) {  // small negatives and -0 truncate to 0
      *out = 0;
      return true;
    }
    return false;
  }
  if (v >= kU32Range) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool fits_u32(uint64_t v) {
  return v <= 0xFFFFFFFFull;
}

// Divides unchecked: compute_page_size refuses stated terms of zero before it calls this.
double ratio(uint32_t num, uint32_t den) {
  return static_cast<double>(num) / static_cast<double>(den);
}

// Pixels at `dpi` device pixels per unit of a side stated at `resolution` pixels per unit; the pixel
// size itself when the page states no resolution (0 here).
bool actual_size(uint32_t pixels, uint32_t dpi, double resolution, uint32_t unknown, uint32_t* out) {
  // Exactly 0.0 can only mean an absent tag here, since a stated zero numerator has already been
  // refused.
  if (resolution == 0.0) {
    *out = unknown;
    return true;
  }
  // 2550 pixels at 300 per unit on a 96 per unit device give 244800 / 300 = 816.
  return trunc_u32(static_cast<double>(uint64_t{pixels} * dpi) / resolution, out);
}

}  // namespace

// Works in a local copy and writes *out only on success, so a false return leaves the caller's
// record untouched.
bool compute_page_size(const ZOT_PageSizingInput& in, ZOT_PageSizing* out) {
  ZOT_PageSizing r;
  r.geometry = in.geometry;
  r.use_geometry = in.use_geometry;
  r.scale = in.scale;
  // A stated resolution is unusable when it is zero or has no denominator.
  if ((in.x_present && (in.x_numerator == 0 || in.x_denominator == 0)) ||
      (in.y_present && (in.y_numerator == 0 || in.y_denominator == 0))) {
    return false;
  }
  const bool both = in.x_present && in.y_present;
  double xres = in.x_present ? ratio(in.x_numerator, in.x_denominator) : 0.0;
  double yres = in.y_present ? ratio(in.y_numerator, in.y_denominator) : 0.0;

  r.src_width = in.image_width;
  // The width is kept and the length stretched until pixels are square: 1100 lines at 200 by 100
  // become 1100 * 200 / 100 = 2200. Without both resolutions there is no ratio to apply.
  if (!both || (in.x_numerator == in.y_numerator && in.x_denominator == in.y_denominator)) {
    r.src_height = in.image_length;
  } else if (!trunc_u32(static_cast<double>(in.image_length) * xres / yres, &r.src_height)) {
    return false;
  }

  int32_t angle = in.rotation;
  // Only the turning part of the Orientation is added here; create_page_image mirrors 2, 4, 5 and
  // 7 before it rotates.
  switch (in.orientation) {
    case 3:
      angle += 180;
      break;
    case 5:
    case 8:
      angle -= 90;
      break;
    case 6:
    case 7:
      angle += 90;
      break;
    default:
      break;
  }
  // The remainder keeps the sign in C++, so -90 needs the added 360 to become 270.
  r.angle = ((angle % 360) + 360) % 360;
  // The fit branch divides by both sides. The stretched height can also have truncated to 0.
  if (r.src_width == 0 || r.src_height == 0) return false;

  const ZOT_SizingGeometry& g = r.geometry;
  bool quarter = r.quarter_turn();
  bool fit = in.kind == 4 || (in.kind == 5 && r.use_geometry == 0 && in.size_mode == 0) ||
             (in.kind == 5 && r.use_geometry == 1 && g.fit_to_paper != 0);
  bool print = !fit && in.kind == 5 && r.use_geometry == 1 && g.fit_to_paper == 0;
  uint32_t width = 0, height = 0;

  if (fit) {
    uint32_t box_w = in.box_width, box_h = in.box_height;
    if (r.use_geometry == 1 && g.fit_to_print_area != 0) {
      box_w = g.horz_res;
      box_h = g.vert_res;
      // Clearing the flag makes create_page_image centre the image in the printable area instead
      // of placing and cropping it on the physical page. It also switches off the
      // unlimited_reduction test below.
      r.use_geometry = 0;
    }
    // Width and height are computed before rotation, so a quarter turn swaps the box rather than
    // the image.
    uint32_t bw = quarter ? box_h : box_w;
    uint32_t bh = quarter ? box_w : box_h;
    // A zero box side leaves that direction free, and the other side alone sets the size.
    if (bw == 0 && bh == 0) {
      width = r.src_width;
      height = r.src_height;
    } else if (bw == 0) {
      height = bh;
      uint64_t w = uint64_t{r.src_width} * height / r.src_height;
      if (!fits_u32(w)) return false;
      width = static_cast<uint32_t>(w);
    } else if (bh == 0) {
      width = bw;
      uint64_t h = uint64_t{r.src_height} * width / r.src_width;
      if (!fits_u32(h)) return false;
      height = static_cast<uint32_t>(h);
    } else {
      double rx = static_cast<double>(bw) / r.src_width;
      double ry = static_cast<double>(bh) / r.src_height;
      bool exempt = in.kind == 4 || (r.use_geometry == 1 && g.unlimited_reduction != 0);
      if ((rx >= 0.1 && ry >= 0.1) || exempt) {
        // The smaller ratio wins and its side is copied straight from the box: 1000 by 2000 into
        // 500 by 500 gives 250 by 500.
        if (rx > ry) {
          if (!trunc_u32(r.src_width * ry, &width)) return false;
          height = bh;
        } else {
          width = bw;
          if (!trunc_u32(r.src_height * rx, &height)) return false;
        }
      } else if (!trunc_u32(r.src_width * 0.1, &width) || !trunc_u32(r.src_height * 0.1, &height)) {
        return false;
      }
    }
  } else if (print) {
    // Each side uses its own resolution, so the original length goes in, not the stretched one;
    // only the fallback is the squared size.
    if (!actual_size(in.image_width, g.logpixels_x, xres, r.src_width, &width) ||
        !actual_size(in.image_length, g.logpixels_y, yres, r.src_height, &height)) {
      return false;
    }
    if (g.fit_to_print_area != 0) {
      r.use_geometry = 0;
      double a = static_cast<double>(quarter ? g.vert_res : g.horz_res) / std::max<uint32_t>(width, 1);
      double c = static_cast<double>(quarter ? g.horz_res : g.vert_res) / std::max<uint32_t>(height, 1);
      r.scale = a < c ? a : c;
      // Only shrinks: a ratio of 1 or more is recorded in r.scale but leaves the size alone.
      if (r.scale < 1.0 && (!trunc_u32(width * r.scale, &width) || !trunc_u32(height * r.scale, &height))) {
        return false;
      }
    }
  } else if (in.scale == 1.0) {
    width = r.src_width;
    height = r.src_height;
  } else if (in.scale == -1.0) {
    if (!actual_size(in.image_width, 96, xres, r.src_width, &width) ||
        !actual_size(in.image_length, 96, yres, r.src_height, &height)) {
      return false;
    }
  } else if (!(in.scale > 0.0) || !trunc_u32(r.src_width * in.scale, &width) ||
             !trunc_u32(r.src_height * in.scale, &height)) {
    return false;
  }

  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  r.full_width = width;
  r.full_height = height;

  uint32_t limit = in.bits_per_sample == 1 ? ZOT_BILEVEL_SIDE_LIMIT : ZOT_COLOR_SIDE_LIMIT;
  if (width > limit || height > limit) {
    double by_height = static_cast<double>(limit) / height;
    double by_width = static_cast<double>(limit) / width;
    // One factor for both sides keeps the proportions: a 5000 by 3000 colour page takes min(0.83,
    // 0.5) and becomes 2500 by 1500.
    r.factor = by_height > by_width ? by_width : by_height;
    trunc_u32(width * r.factor, &width);
    trunc_u32(height * r.factor, &height);
    uint32_t* words[] = {&r.geometry.physical_width,    &r.geometry.physical_height,
                         &r.geometry.horz_res,          &r.geometry.vert_res,
                         &r.geometry.physical_offset_x, &r.geometry.physical_offset_y};
    // The printer page shrinks by the same factor, so placement compares like with like;
    // unscaled_offset later undoes it. The factor is below 1, so these truncations cannot fail.
    for (uint32_t* w : words) trunc_u32(*w * r.factor, w);
  }
  // A thin side can vanish under the cap: 10000 by 1 in colour has factor 0.25, and its height
  // truncates to 0.
  r.width = std::max<uint32_t>(width, 1);
  r.height = std::max<uint32_t>(height, 1);
  *out = r;
  return true;
}

ZOT_PrintPlacement place_on_printer_page(const ZOT_SizingGeometry& g, uint32_t shown_width,
                                         uint32_t shown_height) {
  ZOT_PrintPlacement p;
  // One axis: the image centred on the physical page, cut to the printable area.
  auto axis = [](uint32_t physical, uint32_t offset, uint32_t printable, uint32_t shown, uint32_t* pos,
                 uint32_t* crop_low, uint32_t* crop_high, uint32_t* visible) {
    int64_t low = int64_t{physical / 2} - int64_t{shown / 2};
    int64_t position = 0, crop = 0;
    // The image starts before the printable area, so its leading part is cut: physical 2550,
    // offset 75 and shown 2500 give low 25 and crop 50.
    if (low < 0 || low < int64_t{offset}) {
      crop = int64_t{offset} - low;
    } else {
      position = low - offset;
    }
    int64_t vis = int64_t{printable} - position;
    int64_t high = 0;
    // Continuing that example with 2400 printable, 2500 - 50 - 2400 leaves 50 to cut at the far
    // end. The visible length is the room available and may exceed the image, so the caller clips
    // it.
    if (vis < int64_t{shown}) high = std::max<int64_t>(0, int64_t{shown} - crop - vis);
    *pos = static_cast<uint32_t>(position);
    *crop_low = static_cast<uint32_t>(std::min<int64_t>(crop, shown));
    *crop_high = static_cast<uint32_t>(high);
    *visible = static_cast<uint32_t>(std::max<int64_t>(0, vis));
  };
  axis(g.physical_width, g.physical_offset_x, g.horz_res, shown_width, &p.x, &p.crop_left, &p.crop_right,
       &p.visible_width);
  axis(g.physical_height, g.physical_offset_y, g.vert_res, shown_height, &p.y, &p.crop_top, &p.crop_bottom,
       &p.visible_height);
  return p;
}

// Also converts crop widths back to uncapped pixels: 100 at factor 0.5 gives 200.
uint32_t unscaled_offset(int64_t v, double factor) {
  if (!(factor > 0.0)) return 0;
  uint32_t out = 0;
  return trunc_u32(static_cast<double>(v) / factor, &out) ? out : 0;
}

}  // namespace zot
