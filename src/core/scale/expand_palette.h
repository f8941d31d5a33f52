// Replaces the indices of a palette image by their colours, so that arithmetic scalers, which need
// samples that can be averaged, can scale it.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_ExpandPalette : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // src itself when its header has no palette.
  virtual ZOT_Engine* engine(ZOT_Engine* src);
};

// Indices of 1, 2, 4, 8 or 16 bits become the palette's channels at the palette's bits (8 or 16);
// an index beyond the palette gives a pixel of zeros.
class ZOT_ExpandPaletteEngine : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool process_line(const uint8_t* src, uint8_t* dst) override;
  bool on_end() override;

 private:
  uint32_t width_ = 0;
  uint16_t index_bits_ = 0;
  uint32_t pixel_bytes_ = 0;
  uint32_t entries_ = 0;        // 2^index bits
  uint8_t* colours_ = nullptr;  // pixel_bytes_ per possible index, zeros past the palette
};

}  // namespace zot
