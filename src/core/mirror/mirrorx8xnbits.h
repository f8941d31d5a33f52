// Left-to-right mirroring of lines whose samples are whole bytes: 8, 16, 32 or 64 bits, any number of
// samples per pixel.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

// dst pixel i = src pixel width - 1 - i, each pixel's samples kept in their order. Also the half turn
// of the rotation, one line at a time.
template <class T>
inline void mirror_pixels(const T* src, T* dst, uint32_t width, uint16_t channels) {
  const T* s = src + uint64_t{width} * channels;
  switch (channels) {
    case 1:
      for (uint32_t i = 0; i < width; ++i) dst[i] = *--s;
      return;
    case 3:
      for (uint32_t i = 0; i < width; ++i, dst += 3) {
        s -= 3;
        dst[0] = s[0];
        dst[1] = s[1];
        dst[2] = s[2];
      }
      return;
    case 4:
      for (uint32_t i = 0; i < width; ++i, dst += 4) {
        s -= 4;
        dst[0] = s[0];
        dst[1] = s[1];
        dst[2] = s[2];
        dst[3] = s[3];
      }
      return;
    default:
      for (uint32_t i = 0; i < width; ++i, dst += channels) {
        s -= channels;
        for (uint16_t c = 0; c < channels; ++c) dst[c] = s[c];
      }
  }
}

class ZOT_MirrorX8xNBits : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_Engine* source);
};

// T is the sample type chosen by the creator from data type and bits (uchar ... double).
template <class T>
class ZOT_MirrorX8xNBitsEngine final : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool process_line(const uint8_t* src, uint8_t* dst) override;

 private:
  uint32_t width_ = 0;
  uint16_t channels_ = 0;
};

}  // namespace zot
