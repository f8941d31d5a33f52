// Merging one-channel 1-bit planes bit by bit: the creator and its engine (3 and 4 planes take 8
// pixels per step).
#pragma once

#include "core/channel/mergechannelengine.h"

namespace zot {

class ZOT_MergeChannel1bitEngine final : public ZOT_MergeChannelEngine {
 public:
  using ZOT_MergeChannelEngine::ZOT_MergeChannelEngine;

  bool initiate(const ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                ZOT_DstBuffer* dst, const ZOT_ColorType* colour);

 protected:
  void merge_line(uint8_t* out) override;
};

class ZOT_MergeChannel1bit : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(const ZOT_Vector<ZOT_Engine*>& sources, const ZOT_ColorType* colour);
};

}  // namespace zot
