// The column crop of bilevel lines whose cut starts inside a byte: byte pairs shifted into place, never
// reading past the source line.
#pragma once

#include "core/crop/cropwidth.h"

namespace zot {

class ZOT_CropWidth1BitIS : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_Engine* source, uint32_t x, uint32_t width);
};

class ZOT_CropWidth1BitISEngine final : public ZOT_CropWidth1BitEngine {
 public:
  using ZOT_CropWidth1BitEngine::ZOT_CropWidth1BitEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t x, uint32_t width);
  bool process_line(const uint8_t* src, uint8_t* dst) override;

 private:
  uint32_t src_bytes_ = 0;
  uint8_t shift_ = 0;
  uint8_t back_shift_ = 0;
};

}  // namespace zot
