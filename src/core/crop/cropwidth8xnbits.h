// The column crop of lines whose samples are whole bytes: one block copy per line.
#pragma once

#include "core/crop/cropwidth.h"

namespace zot {

class ZOT_CropWidth8xNBits : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_Engine* source, uint32_t x, uint32_t width);
};

class ZOT_CropWidth8xNBitsEngine final : public ZOT_CropWidthEngine {
 public:
  using ZOT_CropWidthEngine::ZOT_CropWidthEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t x, uint32_t width);
  bool process_line(const uint8_t* src, uint8_t* dst) override;
};

}  // namespace zot
