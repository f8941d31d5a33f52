// Selection of several adjacent channels: dispatches on the sample width.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_ColorType;

class ZOT_SelectNChannel : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint16_t first, uint16_t count, const ZOT_ColorType* colour);
};

}  // namespace zot
