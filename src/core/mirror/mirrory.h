// Top-to-bottom mirroring of raw images: the whole source image is held and its lines are written in
// reverse order.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_MirrorY : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new last engine, the source itself for a one-line image, or null after a report.
  ZOT_Engine* engine(ZOT_Engine* source);
};

class ZOT_MirrorYEngine final : public ZOT_ProcessPlaneToLineEngine {
 public:
  using ZOT_ProcessPlaneToLineEngine::ZOT_ProcessPlaneToLineEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool process_line(const uint8_t* plane, uint8_t* dst) override;

 private:
  uint32_t height_ = 0;
  uint32_t line_bytes_ = 0;
};

}  // namespace zot
