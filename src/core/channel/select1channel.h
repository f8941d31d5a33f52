// Selection of one channel: dispatches on the sample width (bit by bit, or sample by sample).
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_ColorType;

class ZOT_Select1Channel : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint16_t channel, const ZOT_ColorType* colour);
};

}  // namespace zot
