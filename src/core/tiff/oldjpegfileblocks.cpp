// Entering pages' blocks of old-style JPEG data and finding the file's block that holds a range.
#include "core/tiff/oldjpegfileblocks.h"

#include <algorithm>

#include "core/tiff/tiffstrip.h"

namespace zot {

bool ZOT_OldJPEGFileBlocks::add(const ZOT_OldJPEGBlocks& page) {
  for (std::size_t b = 0; b < page.offsets.size(); ++b) {
    if (!ranges_.push_back({page.offsets[b], page.offsets[b] + page.lengths[b]})) return false;
  }
  // Pages that name the same bytes add them again and again: the ranges are merged whenever they have
  // doubled, so that they take the memory of the file's blocks, not of every page's.
  if (ranges_.size() > 2 * merged_ + 4096) merge();
  return true;
}

void ZOT_OldJPEGFileBlocks::finish() {
  merge();
  finished_ = true;
}

void ZOT_OldJPEGFileBlocks::merge() {
  std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  std::size_t kept = 0;
  for (const Range& r : ranges_) {
    // A range that starts at or before the end of the block before it (they overlap or touch) is part of it.
    if (kept != 0 && r.start <= ranges_[kept - 1].end) {
      ranges_[kept - 1].end = std::max(ranges_[kept - 1].end, r.end);
    } else {
      ranges_[kept++] = r;
    }
  }
  ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(kept), ranges_.end());
  merged_ = kept;
}

uint32_t ZOT_OldJPEGFileBlocks::holding(uint64_t offset, uint64_t length) const {
  if (!finished_) return kNone;
  // The last block that starts at or before `offset`.
  const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), offset,
                                      [](uint64_t at, const Range& r) { return at < r.start; });
  if (after == ranges_.begin()) return kNone;
  const Range& r = *(after - 1);
  if (offset + length > r.end) return kNone;
  return static_cast<uint32_t>(after - 1 - ranges_.begin());
}

}  // namespace zot
