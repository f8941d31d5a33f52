// Joins run-length strips top to bottom: the lines of each strip follow those of the one before.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

#include "framework/engine/enginecreator.h"
#include "framework/engine/processengine.h"

namespace zot {

class ZOT_AlignYQVRLEEngine final : public ZOT_MultiInputProcessEngine {
 public:
  using ZOT_MultiInputProcessEngine::ZOT_MultiInputProcessEngine;

  // Every input run-length lines of one 1-bit unsigned sample, consecutive inputs of one width and
  // palette.
  bool initiate(const ZOT_Vector<const ZOT_Header*>& headers, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                ZOT_DstBuffer* dst);
  // Copies the next piece of the current input; an input that has ended moves the engine to the next one
  // with an empty step.
  bool execute() override;

 private:
  uint32_t input_ = 0;
  uint32_t inputs_ = 0;
};

class ZOT_AlignYQVRLE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(const ZOT_Vector<ZOT_Engine*>& sources);
};

}  // namespace zot
