// Left-to-right mirroring of raw images: the front that picks the bilevel or the whole-byte engine.
#pragma once

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;

class ZOT_MirrorX : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new last engine, the source itself for a one-pixel-wide image, or null after a report.
  ZOT_Engine* engine(ZOT_Engine* source);
};

}  // namespace zot
