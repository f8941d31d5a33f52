// CIELab pages store a* and b* as signed numbers; the library's Lab colour type holds them offset by
// half the range. This appends the look-up table that moves them (L* stays as it is).
#pragma once

#include <cstdint>

namespace zot {

class ZOT_Engine;
class ZOT_Manager;

// For 3-sample sources of 8 or 16 bits; other sources give null without a report (the caller reports).
ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source);
// The same for one plane of a planar page holding channel `channel` (0 L*, 1 a*, 2 b*); the L* plane is
// returned as it is.
ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source, uint16_t channel);

}  // namespace zot
