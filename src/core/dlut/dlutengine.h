// The base of the grid-table engines: n input channels (1 to 16) are mapped to m outputs (1 to 16)
// through a table sampled on a regular grid of 2 to 65 points per input axis.
#pragma once

#include <cstdint>

#include "framework/engine/processengine.h"

namespace zot {

class ZOT_DLutEngine : public ZOT_ProcessLineToLineWSEngine {
 public:
  static constexpr uint32_t kMaxChannels = 16;

  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;

  bool on_end() override;
  // table: grid_points^n x out_channels entries of table_bits (8 or 16) bits, outputs innermost; with
  // first_channel_major input channel 0 varies slowest. The engine keeps its own copy in the image's
  // sample width.
  virtual bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint16_t table_bits,
                        uint16_t out_channels, uint16_t grid_points, bool first_channel_major,
                        const void* table, const ZOT_ColorType* colour);

 protected:
  uint32_t in_channels_ = 0;
  uint32_t out_channels_ = 0;
  uint32_t grid_points_ = 0;
  void* table_ = nullptr;
  double scale_ = 0.0;
  uint32_t strides_[kMaxChannels] = {};
  uint32_t max_value_ = 0;
  // The cell of each sample value on an axis.
  uint32_t* grid_index_ = nullptr;
  uint32_t width_ = 0;
};

}  // namespace zot
