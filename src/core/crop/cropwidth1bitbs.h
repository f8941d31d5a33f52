// The column crop of bilevel lines whose cut starts on a byte boundary: a block copy and a mask.
#pragma once

#include "core/crop/cropwidth.h"

namespace zot {

class ZOT_CropWidth1BitBS : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_Engine* source, uint32_t x, uint32_t width);
};

class ZOT_CropWidth1BitBSEngine final : public ZOT_CropWidth1BitEngine {
 public:
  using ZOT_CropWidth1BitEngine::ZOT_CropWidth1BitEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t x, uint32_t width);
  bool process_line(const uint8_t* src, uint8_t* dst) override;
};

}  // namespace zot
