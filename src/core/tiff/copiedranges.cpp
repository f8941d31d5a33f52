// Looking up and entering the source ranges a copy already holds.
#include "core/tiff/copiedranges.h"

#include "framework/manager/manager.h"

namespace zot {

uint32_t ZOT_CopiedRanges::find(const void* source, uint64_t offset, uint64_t length) const {
  if (source != source_ || ranges_.empty()) return 0;
  // The range that starts last at or before `offset`.
  auto it = ranges_.lower_bound(offset);
  if ((it == ranges_.end() || it->first != offset) && it != ranges_.begin()) --it;
  if (it == ranges_.end() || it->first > offset || offset + length > it->first + it->second.length) return 0;
  return it->second.to + static_cast<uint32_t>(offset - it->first);
}

bool ZOT_CopiedRanges::add(const void* source, uint64_t offset, uint64_t length, uint32_t to) {
  if (source != source_) {
    ranges_.clear();
    source_ = source;
  }
  Range& range = ranges_[offset];
  if (!manager()->ok()) return false;
  // A longer range at the same offset serves more places.
  if (length > range.length) range = {length, to};
  return true;
}

}  // namespace zot
