// Nearest-neighbour scaling of run-length (qv_rle) images without expanding them to pixels: a height
// pass that chooses whole lines and a width pass that maps the ends of every run.
#pragma once

#include <cstdint>

#include "core/qvrle/qvrlelineengine.h"
#include "core/scale/scale.h"
#include "core/scale/scale_engine.h"

namespace zot {

class ZOT_ScaleNNQVRLE : public ZOT_Scale {
 public:
  using ZOT_Scale::ZOT_Scale;
  ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, uint32_t height) override;
};

class ZOT_ScaleWidthNNQVRLE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t width);
};

class ZOT_ScaleHeightNNQVRLE : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t height);
};

// The source's lines come from the checked line reader of the base; the output line is built in its run
// vector, which holds the longest source line from the start.
class ZOT_ScaleWidthQVRLEEngine : public ZOT_QVRLELineEngine {
 public:
  using ZOT_QVRLELineEngine::ZOT_QVRLELineEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width);

 protected:
  double ratio_ = 0.0;  // target width / source width
  uint32_t lines_done_ = 0;
  uint32_t src_height_ = 0;
  uint32_t dst_width_ = 0;
};

class ZOT_ScaleWidthNNQVRLEEngine : public ZOT_ScaleWidthQVRLEEngine {
 public:
  using ZOT_ScaleWidthQVRLEEngine::ZOT_ScaleWidthQVRLEEngine;
  bool execute() override;
};

class ZOT_ScaleHeightQVRLEEngine : public ZOT_QVRLELineEngine {
 public:
  using ZOT_QVRLELineEngine::ZOT_QVRLELineEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height);

 protected:
  uint32_t produced_ = 0;
  double step_ = 0.0;
  double position_ = 0.0;
  uint32_t dst_height_ = 0;
  uint32_t src_height_ = 0;
  uint32_t lines_read_ = 0;
};

// Target line j copies source line trunc(step / 2 + j x step); the passes only move down, so lines are
// read one after another: lines in between are read past, and a line used again is kept.
class ZOT_ScaleHeightNNQVRLEEngine : public ZOT_ScaleHeightQVRLEEngine {
 public:
  using ZOT_ScaleHeightQVRLEEngine::ZOT_ScaleHeightQVRLEEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height);
  bool execute() override;
};

}  // namespace zot
