// Left-to-right mirroring of bilevel lines (1 bit, 1 sample per pixel, most significant bit first).
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"
#include "framework/io/bitreverse.h"

namespace zot {

// dst pixel i = src pixel width - 1 - i over (width + 7) / 8 bytes; the bits after the source's last
// pixel are never read and those after the destination's last pixel come out 0. Also the half turn
// of the bilevel rotation.
inline void mirror_bits(const uint8_t* src, uint8_t* dst, uint32_t width) {
  const uint32_t n = (width + 7) / 8;
  const uint32_t t = width % 8;
  if (t == 0) {
    for (uint32_t i = 0; i < n; ++i) dst[i] = ZOT_BIT_REVERSE_TABLE[src[n - 1 - i]];
    return;
  }
  // The last source byte holds the line's last t pixels in its top t bits.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    dst[i] = ZOT_BIT_REVERSE_TABLE[static_cast<uint8_t>((src[n - 1 - i] >> (8 - t)) | (src[n - 2 - i] << t))];
  }
  dst[n - 1] = ZOT_BIT_REVERSE_TABLE[static_cast<uint8_t>(src[0] >> (8 - t))];
}

class ZOT_MirrorX1Bit : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_Engine* source);
};

class ZOT_MirrorX1BitEngine final : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool process_line(const uint8_t* src, uint8_t* dst) override;

 private:
  uint32_t width_ = 0;
};

}  // namespace zot
