// The bilevel horizontal mirror: a bit-reversal table and a shift by the line's tail bits.
#include "core/mirror/mirrorx1bit.h"

#include "core/operation/appendengine.h"

namespace zot {

// Appends an engine that mirrors bilevel lines, or returns the source itself when a one-pixel
// width leaves nothing to mirror.
ZOT_Engine* ZOT_MirrorX1Bit::engine(ZOT_Engine* source) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_MirrorX1Bit::engine()");
    return nullptr;
  }
  if (source->header()->width() == 1) return source;
  return append_engine<ZOT_MirrorX1BitEngine>(*this, source);
}

bool ZOT_MirrorX1BitEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_MirrorX1BitEngine::initiate()");
    return false;
  }
  if (!ZOT_ProcessLineToLineWSEngine::initiate(header, src, dst)) return false;
  if (header->data_type() != ZOT_DataType::u_integer || header->bits_per_sample() != 1 ||
      header->samples_per_pixel() != 1) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_MirrorX1BitEngine::initiate()");
    return false;
  }
  width_ = header->width();
  return set_output_line();
}

bool ZOT_MirrorX1BitEngine::process_line(const uint8_t* src, uint8_t* dst) {
  // For 10 pixels there are 2 bytes and 2 tail bits: the first output byte reverses (src[1] >> 6)
  // | (src[0] << 2), giving pixels 9 to 2, and the second reverses src[0] >> 6, giving pixels 1
  // and 0 followed by six zero bits.
  mirror_bits(src, dst, width_);
  return true;
}

}  // namespace zot
