// CIELab pages store a* and b* as signed numbers; the library's Lab colour type holds them offset by
// half the range. This appends the look-up table that moves them (L* stays as it is).
#pragma once

namespace zot {

class ZOT_Engine;
class ZOT_Manager;

// For 3-sample sources of 8 or 16 bits; other sources give null without a report (the caller reports).
ZOT_Engine* cielab_ab_shift(ZOT_Manager* manager, ZOT_Engine* source);

}  // namespace zot
