// The Deflate decoding engine: one zlib inflate stream per strip, whose memory comes from the
// request's manager, inflating many rows per call into its destination, which hands them out row by
// row.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "framework/engine/processengine.h"

namespace zot {

class ZOT_DecodeFlateEngine final : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  // Inflates the next piece of the page: the whole strip, or as many rows as a piece holds.
  bool execute() override;
  bool on_end() override;

 private:
  // Inflates into `out` until `wanted` bytes are there or the stream ends: the bytes made, or -1 after
  // the report of a damaged stream. `released` turns false when giving a source unit back fails.
  int64_t inflate_into(uint8_t* out, uint32_t wanted, bool* released);
  bool release_source_unit();

  z_stream stream_{};
  int32_t flush_mode_ = Z_SYNC_FLUSH;
  int32_t last_result_ = Z_OK;
  uint64_t expected_output_ = 0;
  uint64_t delivered_ = 0;
  bool inflating_ = false;
  bool unit_held_ = false;
};

}  // namespace zot
