// The base of the engines that join several inputs into one image: the inputs must share one raw
// sample format.
#pragma once

#include "framework/engine/processengine.h"

namespace zot {

class ZOT_AlignEngine : public ZOT_MultiInputProcessEngine {
 public:
  using ZOT_MultiInputProcessEngine::ZOT_MultiInputProcessEngine;

  // The first input raw, unsigned or signed integers, 1 bit with 1 sample or 8 or 16 bits; every later
  // input raw with the data type, bits, samples, colour type and palette of the one before.
  bool initiate(const ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                ZOT_DstBuffer* dst);
};

}  // namespace zot
