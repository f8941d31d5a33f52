// Bringing an image to a given size: kept samples copied from the source's line, the rest filled.
#include "core/crop/fittosize.h"

#include <algorithm>
#include <cstring>

#include "core/operation/appendengine.h"

namespace zot {

// Produces exactly the requested number of lines, taking what it can from the source and filling
// the rest. The line lengths and the number of source lines to use are settled by initiate(). From
// then on execute() delivers one line per call, counted in done_, and calls fill_line() for the
// part right of the copied bytes or for a whole missing row.
ZOT_Engine* ZOT_FitToSize::engine(ZOT_Engine* source, uint32_t width, uint32_t height, uint16_t fill) {
  if (!has_header(source) || width == 0 || height == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_FitToSize::engine()");
    return nullptr;
  }
  const ZOT_Header* h = source->header();
  if (h->width() == width && h->height() == height) return source;
  return append_engine<ZOT_FitToSizeEngine>(*this, source, width, height, fill);
}

bool ZOT_FitToSizeEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                   uint32_t width, uint32_t height, uint16_t fill) {
  static constexpr const char* kText = "ZOT_FitToSizeEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  const uint16_t bits = header->bits_per_sample();
  if (!header->is_raw() || header->data_type() != ZOT_DataType::u_integer || (bits != 8 && bits != 16)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  // Measured from the source's header, because header_ is about to take the new width.
  const uint64_t source_line = header->line_bytes();
  header_.width(width);
  header_.height(height);
  const uint64_t line = header_.line_bytes();
  if (source_line == 0 || line == 0 || source_line > UINT32_MAX || line > UINT32_MAX) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  fill_ = fill;
  lines_ = height;
  source_lines_ = std::min(height, header->height());
  line_bytes_ = static_cast<uint32_t>(line);
  // A 300-byte source line fitted to 360 bytes has 300 copied and 60 filled; fitted to 240, it is
  // cut and nothing is filled.
  copied_bytes_ = static_cast<uint32_t>(std::min(source_line, line));
  return src_->block_bytes(static_cast<uint32_t>(source_line)) && dst_->block_bytes(line_bytes_);
}

// For 8-bit samples the low byte of fill_ is used, so 0x1234 fills with 0x34. For 16-bit samples
// the value goes out in the machine's own byte order. A from_byte equal to line_bytes_ writes
// nothing.
void ZOT_FitToSizeEngine::fill_line(uint8_t* out, uint64_t from_byte) const {
  if (header_.bits_per_sample() == 8) {
    std::memset(out + from_byte, static_cast<uint8_t>(fill_), line_bytes_ - from_byte);
    return;
  }
  for (uint64_t at = from_byte; at + 2 <= line_bytes_; at += 2) std::memcpy(out + at, &fill_, 2);
}

bool ZOT_FitToSizeEngine::execute() {
  if (done_ >= lines_) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  // Once the source's rows are used up it is no longer asked for lines.
  if (done_ < source_lines_) {
    const uint8_t* line = src_->get();
    if (line == nullptr) {
      dst_->release(0);
      return false;
    }
    std::memcpy(out, line, copied_bytes_);
    fill_line(out, copied_bytes_);
    // The source unit is returned after the copy has finished with its bytes. If that fails, the
    // output line is given up with 0 bytes and not counted.
    if (!src_->release_unit()) {
      dst_->release(0);
      return false;
    }
  } else {
    fill_line(out, 0);
  }
  ++done_;
  return dst_->release(line_bytes_);
}

}  // namespace zot
