// Channel selection: one channel, or a run of adjacent channels, of every pixel of an interleaved image.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_ColorType;

class ZOT_SelectChannel : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // count channels from first on under colour; a count of 2 always gives colour type unknown. The new
  // engine, the source itself when nothing is to be selected, or null after a report.
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint16_t first, uint16_t count, const ZOT_ColorType* colour);
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint16_t channel, const ZOT_ColorType* colour);
};

}  // namespace zot
