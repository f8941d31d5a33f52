// Rotation by right angles: the front that hands each kind of raster to its rotation.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;

class ZOT_Rotate90 : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // Turns the image clockwise by `angle` degrees (a multiple of 90; negative angles turn the other
  // way). The new last engine, the source itself when nothing turns, or null after a report.
  ZOT_Engine* engine(ZOT_Engine* source, int32_t angle);
};

}  // namespace zot
