// Whole-byte column crop.
#include "core/crop/cropwidth8xnbits.h"

#include <cstring>

#include "core/operation/appendengine.h"

namespace zot {

// Cuts columns out of lines by copying one block of bytes. The shared base computes the block's
// offset and length, and the engine's own initiate() then accepts just the sample types and depths
// for which that offset falls on a sample boundary.
ZOT_Engine* ZOT_CropWidth8xNBits::engine(ZOT_Engine* source, uint32_t x, uint32_t width) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_CropWidth8xNBits::engine()");
    return nullptr;
  }
  return append_engine<ZOT_CropWidth8xNBitsEngine>(*this, source, x, width);
}

bool ZOT_CropWidth8xNBitsEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                          uint32_t x, uint32_t width) {
  static constexpr const char* kText = "ZOT_CropWidth8xNBitsEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  if (!ZOT_CropWidthEngine::initiate(header, src, dst, x, width)) return false;
  const ZOT_DataType* type = header->data_type();
  uint16_t bits = header->bits_per_sample();
  bool types =
      type == ZOT_DataType::u_integer || type == ZOT_DataType::s_integer || type == ZOT_DataType::floating;
  // A depth such as 12 has to be refused: column 1 would start at bit 12, in the middle of a byte,
  // and the offset would round down to 1.
  if (!types || (bits != 8 && bits != 16 && bits != 32 && bits != 64)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  return true;
}

bool ZOT_CropWidth8xNBitsEngine::process_line(const uint8_t* src, uint8_t* dst) {
  // For 8-bit samples, 3 per pixel, x = 5 and 4 columns, this copies 12 bytes from offset 15.
  std::memcpy(dst, src + byte_offset_, out_bytes_);
  return true;
}

}  // namespace zot
