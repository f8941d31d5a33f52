// Gray to sRGB by copying each gray sample into three channels: the creator and its engines over
// unsigned 8- and 16-bit samples.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

template <class T>
class ZOT_ColorSpaceGrayToRGBEngine final : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool process_line(const uint8_t* in_line, uint8_t* out_line) override {
    const T* in = reinterpret_cast<const T*>(in_line);
    T* out = reinterpret_cast<T*>(out_line);
    for (uint32_t x = 0; x < width_; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
    return true;
  }

 private:
  uint32_t width_ = 0;
};

class ZOT_ColorSpaceGrayToRGB : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new engine, the source itself when it already is sRGB, or null after a report.
  virtual ZOT_Engine* engine(ZOT_Engine* src);
};

}  // namespace zot
