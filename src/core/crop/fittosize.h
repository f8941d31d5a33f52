// An image brought to a given size: the source's rows and samples within it, and what the source lacks
// (columns right of it, rows below it) filled with one sample value. Decoders whose coded frame states
// a size of its own use it to deliver exactly the size their page has.
#pragma once

#include <cstdint>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_FitToSize : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The source itself when it has the size already; null after a report (no source, a size of 0, or a
  // source that is not raw 8- or 16-bit unsigned samples).
  ZOT_Engine* engine(ZOT_Engine* source, uint32_t width, uint32_t height, uint16_t fill);
};

class ZOT_FitToSizeEngine final : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width,
                uint32_t height, uint16_t fill);
  bool execute() override;

 private:
  // A whole line of the fill value.
  void fill_line(uint8_t* out, uint64_t from_byte) const;

  uint16_t fill_ = 0;
  uint32_t lines_ = 0;
  uint32_t done_ = 0;
  uint32_t source_lines_ = 0;  // lines taken from the source, at most the output's
  uint32_t copied_bytes_ = 0;  // bytes of each source line kept
  uint32_t line_bytes_ = 0;
};

}  // namespace zot
