// Execution loops of the line-to-line, plane-to-line and multi-input engines.
#include "framework/engine/processengine.h"

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

// Joins an output half to one or several inputs and runs the work line by line or from a whole
// plane. Initiate sets up the output before the input, and on_end closes them the other way round.
// The execute loops obtain input and an output place, call the derived process_line, and release
// the output with a full line or with 0 after a failure. They count lines_done_ against the height
// in header_, the output header.
bool ZOT_ProcessEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  return ZOT_BufferOutputEngine::initiate(header, dst) && ZOT_BufferInputEngine::initiate(header, src);
}

bool ZOT_ProcessEngine::on_end() {
  // The result is held so that the output half still ends when the input half fails.
  bool input = ZOT_BufferInputEngine::on_end(initiated());
  return ZOT_BufferOutputEngine::on_end() && input;
}

// ---- line to line

bool ZOT_ProcessLineToLineEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  if (!header->is_raw()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ProcessLineToLineEngine::initiate()");
    return false;
  }
  // This unit follows the input header; the output line is set separately by set_output_line and
  // may have another length.
  return src_->block_bytes(static_cast<uint32_t>(header->line_bytes()));
}

// Computes the unit from header_ at the moment of the call, so a later change to the header needs
// another call.
bool ZOT_ProcessLineToLineEngine::set_output_line() {
  return dst_->block_bytes(static_cast<uint32_t>(header_.line_bytes()));
}

bool ZOT_ProcessLineToLineEngine::execute() {
  if (lines_done_ >= header_.height()) return false;
  const uint8_t* in = src_->get();
  if (in == nullptr) return false;
  uint8_t* out = dst_->get();
  if (out == nullptr) {
    // The input line was already taken, so it is given back before leaving; lines_done_ stays as
    // it was.
    src_->release_unit();
    return false;
  }
  bool processed = process_line(in, out);
  bool out_released = dst_->release(processed ? static_cast<uint32_t>(header_.line_bytes()) : 0);
  bool in_released = src_->release_unit();
  // Counts the line even when processing or a release failed.
  ++lines_done_;
  return processed && out_released && in_released;
}

bool ZOT_ProcessLineToLineWSEngine::skip() {
  if (lines_done_ >= header_.height()) return false;
  // Skipped and executed lines share this count: with height 10, three skips leave seven lines to
  // execute. No output place is taken for a skipped line.
  ++lines_done_;
  return src_->skip();
}

// ---- plane to line

bool ZOT_ProcessPlaneToLineEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  uint64_t plane = 0;
  if (!header->is_raw() || !checked_mul(header->line_bytes(), header->height(), &plane)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_ProcessPlaneToLineEngine::initiate()");
    return false;
  }
  return src_->block_bytes(static_cast<uint32_t>(plane));
}

bool ZOT_ProcessPlaneToLineEngine::execute() {
  if (lines_done_ >= header_.height()) return false;
  // The plane is fetched once and its pointer kept: with height 3, the first call gets it and the
  // next two reuse it.
  if (plane_ == nullptr) {
    plane_ = src_->get();
    if (plane_ == nullptr) return false;
  }
  uint8_t* out = dst_->get();
  if (out == nullptr) {
    src_->release_unit();
    // The pointer must not outlive the released unit; null makes a further call fetch again.
    plane_ = nullptr;
    return false;
  }
  bool processed = process_line(plane_, out);
  bool released = dst_->release(processed ? static_cast<uint32_t>(header_.line_bytes()) : 0);
  // Advanced only after process_line, which reads it as the index of the line to produce.
  ++lines_done_;
  return processed && released;
}

// ---- several inputs

bool ZOT_MultiInputProcessEngine::initiate(const ZOT_Vector<const ZOT_Header*>& headers,
                                           ZOT_Vector<ZOT_SrcBuffer*>& srcs, ZOT_DstBuffer* dst) {
  if (headers.empty()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_MultiInputProcessEngine::initiate()");
    return false;
  }
  // The first input's header becomes the output header, which is why an empty list is refused
  // above.
  return ZOT_BufferOutputEngine::initiate(headers[0], dst) && ZOT_NBuffersInputEngine::initiate(headers, srcs);
}

bool ZOT_MultiInputProcessEngine::on_end() {
  bool input = ZOT_NBuffersInputEngine::on_end(initiated());
  return ZOT_BufferOutputEngine::on_end() && input;
}

}  // namespace zot
