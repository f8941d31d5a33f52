// Saving the open file again with each page's Orientation turned by the caller's rotation, its coded
// strips copied as they are. Every save is written beside the destination, read back against the open
// file, and renamed over the destination only when the whole copy is known to be good, so a failure
// never costs the caller the file it had nor closes it.
#pragma once

#include <cstdint>

#include "zot_interface.h"

namespace zot {

class ZOT_Manager;

// The Orientation a page with `orientation` gets after a clockwise turn by `rotation` degrees (0, 90,
// 180 or 270); 0 when either is outside its range.
uint32_t rotated_orientation(uint32_t orientation, uint32_t rotation);

ZOTIFResult file_save(ZOTIFThreadContext* context);

// Seams of the save for tests and benchmarks, reached through the static library only (the shared
// library exports nothing but the interface): a step run on the finished temporary file just before it
// is read back (a test changes a byte there), whether it is read back at all (a benchmark measures the
// save without that), and a manager the save runs on in place of its own (a test counts its memory).
struct SaveHooks {
  void (*before_check)(const char* temp_path) = nullptr;
  bool check = true;
  ZOT_Manager* manager = nullptr;
};
SaveHooks& save_hooks();

}  // namespace zot
