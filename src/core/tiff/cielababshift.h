// CIELab pages store a* and b* as signed numbers; the library's Lab colour type holds them offset by
// half the range. This appends the engine that moves them (L* stays as it is, and so do the extra
// samples, alpha among them, that follow a*/b*).
#pragma once

#include <cstdint>

#include "framework/engine/processengine.h"

namespace zot {

class ZOT_Engine;
class ZOT_Manager;

// For chunky sources of 8 or 16 bits with at least 3 samples per pixel (L*, a*, b*, then any extra
// samples); other sources give null without a report (the caller reports).
ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source);
// The same for one plane of a planar page holding sample `channel` (0 L*, 1 a*, 2 b*, 3 and later
// extra samples): only the a* and b* planes are shifted, every other plane is returned as it is.
ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source, uint16_t channel);

// v -> (v - half range) mod range is a flip of the sample's top bit, so the shift needs no table: its
// memory is its lines', whatever the number of samples a pixel has. Samples of type T (8 or 16 bits)
// come in as bit patterns and go out unsigned.
template <class T>
class ZOT_CielabShiftEngine final : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;

  // `whole_plane`: every sample is an a* or b*; otherwise samples 1 and 2 of each pixel are.
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, bool whole_plane);
  bool process_line(const uint8_t* src, uint8_t* dst) override;

 private:
  static constexpr T kTopBit = static_cast<T>(T{1} << (8 * sizeof(T) - 1));

  bool whole_plane_ = false;
  uint32_t width_ = 0;
  uint32_t samples_ = 0;
};

}  // namespace zot
