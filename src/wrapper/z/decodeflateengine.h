// The Deflate decoding engine: one zlib inflate stream per strip, whose memory comes from the
// request's manager, producing one raw row per execute.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "framework/engine/processengine.h"

namespace zot {

class ZOT_DecodeFlateEngine final : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool execute() override;
  bool on_end() override;

 private:
  // Fills the row after a stream that ended before the page did.
  bool fill_row(uint8_t* row);

  z_stream stream_{};
  int32_t flush_mode_ = Z_SYNC_FLUSH;
  int32_t last_result_ = Z_OK;
  uint64_t expected_output_ = 0;
  uint64_t delivered_ = 0;
  bool inflating_ = false;
  bool unit_held_ = false;
  bool ended_early_ = false;
};

}  // namespace zot
