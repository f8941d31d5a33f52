// Shared set-up and end of the run-length line engines.
#include "core/qvrle/qvrlelineengine.h"

#include "framework/buffer/dstbuffer.h"
#include "framework/manager/manager.h"
#include "lib/qvrle/qvrle.h"

namespace zot {

// Holds the set-up and teardown that run-length line engines share: accepts_runs screens the
// header, start_lines creates the reader and sizes the destination unit, and on_end drops the
// reader.
bool ZOT_QVRLELineEngine::accepts_runs(const ZOT_Header* header, const char* text) {
  if (ZOT_QVRLELine::is_run_length(header)) return true;
  ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
  return false;
}

bool ZOT_QVRLELineEngine::start_lines(const ZOT_Header* source, uint32_t out_width, const char* text) {
  // Tested in 64 bits first, so the 32-bit size passed to block_bytes below cannot have wrapped.
  if (qvrle_line_bytes64(out_width) > UINT32_MAX) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  lines_ = ZOT_QVRLELine::create(manager(), src_, source);
  return lines_ != nullptr && dst_->block_bytes(qvrle_line_bytes(out_width));
}

bool ZOT_QVRLELineEngine::on_end() {
  if (lines_ != nullptr) lines_->release();
  // Cleared so that a repeated on_end does not release the reader twice.
  lines_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

}  // namespace zot
