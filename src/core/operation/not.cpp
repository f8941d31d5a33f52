// Bytewise inversion of raw lines.
#include "core/operation/not.h"

#include "core/operation/appendengine.h"
#include "core/operation/notqvrle.h"

namespace zot {

// Inverts raw lines byte by byte, and hands run-length sources to a separate creator because their
// data are runs, not samples.
ZOT_Engine* ZOT_Not::engine(ZOT_Engine* source) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Not::engine()");
    return nullptr;
  }
  if (source->header()->encode_type() == ZOT_EncodeType::qv_rle()) {
    ZOT_NotQVRLE runs(manager());
    return runs.engine(source);
  }
  return append_engine<ZOT_OpNotEngine>(*this, source);
}

bool ZOT_OpNotEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  static constexpr const char* kText = "ZOT_OpNotEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  if (!ZOT_ProcessLineToLineEngine::initiate(header, src, dst)) return false;
  uint16_t bits = header->bits_per_sample();
  // With a palette the samples are indexes, and inverting them would pick other entries instead of
  // inverting the colours.
  if ((bits != 1 && bits != 8 && bits != 16) || header->data_type() != ZOT_DataType::u_integer ||
      !header->palette().empty()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  line_bytes_ = static_cast<uint32_t>(header->line_bytes());
  return set_output_line();
}

// Complementing bytes needs no case per depth, because no bit depends on its neighbours: the
// 16-bit sample 0x1234 becomes 0xEDCB in either byte order, and 8-bit 200 becomes 55.
bool ZOT_OpNotEngine::process_line(const uint8_t* src, uint8_t* dst) {
  for (uint32_t k = 0; k < line_bytes_; ++k) dst[k] = static_cast<uint8_t>(~src[k]);
  return true;
}

}  // namespace zot
