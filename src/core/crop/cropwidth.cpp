// The column crop's front and the checks its engines share.
#include "core/crop/cropwidth.h"

#include "core/crop/crop.h"
#include "core/crop/cropwidth1bitbs.h"
#include "core/crop/cropwidth1bitis.h"
#include "core/crop/cropwidth8xnbits.h"
#include "core/operation/appendengine.h"

namespace zot {

// Chooses a column crop by bit depth and alignment, and computes the geometry those crops share.
// The front separates whole-byte samples from bilevel ones, and bilevel cuts on a byte boundary
// from those inside a byte. The initiate() methods build on one another: the clipped width and
// byte offset come first, then the bit offset and tail mask that need them.
ZOT_Engine* ZOT_CropWidth::engine(ZOT_Engine* source, uint32_t x, uint32_t width) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_CropWidth::engine()");
    return nullptr;
  }
  const ZOT_Header* h = source->header();
  if (x == 0 && width >= h->width()) return source;
  if (h->bits_per_sample() != 1) {
    ZOT_CropWidth8xNBits bytes(manager());
    return bytes.engine(source, x, width);
  }
  // With 4 samples per pixel, x = 2 starts at bit 8 and is aligned, while x = 3 starts at bit 12
  // and needs shifting.
  if (uint64_t{x} * h->samples_per_pixel() % 8 != 0) {
    ZOT_CropWidth1BitIS shifted(manager());
    return shifted.engine(source, x, width);
  }
  ZOT_CropWidth1BitBS aligned(manager());
  return aligned.engine(source, x, width);
}

bool ZOT_CropWidthEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                   uint32_t x, uint32_t width) {
  if (!ZOT_ProcessLineToLineWSEngine::initiate(header, src, dst)) return false;
  if (x >= header->width() || width == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_CropWidthEngine::initiate()");
    return false;
  }
  first_column_ = x;
  columns_ = clipped_length(x, width, header->width());
  header_.width(columns_);
  // Taken after header_ has its new width, so this is the length of the cut line, not of the
  // source line.
  out_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  // For 16-bit samples, 3 per pixel and x = 10, the offset is 60; for single bits and x = 13 it is
  // 1, rounded down.
  byte_offset_ =
      static_cast<uint32_t>(uint64_t{header->bits_per_sample()} * header->samples_per_pixel() * x / 8);
  return set_output_line();
}

bool ZOT_CropWidth1BitEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                       uint32_t x, uint32_t width) {
  if (!ZOT_CropWidthEngine::initiate(header, src, dst, x, width)) return false;
  if (header->bits_per_sample() != 1) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_CropWidth1BitEngine::initiate()");
    return false;
  }
  first_bit_ = uint64_t{x} * header->samples_per_pixel();
  uint32_t tail = static_cast<uint32_t>(uint64_t{header->samples_per_pixel()} * columns_ % 8);
  // Thirteen bits leave a tail of 5 and the mask 0xF8. A tail of 0 is handled apart, since
  // shifting by 8 would give 0 and erase a full last byte.
  last_mask_ = tail == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - tail));
  return true;
}

}  // namespace zot
