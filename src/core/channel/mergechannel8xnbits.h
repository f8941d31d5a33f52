// Merging sources whose samples are 1, 2, 4 or 8 bytes: the creator and its engine over the sample
// size (samples are copied bit for bit).
#pragma once

#include "core/channel/mergechannelengine.h"

namespace zot {

template <class T>
class ZOT_MergeChannel8xNbitsEngine final : public ZOT_MergeChannelEngine {
 public:
  using ZOT_MergeChannelEngine::ZOT_MergeChannelEngine;

  bool initiate(const ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                ZOT_DstBuffer* dst, const ZOT_ColorType* colour);
  bool on_end() override;

 protected:
  void merge_line(uint8_t* out) override;

 private:
  // Samples per pixel of each source, in manager memory.
  uint16_t* channels_ = nullptr;
  bool planes_ = false;
};

class ZOT_MergeChannel8xNbits : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(const ZOT_Vector<ZOT_Engine*>& sources, const ZOT_ColorType* colour);
};

}  // namespace zot
