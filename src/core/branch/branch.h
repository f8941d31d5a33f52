// Fans one engine's output out to several consumers, each reading it in full.
#pragma once

#include <framework/zot_vector>

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Branch : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // n engines that each deliver the source's output; empty after a report.
  ZOT_Vector<ZOT_Engine*> engine(ZOT_Engine* source, uint32_t n);
};

}  // namespace zot
