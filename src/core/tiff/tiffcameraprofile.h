// The bytes a camera profile stored as one value of a TIFF page takes: a small TIFF of its own ("IIRC" or
// "MMCR", the offset of its directory from the block's start, the directory and the values it stores
// apart, all counted from the block's start).
#pragma once

#include <cstdint>

namespace zot {

class ZOT_InputStorage;

// From the block's start at `offset` of `file` to the end of its directory or of its last value stored
// apart, whichever is further; 0 when the block is not such a profile or cannot be read.
uint64_t tiff_camera_profile_length(ZOT_InputStorage* file, uint64_t offset);

}  // namespace zot
