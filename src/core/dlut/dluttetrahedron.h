// Grid-table look-up with simplex interpolation: the pixel's grid cell is cut into n! simplices (the
// six tetrahedra of a cube for three inputs), found by ordering the pixel's positions inside the cell;
// the output is the weighted sum of that simplex's n + 1 corners. The creator and its engines.
#pragma once

#include <cstdint>

#include "core/dlut/dlut.h"
#include "core/dlut/dlutengine.h"

namespace zot {

// T the sample type, W the weight type: (uint8_t, uint32_t) with 14-bit integer weights, or
// (uint16_t, double).
template <class T, class W>
class ZOT_DLutTetrahedronEngine final : public ZOT_DLutEngine {
 public:
  using ZOT_DLutEngine::ZOT_DLutEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, uint16_t table_bits,
                uint16_t out_channels, uint16_t grid_points, bool first_channel_major, const void* table,
                const ZOT_ColorType* colour) override;
  bool on_end() override;
  bool process_line(const uint8_t* in, uint8_t* out) override;

  uint32_t cell(uint32_t value) const { return grid_index_[value]; }
  W fraction(uint32_t value) const { return fraction_[value]; }

 private:
  template <uint32_t N, uint32_t M>
  void interpolate_line(const T* in, T* out) const;

  uint16_t weight_shift_ = 0;
  W weight_one_{};
  W weight_half_{};
  // The position of each sample value inside its cell, 0 to weight_one_.
  W* fraction_ = nullptr;
};

class ZOT_DLutTetrahedron : public ZOT_DLut {
 public:
  using ZOT_DLut::ZOT_DLut;
  // The new engine, or null after a report; colour null keeps the source's colour type.
  virtual ZOT_Engine* engine(ZOT_Engine* src, uint16_t table_bits, uint16_t out_channels,
                             uint16_t grid_points, bool first_channel_major, const void* table,
                             const ZOT_ColorType* colour);
};

}  // namespace zot
