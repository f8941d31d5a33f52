// The pipeline's source for data held in an input storage: raw lines (with an optional gap between
// them and big-endian samples swapped) or, for coded data, blocks of the workflow's size.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/storageengine.h"

namespace zot {

class ZOT_ReadStorageEngine final : public ZOT_ReadEngine {
 public:
  using ZOT_ReadEngine::ZOT_ReadEngine;

  // Reads from `start` on; `gap` bytes are passed over before every block but the first.
  // little_endian 1: samples are in the host's order; otherwise multi-byte samples are swapped.
  bool initiate(ZOT_InputStorage* storage, const ZOT_Header* header, ZOT_DstBuffer* dst, int64_t start,
                int64_t gap, int32_t little_endian);
  bool execute() override;

 private:
  int64_t gap_ = 0;
  uint32_t lines_done_ = 0;
  uint32_t sample_bytes_ = 1;
  int32_t little_endian_ = 1;
};

class ZOT_ReadStorage : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_InputStorage* storage, const ZOT_Header* header, int64_t start, int64_t gap,
                     int32_t little_endian);
};

}  // namespace zot
