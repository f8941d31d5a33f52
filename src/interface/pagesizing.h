// How large a page image must be: square pixels, the effective rotation, the three size modes and the
// cap of 5000 pixels a side for bilevel pages and 2500 for others; and where a printed page goes.
#pragma once

#include <cstdint>

#include "zot_interface.h"

namespace zot {

// The printer page in device pixels: the request record's geometry block.
using ZOT_SizingGeometry = ::CIVPrintGeometry;

struct ZOT_PageSizingInput {
  uint32_t kind = 5;  // 4 thumbnail, 5 page or print
  int32_t rotation = 0;
  uint32_t box_width = 0;
  uint32_t box_height = 0;
  uint32_t use_geometry = 0;
  uint32_t size_mode = 0;  // 0 fit into the box, 1 use the scale
  double scale = 1.0;
  ZOT_SizingGeometry geometry{};
  // The page.
  uint32_t image_width = 0;
  uint32_t image_length = 0;
  uint32_t x_numerator = 0, x_denominator = 1;
  uint32_t y_numerator = 0, y_denominator = 1;
  // A page without the tag has no resolution: its pixels count as square, and the actual-size modes
  // take its pixel size. A resolution the page states must be usable.
  bool x_present = true, y_present = true;
  uint32_t orientation = 1;
  uint32_t bits_per_sample = 1;
};

struct ZOT_PageSizing {
  int32_t angle = 0;
  uint32_t src_width = 0, src_height = 0;
  uint32_t width = 0, height = 0;            // what the chain produces before rotation, after the cap
  uint32_t full_width = 0, full_height = 0;  // before the cap: what the caller stretches to
  double factor = 1.0;
  double scale = 1.0;
  ZOT_SizingGeometry geometry{};
  uint32_t use_geometry = 0;
  bool quarter_turn() const { return angle == 90 || angle == 270; }
};

inline constexpr uint32_t ZOT_BILEVEL_SIDE_LIMIT = 5000;
inline constexpr uint32_t ZOT_COLOR_SIDE_LIMIT = 2500;

// False when the page states a zero resolution or has no size, or a size leaves 32 bits (result 26).
bool compute_page_size(const ZOT_PageSizingInput& in, ZOT_PageSizing* out);

// Print placement of a shown image on the printer page (all in the capped pixel space).
struct ZOT_PrintPlacement {
  uint32_t x = 0, y = 0;
  uint32_t crop_left = 0, crop_top = 0, crop_right = 0, crop_bottom = 0;
  uint32_t visible_width = 0, visible_height = 0;
  bool cropped() const { return crop_left != 0 || crop_top != 0 || crop_right != 0 || crop_bottom != 0; }
};

// Centres the image on the physical page and crops what lies outside the printable area.
ZOT_PrintPlacement place_on_printer_page(const ZOT_SizingGeometry& g, uint32_t shown_width,
                                         uint32_t shown_height);

// trunc(v / factor) as the caller's placement, 0 for values out of range.
uint32_t unscaled_offset(int64_t v, double factor);

}  // namespace zot
