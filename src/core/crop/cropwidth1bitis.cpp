// Bilevel column crop starting inside a byte.
#include "core/crop/cropwidth1bitis.h"

#include "core/operation/appendengine.h"

namespace zot {

// Builds every output byte from the low bits of one source byte and the high bits of the next. The
// two shifts and the source length come from initiate(), once the base has set the bit offset, and
// process_line() relies on them.
ZOT_Engine* ZOT_CropWidth1BitIS::engine(ZOT_Engine* source, uint32_t x, uint32_t width) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_CropWidth1BitIS::engine()");
    return nullptr;
  }
  return append_engine<ZOT_CropWidth1BitISEngine>(*this, source, x, width);
}

bool ZOT_CropWidth1BitISEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                         uint32_t x, uint32_t width) {
  static constexpr const char* kText = "ZOT_CropWidth1BitISEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  if (!ZOT_CropWidth1BitEngine::initiate(header, src, dst, x, width)) return false;
  if (first_bit_ % 8 == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  src_bytes_ = static_cast<uint32_t>(header->line_bytes());
  // A cut at bit 13 gives shifts of 5 and 3, which always add up to 8.
  shift_ = static_cast<uint8_t>(first_bit_ % 8);
  back_shift_ = static_cast<uint8_t>(8 - shift_);
  return true;
}

bool ZOT_CropWidth1BitISEngine::process_line(const uint8_t* src, uint8_t* dst) {
  const uint8_t* s = src + byte_offset_;
  const uint32_t n = out_bytes_;
  // With a shift of 3, the bytes 10110101 and 01100000 give 10101011. The last output byte is left
  // out because its second source byte may not exist.
  for (uint32_t i = 0; i + 1 < n; ++i)
    dst[i] = static_cast<uint8_t>((s[i] << shift_) | (s[i + 1] >> back_shift_));
  // The last output byte takes a second source byte only when the line has one.
  uint8_t last = static_cast<uint8_t>(s[n - 1] << shift_);
  // For a 2-byte line cut at column 3 to 13 columns, 0 + 2 is not below 2, so s[2] is not read.
  if (uint64_t{byte_offset_} + n < src_bytes_) last = static_cast<uint8_t>(last | (s[n] >> back_shift_));
  dst[n - 1] = last & last_mask_;
  return true;
}

}  // namespace zot
