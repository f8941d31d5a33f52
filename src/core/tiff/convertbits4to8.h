// Widens 4-bit samples to 8 bits: each nibble n becomes n x 17 (0xF gives 0xFF), or stays n on palette
// images, where it is an index.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_ConvertBits4To8Engine final : public ZOT_ProcessLineToLineEngine {
 public:
  using ZOT_ProcessLineToLineEngine::ZOT_ProcessLineToLineEngine;

  // Raw 4-bit lines in; the output header has 8 bits.
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool process_line(const uint8_t* src, uint8_t* dst) override;
  bool on_end() override;

 private:
  // Two output bytes for every input byte value.
  uint8_t* table_ = nullptr;
  uint64_t samples_ = 0;
};

class ZOT_ConvertBits4To8 : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* source);
};

}  // namespace zot
