// The length of a camera profile block, read entry by entry as the directory loader reads entries.
#include "core/tiff/tiffcameraprofile.h"

#include <algorithm>
#include <cstring>

#include "framework/io/inputstorage.h"
#include "lib/qvtiff/rawentry.h"

namespace zot {

// Takes the byte order and directory offset from the eight-byte head, then walks the entries for
// the furthest end; values stored apart are never read, only their extents counted.
uint64_t tiff_camera_profile_length(ZOT_InputStorage* file, uint64_t offset) {
  uint8_t head[8] = {};
  if (offset > INT64_MAX || file->read_at(static_cast<int64_t>(offset), head, 8) != 8) return 0;
  const bool big = std::memcmp(head, "MMCR", 4) == 0;
  if (!big && std::memcmp(head, "IIRC", 4) != 0) return 0;
  const uint64_t directory = qvtiff_number(head + 4, 4, big);
  uint8_t count[2] = {};
  // An offset below 8 would put the directory inside the head.
  if (directory < 8 || file->read_at(static_cast<int64_t>(offset + directory), count, 2) != 2) return 0;
  const uint64_t n = qvtiff_number(count, 2, big);
  // Count, entries and link: a directory at 8 with 2 entries ends at 8 + 2 + 24 + 4 = 38.
  uint64_t end = directory + 2 + 12 * n + 4;
  for (uint64_t k = 0; k < n; ++k) {
    uint8_t raw[12] = {};
    if (file->read_at(static_cast<int64_t>(offset + directory + 2 + 12 * k), raw, 12) != 12) return 0;
    const QVTIFF_RawEntry e = qvtiff_raw_entry(raw, big);
    if (qvtiff_type_size(e.type) == 0) return 0;
    // Values may lie before the directory, so the end only ever grows.
    if (e.out_of_line()) end = std::max(end, qvtiff_number(e.field, 4, big) + e.byte_size());
  }
  return end;
}

}  // namespace zot
