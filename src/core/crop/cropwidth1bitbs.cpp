// Byte-aligned bilevel column crop.
#include "core/crop/cropwidth1bitbs.h"

#include <cstring>

#include "core/operation/appendengine.h"

namespace zot {

// Cuts bilevel lines with a plain copy, which works because the first kept bit is the top bit of a
// source byte. The engine's initiate() enforces that alignment after the base has derived the
// offsets and mask that process_line() uses.
ZOT_Engine* ZOT_CropWidth1BitBS::engine(ZOT_Engine* source, uint32_t x, uint32_t width) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_CropWidth1BitBS::engine()");
    return nullptr;
  }
  return append_engine<ZOT_CropWidth1BitBSEngine>(*this, source, x, width);
}

bool ZOT_CropWidth1BitBSEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                         uint32_t x, uint32_t width) {
  static constexpr const char* kText = "ZOT_CropWidth1BitBSEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  if (!ZOT_CropWidth1BitEngine::initiate(header, src, dst, x, width)) return false;
  // Without this check, the copy would start up to 7 bits before the requested column.
  if (first_bit_ % 8 != 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  return true;
}

bool ZOT_CropWidth1BitBSEngine::process_line(const uint8_t* src, uint8_t* dst) {
  std::memcpy(dst, src + byte_offset_, out_bytes_);
  // For 13 kept bits in 2 bytes the mask is 0xF8, so the 3 bits copied from beyond the crop become
  // 0.
  dst[out_bytes_ - 1] &= last_mask_;
  return true;
}

}  // namespace zot
