// One-dimensional look-up tables: every sample is replaced by the entry of its channel's table at the
// sample's value; the entries' width and type become the output's (so a table can change sample type).
#pragma once

#include "core/lut/lutdata.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;

class ZOT_Lut : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new last engine, or null after a report; colour null keeps the source's colour type. The
  // engine copies the table, so the record may go as soon as this returns.
  virtual ZOT_Engine* engine(ZOT_Engine* src, const ZOT_LutData* lut, const ZOT_ColorType* colour);
};

}  // namespace zot
