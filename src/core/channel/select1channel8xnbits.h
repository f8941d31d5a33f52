// One channel of an image whose samples are whole bytes: the creator and its line engine over the
// sample size (1, 2, 4 or 8 bytes; samples are copied bit for bit whatever their data type).
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

template <class T>
class ZOT_Select1Channel8xNBitsEngine final : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint16_t channel,
                const ZOT_ColorType* colour);
  bool process_line(const uint8_t* in_line, uint8_t* out_line) override {
    const T* in = reinterpret_cast<const T*>(in_line) + channel_;
    T* out = reinterpret_cast<T*>(out_line);
    for (uint32_t x = 0; x < width_; ++x, in += channels_) out[x] = *in;
    return true;
  }

 private:
  uint16_t channels_ = 0;
  uint16_t channel_ = 0;
  uint32_t width_ = 0;
};

class ZOT_Select1Channel8xNBits : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint16_t channel, const ZOT_ColorType* colour);
};

}  // namespace zot
