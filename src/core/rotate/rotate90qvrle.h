// Rotation by right angles of bilevel images held as run-length lines, without expanding them to
// pixels: the source is traced once into the runs of every output line, then one line is written per
// call.
#pragma once

#include <cstdint>

#include "core/qvrle/qvrlelineengine.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_EdgeList;

class ZOT_Rotate90QVRLE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  // The new last engine, the source itself for a multiple of 360 degrees, or null after a report (an
  // angle that is not a multiple of 90 among them).
  ZOT_Engine* engine(ZOT_Engine* source, int32_t angle);
};

class ZOT_Rotate90QVRLEEngine final : public ZOT_QVRLELineEngine {
 public:
  using ZOT_QVRLELineEngine::ZOT_QVRLELineEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, int32_t angle);
  bool execute() override;
  bool on_end() override;

 private:
  bool build();

  ZOT_EdgeList* edges_ = nullptr;
  uint32_t src_width_ = 0;
  uint32_t src_height_ = 0;
  uint32_t out_height_ = 0;
  uint32_t lines_done_ = 0;
  int32_t angle_ = 0;
};

}  // namespace zot
