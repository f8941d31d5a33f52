// Checks the source and target, plans the conversion and hands the plan to the converter routes.
#include "core/colorspace/colorspace.h"

#include "core/colorspace/colorspaceconverter.h"
#include "core/colorspace/csutilitymaker.h"
#include "core/operation/appendengine.h"

namespace zot {
namespace {

// Turns a conversion request into a plan and the plan into engines. engine() refuses unsupported
// sources and targets, chooses the sample type from the bit depth and calls plan_and_convert(),
// which gives a maker the colour types, depth and grid step, has it make the plan and hands that
// to the converter. The plan is a member of the local maker, so it lasts only until
// plan_and_convert() returns.
template <class T>
ZOT_Engine* plan_and_convert(ZOT_Manager* m, ZOT_Engine* src, const ZOT_ColorType* colour) {
  ZOT_CsUtilityMaker<T> maker(m);
  maker.source = src->header()->color_type();
  maker.target = colour;
  maker.bits = src->header()->bits_per_sample();
  // This is 1/32, the spacing of 33 grid points over 0 to 1.
  maker.step = 0.03125;
  if (!maker.make()) {
    // Memory failures are reported by the manager; anything else would be a silent failure.
    if (m->ok()) ZOT_REPORT(m, ZOT_StatusCode::error_unsupported, "ZOT_ColorSpace::engine()");
    return nullptr;
  }
  return ZOT_ColorSpaceConverter(m).engine(src, colour, &maker.plan);
}

}  // namespace

bool ZOT_ColorSpace::is_convertible(const ZOT_ColorType* c) {
  return c == ZOT_ColorType::gray() || c == ZOT_ColorType::gray_reverse() || c == ZOT_ColorType::s_rgb() ||
         c == ZOT_ColorType::adobe_rgb() || c == ZOT_ColorType::cmy() || c == ZOT_ColorType::cmyk() ||
         c == ZOT_ColorType::icc_lab() || c == ZOT_ColorType::itu_lab() || c == ZOT_ColorType::hsl() ||
         c == ZOT_ColorType::ycbcr() || c == ZOT_ColorType::lstar() || c == ZOT_ColorType::xyz();
}

ZOT_Engine* ZOT_ColorSpace::engine(ZOT_Engine* src, const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_ColorSpace::engine()";
  if (!has_header(src) || colour == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return nullptr;
  }
  const ZOT_Header* h = src->header();
  // Tested before the support checks, so a source already in the target type comes back unchanged
  // even if its depth or palette would be refused below.
  if (h->color_type() == colour) return src;
  const uint16_t bits = h->bits_per_sample();
  // At 1 bit only one channel to one channel passes: gray to lstar is accepted, gray to s_rgb is
  // refused.
  const bool one_bit = bits == 1 && h->samples_per_pixel() == 1 && colour->channels() == 1;
  if (!is_convertible(h->color_type()) || !is_convertible(colour) ||
      h->data_type() != ZOT_DataType::u_integer || !h->is_raw() || !h->palette().empty() ||
      !(bits == 8 || bits == 16 || one_bit)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return nullptr;
  }
  if (bits == 16) return plan_and_convert<uint16_t>(manager(), src, colour);
  // 1-bit images take this path too; maker.bits stays 1, which is how the planner tells them from
  // 8-bit ones.
  return plan_and_convert<uint8_t>(manager(), src, colour);
}

}  // namespace zot
