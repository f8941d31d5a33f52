// Per-pixel colour conversion through a point converter held by a shared handle (the HSL routes):
// the creator and its engines over unsigned 8- and 16-bit samples.
#pragma once

#include <cstdint>

#include "core/colorspace/pointconverter.h"
#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"
#include "framework/utility/sharedhandle.h"

namespace zot {

template <class T>
class ZOT_ColorSpaceConverterPtoPEngine final : public ZOT_ProcessLineToLineEngine {
 public:
  using ZOT_ProcessLineToLineEngine::ZOT_ProcessLineToLineEngine;

  // The handle comes by value: the engine keeps a share of the converter until it ends.
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                ZOT_SharedHandle<ZOT_CsPointConverter<T>> handle, const ZOT_ColorType* colour);
  // One call of the converter per line; its per-pixel rule is inlined there.
  bool process_line(const uint8_t* in, uint8_t* out) override {
    converter_->convert_line(reinterpret_cast<const T*>(in), reinterpret_cast<T*>(out), width_);
    return true;
  }

 private:
  uint16_t in_channels_ = 0;
  uint16_t out_channels_ = 0;
  uint32_t width_ = 0;
  ZOT_SharedHandle<ZOT_CsPointConverter<T>> handle_;
  const ZOT_CsPointConverter<T>* converter_ = nullptr;
};

class ZOT_ColorSpaceConverterPtoP : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // s_rgb to hsl and back; the new engine, the source itself when it already has the colour type, or
  // null after a report.
  virtual ZOT_Engine* engine(ZOT_Engine* src, const ZOT_ColorType* colour);
};

}  // namespace zot
