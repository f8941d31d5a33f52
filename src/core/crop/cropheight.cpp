// The row crop: leading lines are skipped through the reader, kept lines copied straight into the
// destination unit.
#include "core/crop/cropheight.h"

#include "core/crop/crop.h"
#include "core/operation/appendengine.h"

namespace zot {

// Keeps a band of lines by counting source lines in lines_read_. Until that count reaches
// first_line_, execute() drops one line per call; from there to end_line_ it reads each line
// directly into the destination's unit, then reports the end by returning false. A skip() moves
// the same counter, so both methods must agree on it.
ZOT_Engine* ZOT_CropHeight::engine(ZOT_Engine* source, uint32_t y, uint32_t height) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_CropHeight::engine()");
    return nullptr;
  }
  if (y == 0 && height >= source->header()->height()) return source;
  return append_engine<ZOT_CropHeightEngine>(*this, source, y, height);
}

bool ZOT_CropHeightEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                    uint32_t y, uint32_t height) {
  static constexpr const char* kText = "ZOT_CropHeightEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  const ZOT_DataType* type = header->data_type();
  uint16_t bits = header->bits_per_sample();
  bool types =
      type == ZOT_DataType::u_integer || type == ZOT_DataType::s_integer || type == ZOT_DataType::floating;
  bool sizes = bits == 1 || bits == 8 || bits == 16 || bits == 32 || bits == 64;
  if (!header->is_raw() || !types || !sizes) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  // This test has to come before clipped_length(), which subtracts y from the image height and
  // would wrap for a larger y.
  if (y >= header->height() || height == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  first_line_ = y;
  lines_ = clipped_length(y, height, header->height());
  // With y = 10, height = 50 and 40 source lines, lines_ is 30 and end_line_ is 40.
  end_line_ = y + lines_;
  header_.height(lines_);
  uint32_t line = static_cast<uint32_t>(header->line_bytes());
  return src_->block_bytes(line) && dst_->block_bytes(line);
}

bool ZOT_CropHeightEngine::execute() {
  if (lines_read_ < first_line_) {
    ++lines_read_;
    return src_->skip();
  }
  if (lines_read_ >= end_line_) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  started_ = true;
  bool copied = src_->get(out, nullptr);
  // The destination unit is given back on both paths; 0 bytes marks a failed read, which also
  // leaves lines_read_ unchanged.
  bool committed = dst_->release(copied ? dst_->block_bytes() : 0);
  if (!copied) return false;
  ++lines_read_;
  bool returned = src_->release_unit();
  return committed && returned;
}

bool ZOT_CropHeightEngine::skip() {
  if (lines_read_ >= end_line_) return false;
  ++lines_read_;
  // The skipped output line still lies ahead in the source: one more leading line is dropped, and
  // end_line_ stays, so one output line fewer is produced.
  if (!started_) ++first_line_;
  return src_->skip();
}

}  // namespace zot
