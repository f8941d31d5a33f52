// Looking up and entering the source ranges a copy already holds.
#include "core/tiff/copiedranges.h"

#include <iterator>

#include "framework/manager/manager.h"

namespace zot {

uint32_t ZOT_CopiedRanges::find(const void* source, uint64_t offset, uint64_t length, Form form) const {
  const Ranges& copied = ranges(form);
  if (source != source_ || copied.empty()) return 0;
  // The range that starts last at or before `offset`.
  auto it = copied.lower_bound(offset);
  if ((it == copied.end() || it->first != offset) && it != copied.begin()) --it;
  if (it == copied.end() || it->first > offset || offset + length > it->first + it->second.length) return 0;
  return it->second.to + static_cast<uint32_t>(offset - it->first);
}

bool ZOT_CopiedRanges::add(const void* source, uint64_t offset, uint64_t length, uint32_t to, Form form) {
  if (source != source_) {
    as_stored_.clear();
    bits_turned_.clear();
    source_ = source;
  }
  Ranges& copied = form == Form::as_stored ? as_stored_ : bits_turned_;
  // A range that goes on where the last one before it ends, in the source and in the copy alike (a page's
  // strips and values, stored and written one after the other), lengthens that one: one entry serves
  // both, and the list grows with the blocks of the file, not with every strip and value.
  auto next = copied.lower_bound(offset);
  if ((next == copied.end() || next->first != offset) && next != copied.begin()) {
    Range& before = std::prev(next)->second;
    const uint64_t start = std::prev(next)->first;
    if (start + before.length == offset && uint64_t{before.to} + before.length == to) {
      before.length += length;
      return true;
    }
  }
  Range& range = copied[offset];
  if (!manager()->ok()) return false;
  // A longer range at the same offset serves more places.
  if (length > range.length) range = {length, to};
  return true;
}

}  // namespace zot
