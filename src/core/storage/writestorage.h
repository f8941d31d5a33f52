// The sink that writes its source's lines (or coded blocks) into an output storage from a start
// position, with an optional gap before every line but the first and zero padding after each.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/storageengine.h"

namespace zot {

class ZOT_WriteStorageEngine final : public ZOT_WriteEngine {
 public:
  using ZOT_WriteEngine::ZOT_WriteEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage, int64_t start,
                int64_t padding, int64_t gap, int32_t little_endian);
  bool execute() override;
  // Gives the line buffer back, then ends as a write engine.
  bool on_end() override;

 private:
  bool write_padding();

  int64_t padding_ = 0;
  int64_t gap_ = 0;
  uint32_t height_ = 0;
  uint32_t lines_done_ = 0;
  uint32_t unit_ = 0;
  bool raw_ = true;
  uint8_t last_byte_mask_ = 0xFF;
  uint16_t sample_bytes_ = 1;
  int32_t little_endian_ = 1;
  uint8_t* line_ = nullptr;
};

class ZOT_WriteStorage : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_Engine* source, ZOT_OutputStorage* storage, int64_t start, int64_t padding,
                     int64_t gap, int32_t little_endian);
};

}  // namespace zot
