// Inversion: every sample of a raw line becomes its complement in its bit width (1, 8 or 16 bits,
// unsigned, no palette); run-length images go to the run-list complement.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_Not : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new last engine or null after a report.
  ZOT_Engine* engine(ZOT_Engine* source);
};

// Its skip runs execute, so a skipped line is still produced.
class ZOT_OpNotEngine final : public ZOT_ProcessLineToLineEngine {
 public:
  using ZOT_ProcessLineToLineEngine::ZOT_ProcessLineToLineEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  // Inverts whole bytes: in a bilevel line the bits after the last pixel are inverted too.
  bool process_line(const uint8_t* src, uint8_t* dst) override;

 private:
  uint32_t line_bytes_ = 0;
};

}  // namespace zot
