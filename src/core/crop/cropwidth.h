// The column crop: keeps columns x .. x + width - 1 (clipped to the image) of every raw line. The front
// picks the whole-byte copy or one of the two bilevel engines; the engine bases hold what they share.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_CropWidth : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The source itself when x is 0 and the width reaches the right edge.
  ZOT_Engine* engine(ZOT_Engine* source, uint32_t x, uint32_t width);
};

class ZOT_CropWidthEngine : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;

 protected:
  // Checks and clips the rectangle and sets the output line; false after a report.
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t x, uint32_t width);

  uint32_t first_column_ = 0;
  uint32_t columns_ = 0;
  uint32_t out_bytes_ = 0;
  uint32_t byte_offset_ = 0;  // the source byte holding the first bit of column x
};

// Bilevel lines (any samples per pixel): the bits after the clipped width are cleared by last_mask_.
class ZOT_CropWidth1BitEngine : public ZOT_CropWidthEngine {
 public:
  using ZOT_CropWidthEngine::ZOT_CropWidthEngine;

 protected:
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t x, uint32_t width);
  // Samples before column x: bit offset of the cut into the line.
  uint64_t first_bit_ = 0;
  uint8_t last_mask_ = 0xFF;
};

}  // namespace zot
