// The row crop: keeps source lines y .. y + height - 1 (clipped to the image) of a raw image.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_CropHeight : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The source itself when y is 0 and the height reaches the bottom.
  ZOT_Engine* engine(ZOT_Engine* source, uint32_t y, uint32_t height);
};

class ZOT_CropHeightEngine final : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t y,
                uint32_t height);
  // A leading line costs one call that produces nothing; the consumer's buffer calls again.
  bool execute() override;
  // Passes over one output line; before the first output that is one more leading line to drop.
  bool skip() override;

 private:
  uint32_t first_line_ = 0;
  uint32_t lines_ = 0;
  uint32_t lines_read_ = 0;
  uint32_t end_line_ = 0;  // the first source line no longer kept
  bool started_ = false;
};

}  // namespace zot
