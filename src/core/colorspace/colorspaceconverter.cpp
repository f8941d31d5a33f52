// The routes of a conversion plan: tables, grids, matrices (with the YCbCr offsets), header rewrites,
// inversion, per-pixel converters and two-step conversions.
#include "core/colorspace/colorspaceconverter.h"

#include <framework/zot_vector>

#include "core/colormatrix/colormatrix.h"
#include "core/colorspace/colorspace.h"
#include "core/colorspace/colorspaceconverterptop.h"
#include "core/colorspace/colorspacegraytorgb.h"
#include "core/dlut/dluttetrahedron.h"
#include "core/lut/lut.h"
#include "core/operation/appendengine.h"
#include "core/operation/not.h"
#include "core/operation/power.h"
#include "framework/engine/nop.h"

namespace zot {

ZOT_Engine* ZOT_ColorSpaceConverter::engine(ZOT_Engine* src, const ZOT_ColorType* colour,
                                            const ZOT_CsUtility* plan) {
  if (!has_header(src) || plan == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ColorSpaceConverter::engine()");
    return nullptr;
  }
  // Both steps of a two-step plan use the bits of the first source; a second step after a failed first
  // reports the missing source, and the first error stands.
  const uint16_t bits = src->header()->bits_per_sample();
  const ZOT_ColorType* between = plan->intermediate;
  switch (plan->kind) {
    case ZOT_CsUtility::plan_lut:
      return table_route(src, colour, bits, plan);
    case ZOT_CsUtility::plan_matrix:
      return matrix_route(src, colour, bits, plan);
    case ZOT_CsUtility::plan_dlut:
      return grid_route(src, colour, bits, plan);
    case ZOT_CsUtility::plan_matrix_lut:
      return table_route(matrix_route(src, between, bits, plan), colour, bits, plan);
    case ZOT_CsUtility::plan_lut_matrix:
      return matrix_route(table_route(src, between, bits, plan), colour, bits, plan);
    case ZOT_CsUtility::plan_rewrite_not:
      return ZOT_Not(manager()).engine(rewrite_route(src, colour));
    case ZOT_CsUtility::plan_point:
      return ZOT_ColorSpaceConverterPtoP(manager()).engine(src, colour);
    case ZOT_CsUtility::plan_rewrite:
      return rewrite_route(src, colour);
    case ZOT_CsUtility::plan_point_colorspace:
      return ZOT_ColorSpace(manager()).engine(ZOT_ColorSpaceConverterPtoP(manager()).engine(src, between),
                                              colour);
    case ZOT_CsUtility::plan_colorspace_point:
      return ZOT_ColorSpaceConverterPtoP(manager()).engine(ZOT_ColorSpace(manager()).engine(src, between),
                                                           colour);
    case ZOT_CsUtility::plan_gray_to_rgb:
      return engine_special(src, colour);
    default:
      // Not a kind the planner makes; refused rather than returned as a silent null.
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ColorSpaceConverter::engine()");
      return nullptr;
  }
}

ZOT_Engine* ZOT_ColorSpaceConverter::engine_special(ZOT_Engine* src, const ZOT_ColorType* colour) {
  if (!has_header(src) || src->header()->color_type() != ZOT_ColorType::gray() ||
      colour != ZOT_ColorType::s_rgb()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ColorSpaceConverter::engine_special()");
    return nullptr;
  }
  return ZOT_ColorSpaceGrayToRGB(manager()).engine(src);
}

ZOT_Engine* ZOT_ColorSpaceConverter::table_route(ZOT_Engine* src, const ZOT_ColorType* colour, uint16_t bits,
                                                 const ZOT_CsUtility* plan) {
  ZOT_LutData lut(manager());
  lut.bits = bits;
  lut.channels = colour != nullptr ? colour->channels() : 0;
  lut.entries = power(2, bits);
  if (!lut.value(plan->lut_table, plan->lut_bytes)) return nullptr;
  return ZOT_Lut(manager()).engine(src, &lut, colour);
}

ZOT_Engine* ZOT_ColorSpaceConverter::grid_route(ZOT_Engine* src, const ZOT_ColorType* colour, uint16_t bits,
                                                const ZOT_CsUtility* plan) {
  const uint16_t out = colour != nullptr ? colour->channels() : 0;
  return ZOT_DLutTetrahedron(manager()).engine(src, bits, out, ZOT_CsUtility::dlut_grid_points, true,
                                               plan->dlut_table, colour);
}

// YCbCr sources have their chroma centred before the matrix, YCbCr targets after it. Absent offsets go
// to the matrix as null: it refuses offset vectors of the wrong length.
ZOT_Engine* ZOT_ColorSpaceConverter::matrix_route(ZOT_Engine* src, const ZOT_ColorType* colour, uint16_t bits,
                                                  const ZOT_CsUtility* plan) {
  const double half = static_cast<double>(uint32_t{1} << (bits - 1));
  ZOT_Vector<double> offsets(manager());
  const ZOT_Vector<double>* pre = nullptr;
  const ZOT_Vector<double>* post = nullptr;
  const bool from_ycbcr = has_header(src) && src->header()->color_type() == ZOT_ColorType::ycbcr();
  if (from_ycbcr || colour == ZOT_ColorType::ycbcr()) {
    if (!offsets.push_back(0.0) || !offsets.push_back(from_ycbcr ? -half : half) ||
        !offsets.push_back(from_ycbcr ? -half : half)) {
      return nullptr;
    }
    (from_ycbcr ? pre : post) = &offsets;
  }
  return ZOT_ColorMatrix(manager()).engine(src, plan->matrix, pre, post, colour, bits <= 8);
}

// The samples pass unchanged under the new colour type.
ZOT_Engine* ZOT_ColorSpaceConverter::rewrite_route(ZOT_Engine* src, const ZOT_ColorType* colour) {
  if (!has_header(src)) return ZOT_RewriteHeader(manager()).engine(src, nullptr);
  ZOT_Header header(manager());
  if (!header.assign(*src->header()) || !header.color_type(colour)) return nullptr;
  return ZOT_RewriteHeader(manager()).engine(src, &header);
}

}  // namespace zot
