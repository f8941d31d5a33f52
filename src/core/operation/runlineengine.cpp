// Shared set-up and end of the run-length line engines.
#include "core/operation/runlineengine.h"

#include "framework/buffer/dstbuffer.h"
#include "framework/manager/manager.h"

namespace zot {

// Checks that the input is run-length lines of one bit and one sample, sizes the source and
// destination units for them, and returns the reader's unit at the end.
bool ZOT_RunLineEngine::accepts_runs(const ZOT_Header* header, const char* text) {
  if (header->encode_type() == ZOT_EncodeType::qv_rle() && header->bits_per_sample() == 1 &&
      header->samples_per_pixel() == 1) {
    return true;
  }
  ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
  return false;
}

bool ZOT_RunLineEngine::start_lines(uint32_t src_width, uint32_t out_width, const char* text) {
  // Computed in 64 bits so that too wide a line is refused, not wrapped; an out_width of 10 gives
  // 11 / 2 * 8 + 8 = 48 bytes.
  uint64_t unit = run_line_bytes64(out_width);
  if (unit > UINT32_MAX) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  return lines_.initiate(src_, src_width) && dst_->block_bytes(static_cast<uint32_t>(unit));
}

bool ZOT_RunLineEngine::on_end() {
  lines_.finish();
  return ZOT_ProcessEngine::on_end();
}

}  // namespace zot
