// The area and cubic operations and the area family's per-axis choice.
#include "core/scale/scale.h"

#include "core/scale/expand_palette.h"
#include "core/scale/scale_cc.h"
#include "core/scale/scale_engine.h"
#include "core/scale/scale_iar.h"
#include "core/scale/scale_nn.h"
#include "core/scale/scale_ppe.h"
#include "core/scale/scale_ppr.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

// Arithmetic scalers cannot average palette indices: a palette page that is to change size is
// expanded to its colours first. The expanded samples decide the arithmetic (16-bit palettes give
// 16-bit samples, which need double).
ZOT_Engine* colours_for_arithmetic(ZOT_Manager* m, ZOT_Engine* src, uint32_t width, uint32_t height,
                                   bool* use_fixed) {
  // Callers must have passed has_header() first, since the header is dereferenced unchecked.
  const ZOT_Header& h = *src->header();
  // At an unchanged size no samples are averaged, so the page can keep its indices and palette.
  if (h.palette().empty() || (width == h.width() && height == h.height())) return src;
  ZOT_Engine* expanded = ZOT_ExpandPalette(m).engine(src);
  // The flag is only ever cleared here. An 8-bit index page arrives with true from the
  // three-argument engine(), which saw the index depth; a 16-bit palette turns that into false.
  if (expanded != nullptr && expanded->header()->bits_per_sample() > 8) *use_fixed = false;
  return expanded;
}

}  // namespace

ZOT_Engine* ZOT_ScaleUsingFixedReal::engine(ZOT_Engine* src, uint32_t width, uint32_t height) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleUsingFixedReal::engine()");
    return nullptr;
  }
  // Goes to the virtual overload with use_fixed, so the derived operation does the work. For a
  // palette page this depth is that of the indices.
  return engine(src, width, height, src->header()->bits_per_sample() <= 8);
}

ZOT_Engine* ZOT_ScalePP::engine(ZOT_Engine* src, uint32_t width, uint32_t height, bool use_fixed) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScalePP::engine()");
    return nullptr;
  }
  // Must come before the passes are set up: the lambdas capture src's replacement through their
  // argument and use_fixed by reference, so both passes work on the expanded samples with the
  // corrected arithmetic.
  src = colours_for_arithmetic(manager(), src, width, height, &use_fixed);
  if (src == nullptr) return nullptr;
  return two_passes(
      src, height, [&](ZOT_Engine* e) { return ZOT_ScaleWidthPP(manager()).engine(e, width, use_fixed); },
      [&](ZOT_Engine* e) { return ZOT_ScaleHeightPP(manager()).engine(e, height, use_fixed); });
}

ZOT_Engine* ZOT_ScaleCC::engine(ZOT_Engine* src, uint32_t width, uint32_t height, bool use_fixed) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleCC::engine()");
    return nullptr;
  }
  // Picks the five-argument overload, where the expansion and both passes are set up for each way
  // of calling this class.
  return engine(src, width, height, use_fixed, default_coefficient);
}

ZOT_Engine* ZOT_ScaleCC::engine_with_coefficient(ZOT_Engine* src, uint32_t width, uint32_t height,
                                                 double cubic_coefficient) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleCC::engine()");
    return nullptr;
  }
  // The coefficient is not checked here; the cubic engines' initiate() refuses one that is not
  // finite or lies beyond 64 in magnitude.
  return engine(src, width, height, src->header()->bits_per_sample() <= 8, cubic_coefficient);
}

ZOT_Engine* ZOT_ScaleCC::engine(ZOT_Engine* src, uint32_t width, uint32_t height, bool use_fixed,
                                double cubic_coefficient) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleCC::engine()");
    return nullptr;
  }
  // Expansion comes first because the cubic engines accept only samples without a palette.
  src = colours_for_arithmetic(manager(), src, width, height, &use_fixed);
  if (src == nullptr) return nullptr;
  const double a = cubic_coefficient;
  return two_passes(
      src, height, [&](ZOT_Engine* e) { return ZOT_ScaleWidthCC(manager()).engine(e, width, use_fixed, a); },
      [&](ZOT_Engine* e) { return ZOT_ScaleHeightCC(manager()).engine(e, height, use_fixed, a); });
}

// Chooses the engine for one axis by comparing source and target width. The order of the tests
// matters: each one relies on the cases already returned above it. Zero is refused at the start,
// which also keeps the remainder and the division below defined.
ZOT_Engine* ZOT_ScaleWidthPP::engine(ZOT_Engine* src, uint32_t width, bool use_fixed) {
  if (!has_header(src) || width == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleWidthPP::engine()");
    return nullptr;
  }
  uint32_t source = src->header()->width();
  if (width == source) return src;
  // Equal widths have already returned, so a one-pixel source is always an enlargement here.
  if (source == 1) return ZOT_ScaleWidthNN(manager()).engine(src, width);
  if (source < width) return ZOT_ScaleWidthPPE(manager()).engine(src, width, use_fixed);
  // The source is now the wider one. 1000 to 300 leaves a remainder of 100 and takes this path;
  // 900 to 300 leaves none and goes on to the integer average.
  if (source % width != 0) return ZOT_ScaleWidthPPR(manager()).engine(src, width, use_fixed);
  // This engine takes the reduction factor, not the target width: 900 to 300 passes 3. The factor
  // is at least 2 here.
  return ZOT_ScaleWidthIAR(manager()).engine(src, source / width);
}

// The same choice for lines as ZOT_ScaleWidthPP makes for columns; keep the two in step when a
// case changes.
ZOT_Engine* ZOT_ScaleHeightPP::engine(ZOT_Engine* src, uint32_t height, bool use_fixed) {
  if (!has_header(src) || height == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleHeightPP::engine()");
    return nullptr;
  }
  uint32_t source = src->header()->height();
  if (height == source) return src;
  if (source == 1) return ZOT_ScaleHeightNN(manager()).engine(src, height);
  if (source < height) return ZOT_ScaleHeightPPE(manager()).engine(src, height, use_fixed);
  if (source % height != 0) return ZOT_ScaleHeightPPR(manager()).engine(src, height, use_fixed);
  // 3000 lines to 1000 pass the factor 3, while 3000 to 1001 has already left through the
  // non-integer reduction. use_fixed plays no part in this case.
  return ZOT_ScaleHeightIAR(manager()).engine(src, source / height);
}

}  // namespace zot
