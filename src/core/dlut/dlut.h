// The base of the multi-dimensional look-up-table operations.
#pragma once

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_DLut : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
};

}  // namespace zot
