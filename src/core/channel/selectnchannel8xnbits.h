// Several adjacent channels of an image whose samples are 1, 2, 4 or 8 bytes: the creator and its
// engine, which copies the selected bytes of each pixel.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_SelectNChannel8xNbitsEngine final : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint16_t first,
                uint16_t count, const ZOT_ColorType* colour);
  bool execute() override;

 private:
  uint16_t bits_ = 0;
  uint16_t channels_ = 0;
  uint16_t first_ = 0;
  uint16_t count_ = 0;
  uint32_t width_ = 0;
  uint32_t src_line_bytes_ = 0;
  uint32_t line_bytes_ = 0;
};

class ZOT_SelectNChannel8xNbits : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint16_t first, uint16_t count, const ZOT_ColorType* colour);
};

}  // namespace zot
