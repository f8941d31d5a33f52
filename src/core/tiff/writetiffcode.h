// The TIFF writer: copies a page's coded strips into a new TIFF file behind a directory built from the
// page's attributes, without decoding them. The strips are built one at a time as they are written, so
// that a page of many strips costs the memory of one.
#pragma once

#include <framework/zot_vector>

#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_OutputStorage;
class ZOT_StripSet;
class ZOT_WriteTIFFOption;
class ZOT_WriteTIFFStorage;

class ZOT_WriteTIFFCode : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;

  // The engine to pull, one strip per execute, or null after a report.
  virtual ZOT_Engine* engine(ZOT_Engine* strip, ZOT_WriteTIFFStorage* storage,
                             const ZOT_WriteTIFFOption* option);
  virtual ZOT_Engine* engine(const ZOT_Vector<ZOT_Engine*>& strips, ZOT_WriteTIFFStorage* storage,
                             const ZOT_WriteTIFFOption* option);
  virtual ZOT_Engine* engine(ZOT_Engine* strip, ZOT_OutputStorage* storage,
                             const ZOT_WriteTIFFOption* option);
  virtual ZOT_Engine* engine(const ZOT_Vector<ZOT_Engine*>& strips, ZOT_OutputStorage* storage,
                             const ZOT_WriteTIFFOption* option);
  // Over strips built when each is written and let go after it (the engine holds the set).
  virtual ZOT_Engine* engine(ZOT_StripSet* strips, ZOT_WriteTIFFStorage* storage,
                             const ZOT_WriteTIFFOption* option);
};

}  // namespace zot
