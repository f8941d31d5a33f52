// Executes a colour-space conversion plan: reads the plan kind and appends that route's engines,
// handing each operation the data the plan holds.
#pragma once

#include <cstdint>

#include "core/colorspace/csutility.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;

class ZOT_ColorSpaceConverter : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;

  // The new last engine or null; the plan is only read.
  virtual ZOT_Engine* engine(ZOT_Engine* src, const ZOT_ColorType* colour, const ZOT_CsUtility* plan);
  // The gray-to-RGB route.
  ZOT_Engine* engine_special(ZOT_Engine* src, const ZOT_ColorType* colour);

 private:
  ZOT_Engine* table_route(ZOT_Engine* src, const ZOT_ColorType* colour, uint16_t bits,
                          const ZOT_CsUtility* plan);
  ZOT_Engine* grid_route(ZOT_Engine* src, const ZOT_ColorType* colour, uint16_t bits,
                         const ZOT_CsUtility* plan);
  ZOT_Engine* matrix_route(ZOT_Engine* src, const ZOT_ColorType* colour, uint16_t bits,
                           const ZOT_CsUtility* plan);
  ZOT_Engine* rewrite_route(ZOT_Engine* src, const ZOT_ColorType* colour);
};

}  // namespace zot
