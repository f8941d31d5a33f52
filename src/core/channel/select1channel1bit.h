// One channel of a 1-bit image: the creator and its engine, with unrolled paths for the common 3- and
// 4-channel layouts.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_Select1Channel1bitEngine final : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint16_t channel,
                const ZOT_ColorType* colour);
  bool execute() override;
  // Builds one output line (cleared first) from one source line.
  void select_line(const uint8_t* in, uint8_t* out) const;

 private:
  uint16_t channels_ = 0;
  uint16_t channel_ = 0;
  uint32_t width_ = 0;
  uint32_t line_bytes_ = 0;
};

class ZOT_Select1Channel1bit : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint16_t channel, const ZOT_ColorType* colour);
};

}  // namespace zot
