// Nearest-neighbour scaling of run-length (qv_rle) images without expanding them to pixels: a height
// pass that chooses whole lines and a width pass that maps the ends of every run.
#pragma once

#include <cstdint>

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

// Reads run-length lines one after another, each run checked against the width and the runs before
// it, so a damaged line is reported instead of overrunning a destination unit.
class ZOT_QVRLELineInput {
 public:
  // `text` names the reporting engine.
  bool initiate(ZOT_Manager* manager, ZOT_SrcBuffer* src, uint32_t width, uint32_t height, const char* text);
  void end();
  // The next line into runs(); false at the end of the data or after a report.
  bool next_line();
  // (start, end) pairs of the current line.
  const uint32_t* runs() const { return runs_; }
  uint32_t count() const { return count_; }
  uint32_t lines_read() const { return lines_read_; }

 private:
  bool next_block();
  bool corrupt();

  ZOT_Manager* manager_ = nullptr;
  ZOT_SrcBuffer* src_ = nullptr;
  const char* text_ = "";
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t lines_read_ = 0;
  uint32_t* runs_ = nullptr;
  uint32_t count_ = 0;
  const uint8_t* block_ = nullptr;
  uint32_t block_length_ = 0;
  uint32_t offset_ = 0;
};

// Writes (start, end) pairs and the closing pair as one line into a destination unit.
bool write_qvrle_line(ZOT_DstBuffer* dst, const uint32_t* runs, uint32_t count);

class ZOT_ScaleWidthQVRLEEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width);
  bool on_end() override;

 protected:
  double ratio_ = 0.0;  // target width / source width
  uint32_t lines_done_ = 0;
  uint32_t src_height_ = 0;
  uint32_t dst_width_ = 0;
  ZOT_QVRLELineInput input_;
  uint32_t* out_runs_ = nullptr;
};

class ZOT_ScaleWidthNNQVRLEEngine : public ZOT_ScaleWidthQVRLEEngine {
 public:
  using ZOT_ScaleWidthQVRLEEngine::ZOT_ScaleWidthQVRLEEngine;
  bool execute() override;
};

class ZOT_ScaleHeightQVRLEEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height);
  bool on_end() override;

 protected:
  uint32_t produced_ = 0;
  double step_ = 0.0;
  double position_ = 0.0;
  uint32_t dst_height_ = 0;
  uint32_t src_height_ = 0;
  ZOT_QVRLELineInput input_;
};

// Target line j copies source line trunc(step / 2 + j x step); lines in between are read past, and a
// line used again is kept rather than read again.
class ZOT_ScaleHeightNNQVRLEEngine : public ZOT_ScaleHeightQVRLEEngine {
 public:
  using ZOT_ScaleHeightQVRLEEngine::ZOT_ScaleHeightQVRLEEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height);
  bool execute() override;
};

}  // namespace zot
