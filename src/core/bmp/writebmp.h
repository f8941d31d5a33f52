// The creators of the BMP writer: the last stage of a page image, writing a complete BMP file image
// into an output storage (one row per execute).
#pragma once

#include "core/bmp/writebmprawengine.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_WriteBMPRaw : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage,
                     const ZOT_WriteBMPOption* option);
};

class ZOT_WriteBMP : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // Only uncompressed images (compression 0): 1 to 5 are unsupported, other values invalid.
  ZOT_Engine* engine(ZOT_Engine* source, ZOT_OutputStorage* storage, const ZOT_WriteBMPOption* option);
  // The size of the file image the engine would write from the source, known before anything is
  // written; 0 after the report that creating the engine would make.
  uint32_t file_size(ZOT_Engine* source, const ZOT_WriteBMPOption* option);

 private:
  // The source and option checks both operations make; false after a report.
  bool accepts(ZOT_Engine* source, const ZOT_WriteBMPOption* option);
};

}  // namespace zot
