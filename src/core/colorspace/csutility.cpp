// Table storage of the conversion plan.
#include "core/colorspace/csutility.h"

#include <algorithm>

#include "core/operation/power.h"
#include "framework/manager/manager.h"

namespace zot {

// Owns the plan's two tables in manager memory. Each allocate call frees its earlier table,
// records the new sizes and returns false if memory fails; the destructor frees what is left.
ZOT_CsUtility::~ZOT_CsUtility() {
  if (lut_table != nullptr) manager()->deallocate(lut_table);
  if (dlut_table != nullptr) manager()->deallocate(dlut_table);
}

bool ZOT_CsUtility::allocate_lut(uint32_t bits, uint32_t channels) {
  if (lut_table != nullptr) manager()->deallocate(lut_table);
  lut_entries = power(2, bits);
  // 8 bits and 3 channels give 256 x 1 x 3 = 768 bytes; at 1 bit, bits / 8 is 0 and max() keeps
  // one byte per entry.
  lut_bytes = lut_entries * std::max(1u, bits / 8) * channels;
  lut_table = static_cast<uint8_t*>(manager()->allocate(lut_bytes));
  return lut_table != nullptr;
}

bool ZOT_CsUtility::allocate_dlut(uint32_t bits, uint32_t in_channels, uint32_t out_channels) {
  if (dlut_table != nullptr) manager()->deallocate(dlut_table);
  dlut_points = power(dlut_grid_points, in_channels);
  dlut_bytes = dlut_points * out_channels * std::max(1u, bits / 8);
  dlut_table = static_cast<uint8_t*>(manager()->allocate(dlut_bytes));
  return dlut_table != nullptr;
}

}  // namespace zot
