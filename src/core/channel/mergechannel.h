// Channel merging: several images of one size and sample format, one line of each at a time, become
// one interleaved image of the given colour type (the planar pages of the TIFF reader).
#pragma once

#include <framework/zot_vector>

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_ColorType;

class ZOT_MergeChannel : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The merged image's engine, the single source itself when there is one, or null after a report.
  virtual ZOT_Engine* engine(const ZOT_Vector<ZOT_Engine*>& sources, const ZOT_ColorType* colour);
};

}  // namespace zot
