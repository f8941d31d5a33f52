// The vertical mirror: plane in, lines out from the bottom up.
#include "core/mirror/mirrory.h"

#include <cstring>

#include "core/operation/appendengine.h"

namespace zot {

// Appends an engine that copies the lines of a complete source plane from last to first; a source
// of one line is returned as it is.
ZOT_Engine* ZOT_MirrorY::engine(ZOT_Engine* source) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_MirrorY::engine()");
    return nullptr;
  }
  if (source->header()->height() == 1) return source;
  return append_engine<ZOT_MirrorYEngine>(*this, source);
}

bool ZOT_MirrorYEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, "ZOT_MirrorYEngine::initiate()");
    return false;
  }
  // The base refuses a plane that does not fit 32 bits.
  if (!ZOT_ProcessPlaneToLineEngine::initiate(header, src, dst)) return false;
  // Lines are copied whole and samples are not interpreted, so the data type does not matter and
  // the byte-sized depths take any channel count.
  uint16_t bits = header->bits_per_sample();
  bool accepted =
      (bits == 1 && header->samples_per_pixel() == 1) || bits == 8 || bits == 16 || bits == 32 || bits == 64;
  if (!accepted) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_MirrorYEngine::initiate()");
    return false;
  }
  height_ = header->height();
  line_bytes_ = static_cast<uint32_t>(header->line_bytes());
  return dst_->block_bytes(line_bytes_);
}

bool ZOT_MirrorYEngine::process_line(const uint8_t* plane, uint8_t* dst) {
  std::memcpy(dst, plane + uint64_t{height_ - 1 - lines_done_} * line_bytes_, line_bytes_);
  return true;
}

}  // namespace zot
