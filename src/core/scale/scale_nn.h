// Nearest-neighbour scaling of raw lines: the operation that picks the method, the width and height
// passes, the reduction of both axes in one pass and sub-sampling by whole blocks.
#pragma once

#include <cstdint>

#include "core/scale/scale.h"
#include "core/scale/scale_engine.h"

namespace zot {

// Any supported source, run-length lines included, to width x height.
class ZOT_ScaleNN : public ZOT_Scale {
 public:
  using ZOT_Scale::ZOT_Scale;
  ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, uint32_t height) override;
};

class ZOT_ScaleWidthNN : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t width);
};

class ZOT_ScaleHeightNN : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t height);
};

// Both axes at once, for targets no taller than the source.
class ZOT_ScaleShrinkNN : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t width, uint32_t height);
};

// Target pixel (i, j) is source pixel (offset x + i x block width, offset y + j x block height).
class ZOT_ScaleSS : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint32_t block_width, uint32_t block_height, uint32_t offset_x,
                             uint32_t offset_y);
};

// Each target pixel copies the source pixel under its centre; one index per target pixel.
class ZOT_ScaleWidthNNEngine : public ZOT_ScaleWidthEngine {
 public:
  using ZOT_ScaleWidthEngine::ZOT_ScaleWidthEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width);
  bool execute() override;
  bool on_end() override;
  // Byte offset of each target pixel's source pixel (its pixel index for 1-bit lines).
  const uint32_t* index_table() const { return index_; }

 private:
  uint32_t* index_ = nullptr;
  uint16_t bits_ = 0;
  uint32_t pixel_bytes_ = 0;
};

// Each target line copies the source line under its centre; every source line is read at most once.
class ZOT_ScaleHeightNNEngine : public ZOT_ScaleHeightEngine {
 public:
  using ZOT_ScaleHeightEngine::ZOT_ScaleHeightEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t height);
  bool execute() override;
  bool skip() override;

 private:
  bool hold(uint32_t row);
  bool drop();
  // After the last target line: the source lines below the last one taken, passed over.
  bool pass_over_rest_when_done();

  const uint8_t* held_ = nullptr;
  uint32_t held_row_ = 0;
};

template <class T>
class ZOT_ScaleShrinkNNEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t width,
                uint32_t height);
  bool execute() override;
  bool skip() override;
  bool on_end() override;

 private:
  // Bilevel lines: the windows of gather_bits_windowed for the first windowed_ target bytes.
  bool make_windows(uint32_t line_bytes);
  // After the last target line: the source lines below the last one taken, passed over.
  bool pass_over_rest_when_done();

  uint32_t* columns_ = nullptr;  // sample index of each target pixel's source pixel
  uint32_t* window_starts_ = nullptr;
  uint8_t* window_shifts_ = nullptr;
  uint32_t windowed_ = 0;
  uint16_t bits_ = 0;
  uint32_t dst_height_ = 0;
  uint32_t dst_width_ = 0;
  uint32_t samples_ = 0;
  uint32_t dst_line_bytes_ = 0;
  uint32_t src_last_row_ = 0;
  double row_position_ = 0.0;
  double row_step_ = 0.0;
  uint32_t consumed_ = 0;
  uint32_t produced_ = 0;
};

template <class T>
class ZOT_ScaleSSEngine : public ZOT_ProcessEngine {
 public:
  using ZOT_ProcessEngine::ZOT_ProcessEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint32_t block_width,
                uint32_t block_height, uint32_t offset_x, uint32_t offset_y);
  bool execute() override;
  bool skip() override;

 private:
  uint64_t row_of(uint32_t j) const { return uint64_t{block_height_} * j + offset_y_; }
  // After the last target line: the source lines below the last one taken, passed over.
  bool pass_over_rest_when_done();

  uint32_t dst_height_ = 0;
  uint32_t dst_width_ = 0;
  uint32_t block_width_ = 0;
  uint32_t block_height_ = 0;
  uint32_t offset_x_ = 0;
  uint32_t offset_y_ = 0;
  uint32_t consumed_ = 0;
  uint32_t produced_ = 0;
  uint32_t src_height_ = 0;
  uint16_t samples_ = 0;
};

}  // namespace zot
