// Cropping of bilevel images held as run-length lines, without expanding them: lines outside the
// rectangle are dropped, the runs of kept lines clipped to its columns and moved to start at column 0.
#pragma once

#include <cstdint>

#include "core/qvrle/qvrlelineengine.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_CropQVRLE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The source itself when the rectangle covers the image.
  ZOT_Engine* engine(ZOT_Engine* source, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
};

class ZOT_CropQVRLEEngine final : public ZOT_QVRLELineEngine {
 public:
  using ZOT_QVRLELineEngine::ZOT_QVRLELineEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t x, uint32_t y,
                uint32_t width, uint32_t height);
  // A dropped leading line costs one call that produces nothing; the consumer's buffer calls again.
  bool execute() override;

 private:
  uint32_t first_column_ = 0;
  uint32_t last_column_ = 0;
  uint32_t first_line_ = 0;
  uint32_t last_line_ = 0;
  uint32_t lines_read_ = 0;
};

}  // namespace zot
