// Saving the open file again with each page's Orientation turned by the caller's rotation, its coded
// strips copied as they are. Every save is written beside the destination and renamed over it only when
// the whole copy is known to be good, so a failure never costs the caller the file it had.
#pragma once

#include <cstdint>

#include "zot_interface.h"

namespace zot {

// The Orientation a page with `orientation` gets after a clockwise turn by `rotation` degrees (0, 90,
// 180 or 270); 0 when either is outside its range.
uint32_t rotated_orientation(uint32_t orientation, uint32_t rotation);

ZOTIFResult file_save(ZOTIFThreadContext* context);

}  // namespace zot
