// CIELab pages store a* and b* as signed numbers; the library's Lab colour type holds them offset by
// half the range. This appends the look-up table that moves them (L* stays as it is, and so do the
// extra samples, alpha among them, that follow a*/b*).
#pragma once

#include <cstdint>

namespace zot {

class ZOT_Engine;
class ZOT_Manager;

// For chunky sources of 8 or 16 bits with at least 3 samples per pixel (L*, a*, b*, then any extra
// samples); other sources give null without a report (the caller reports).
ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source);
// The same for one plane of a planar page holding sample `channel` (0 L*, 1 a*, 2 b*, 3 and later
// extra samples): only the a* and b* planes are shifted, every other plane is returned as it is.
ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source, uint16_t channel);

}  // namespace zot
