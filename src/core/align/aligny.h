// Joins raw strips top to bottom into one image whose height is the sum of theirs.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "core/align/alignengine.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_AlignYEngine final : public ZOT_AlignEngine {
 public:
  using ZOT_AlignEngine::ZOT_AlignEngine;

  // All inputs of one width; each input's reader takes its own lines.
  bool initiate(const ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                ZOT_DstBuffer* dst);
  bool execute() override;

 private:
  // Moves to the first input that still has lines; false when none has.
  bool current_input();

  uint32_t input_ = 0;
  uint32_t rows_ = 0;
  uint32_t taken_ = 0;
  uint32_t produced_ = 0;
  uint32_t line_bytes_ = 0;
};

class ZOT_AlignY : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // One engine is returned as it is; null after a report.
  virtual ZOT_Engine* engine(const ZOT_Vector<ZOT_Engine*>& sources);
};

// The creators' shared first steps: no entries or a missing header is refused with `text`; one entry is
// the result. Otherwise the readers and headers are collected into srcs and headers (a failure releases
// the readers collected and reports), and *result stays null.
bool collect_inputs(ZOT_Manager* manager, const ZOT_Vector<ZOT_Engine*>& sources, const char* text,
                    ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                    ZOT_Engine** result);

}  // namespace zot
