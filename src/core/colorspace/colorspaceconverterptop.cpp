// The HSL conversions, one point converter per pixel.
#include "core/colorspace/colorspaceconverterptop.h"

#include "core/operation/appendengine.h"
#include "core/operation/versiongate.h"

namespace zot {
namespace {

// The converter of the pair, in manager memory; null without memory (the manager has reported).
template <class T>
ZOT_CsPointConverter<T>* pair_converter(ZOT_Manager* m, const ZOT_ColorType* from, const ZOT_ColorType* to) {
  if (from == ZOT_ColorType::s_rgb() && to == ZOT_ColorType::hsl()) return construct<Rgb2hslINT<T>>(m);
  if (from == ZOT_ColorType::hsl() && to == ZOT_ColorType::s_rgb()) return construct<Hsl2rgbINT<T>>(m);
  return nullptr;
}

template <class T>
ZOT_Engine* append_point_engine(ZOT_EngineCreator& creator, ZOT_Engine* src, const ZOT_ColorType* colour) {
  ZOT_Manager* m = creator.manager();
  const ZOT_ColorType* from = src->header()->color_type();
  // The creator's share is dropped on return, leaving the engine the only holder.
  ZOT_SharedHandle<ZOT_CsPointConverter<T>> handle(pair_converter<T>(m, from, colour));
  if (handle.empty()) return nullptr;
  return append_engine<ZOT_ColorSpaceConverterPtoPEngine<T>>(creator, src, handle, colour);
}

}  // namespace

template <class T>
bool ZOT_ColorSpaceConverterPtoPEngine<T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                                    ZOT_DstBuffer* dst,
                                                    ZOT_SharedHandle<ZOT_CsPointConverter<T>> handle,
                                                    const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_ColorSpaceConverterPtoPEngine::initiate()";
  if (!ZOT_VERSION_GATE(manager(), kText)) return false;
  if (!ZOT_ProcessLineToLineEngine::initiate(header, src, dst)) return false;
  const bool type =
      header->data_type() == ZOT_DataType::u_integer || header->data_type() == ZOT_DataType::floating;
  if (!type || !header->palette().empty() || header->bits_per_sample() != 8 * sizeof(T)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  // The converter reads in_channels() samples per pixel: the source must have exactly those.
  if (handle.empty() || colour == nullptr || handle.object->in_channels() != header->samples_per_pixel() ||
      handle.object->out_channels() != colour->channels()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  in_channels_ = header->samples_per_pixel();
  out_channels_ = colour->channels();
  width_ = header->width();
  handle_ = handle;
  converter_ = handle_.object;
  header_.samples_per_pixel(out_channels_);
  header_.color_type(colour);
  return set_output_line();
}

ZOT_Engine* ZOT_ColorSpaceConverterPtoP::engine(ZOT_Engine* src, const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_ColorSpaceConverterPtoP::engine()";
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return nullptr;
  }
  const ZOT_ColorType* from = src->header()->color_type();
  if (from == colour) return src;
  // A pair without a converter is refused here rather than returned as a silent null.
  const bool pair = (from == ZOT_ColorType::s_rgb() && colour == ZOT_ColorType::hsl()) ||
                    (from == ZOT_ColorType::hsl() && colour == ZOT_ColorType::s_rgb());
  const uint16_t bits = src->header()->bits_per_sample();
  if (!pair || (bits != 8 && bits != 16)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return nullptr;
  }
  return bits == 8 ? append_point_engine<uint8_t>(*this, src, colour)
                   : append_point_engine<uint16_t>(*this, src, colour);
}

}  // namespace zot
