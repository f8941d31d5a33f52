// Gray to sRGB, sample by sample.
#include "core/colorspace/colorspacegraytorgb.h"

#include "core/operation/appendengine.h"
#include "core/operation/versiongate.h"

namespace zot {

// Appends an engine that widens one-channel gray lines to three-channel sRGB. engine() picks the
// sample type from the source depth, then initiate() checks the source against that type and gives
// the output header its new channel count and colour type before the output line is set up.
template <class T>
bool ZOT_ColorSpaceGrayToRGBEngine<T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                                ZOT_DstBuffer* dst) {
  static constexpr const char* kText = "ZOT_ColorSpaceGrayToRGBEngine::initiate()";
  if (!ZOT_VERSION_GATE(manager(), kText)) return false;
  if (!ZOT_ProcessLineToLineWSEngine::initiate(header, src, dst)) return false;
  // The depth must equal the size of T because process_line() reads the line as an array of T.
  if (header->color_type() != ZOT_ColorType::gray() || header->samples_per_pixel() != 1 ||
      header->bits_per_sample() != 8 * sizeof(T) || header->data_type() != ZOT_DataType::u_integer ||
      !header->palette().empty()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  width_ = header->width();
  header_.samples_per_pixel(3);
  header_.color_type(ZOT_ColorType::s_rgb());
  return set_output_line();
}

ZOT_Engine* ZOT_ColorSpaceGrayToRGB::engine(ZOT_Engine* src) {
  if (!has_header(src)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ColorSpaceGrayToRGB::engine()");
    return nullptr;
  }
  if (src->header()->color_type() == ZOT_ColorType::s_rgb()) return src;
  // Every depth other than 8 goes to the 16-bit engine, whose initiate() refuses anything but 16.
  if (src->header()->bits_per_sample() == 8)
    return append_engine<ZOT_ColorSpaceGrayToRGBEngine<uint8_t>>(*this, src);
  return append_engine<ZOT_ColorSpaceGrayToRGBEngine<uint16_t>>(*this, src);
}

}  // namespace zot
