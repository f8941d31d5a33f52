// Inversion of bilevel images held as run-length lines: each output line holds the gaps between the
// source line's runs.
#pragma once

#include <cstdint>

#include "core/qvrle/qvrlelineengine.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_NotQVRLE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  ZOT_Engine* engine(ZOT_Engine* source);
};

class ZOT_NotQVRLEEngine final : public ZOT_QVRLELineEngine {
 public:
  using ZOT_QVRLELineEngine::ZOT_QVRLELineEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst);
  bool execute() override;

 private:
  uint32_t lines_done_ = 0;
  uint32_t last_pixel_ = 0;
};

}  // namespace zot
