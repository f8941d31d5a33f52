// The page, its sorted offsets and its read-ahead blocks, kept for the strips built later.
#include "core/tiff/pagestripsource.h"

#include <algorithm>

#include "core/tiff/stripreadahead.h"
#include "core/tiff/tiffstrip.h"
#include "framework/io/mutexinputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

bool ZOT_PageStripSource::open(ZOT_InputStorage* storage, const ZOT_TIFFInfo& info, uint32_t blocks) {
  if (storage == nullptr || blocks == 0) {
    ZOT_REPORT(manager_, ZOT_StatusCode::error_invalid_argument, "ZOT_PageStripSource::open()");
    return false;
  }
  per_plane_ = tiff_strips_per_plane(info);
  if (!info_.assign_page(info) || !tiff_sorted_offsets(info_, sorted_) || !blocks_.reserve(blocks))
    return false;
  ZOT_MutexInputStorage* shared = ZOT_MutexInputStorage::create(manager_, storage);
  if (shared == nullptr) return false;
  // Small strips stored out of the order they are read in are read into one block, all at once; else
  // each plane reads ahead through a block of its own.
  int64_t pos = 0, n = 0;
  const uint32_t strips = static_cast<uint32_t>(
      std::min<std::size_t>(info_.strip_offsets.size(), info_.strip_byte_counts.size()));
  const bool whole = ZOT_StripReadAhead::whole_span(
      strips, [this, shared](uint32_t k, int64_t* at, int64_t* bytes) { strip_range(shared, k, at, bytes); },
      &pos, &n);
  bool ok = true;
  for (uint32_t k = 0; ok && k < (whole ? 1 : blocks); ++k) {
    ZOT_StripReadAhead* block =
        ZOT_StripReadAhead::create(manager_, shared, whole ? n : ZOT_StripReadAhead::kBlockBytes);
    ok = block != nullptr && blocks_.push_back(block);
    if (ok && whole) block->hold_whole(pos, n);
  }
  // The read-ahead blocks hold the shared view from here on.
  shared->release();
  return ok;
}

bool ZOT_PageStripSource::close() {
  bool result = true;
  for (ZOT_StripReadAhead* block : blocks_) result = block->release() && result;
  blocks_.clear();
  return result;
}

ZOT_InputStorage* ZOT_PageStripSource::block(uint32_t index) {
  const uint32_t strips = static_cast<uint32_t>(
      std::min<std::size_t>(info_.strip_offsets.size(), info_.strip_byte_counts.size()));
  if (index >= strips) return blocks_[block_index(index)];
  // A strip another plane's block has read with its own strips (planes whose strips are stored in turn)
  // is read from there.
  int64_t pos = 0, n = 0;
  strip_range(index, &pos, &n);
  for (ZOT_StripReadAhead* block : blocks_) {
    if (block->holds(pos, n)) return block;
  }
  const uint32_t b = block_index(index);
  // The strips read through the same block after this one: the rest of its plane, or of the page.
  const bool last = b + 1 == blocks_.size() || per_plane_ == 0;
  const uint32_t end =
      last ? strips : static_cast<uint32_t>(std::min<uint64_t>(strips, uint64_t{b + 1} * per_plane_));
  blocks_[b]->plan(index, end,
                   [this](uint32_t k, int64_t* at, int64_t* bytes) { strip_range(k, at, bytes); });
  return blocks_[b];
}

uint32_t ZOT_PageStripSource::block_index(uint32_t index) const {
  const std::size_t plane = per_plane_ != 0 ? index / per_plane_ : 0;
  return static_cast<uint32_t>(std::min(plane, blocks_.size() - 1));
}

void ZOT_PageStripSource::strip_range(uint32_t index, int64_t* pos, int64_t* n) {
  strip_range(blocks_[0], index, pos, n);
}

void ZOT_PageStripSource::strip_range(ZOT_InputStorage* file, uint32_t index, int64_t* pos, int64_t* n) {
  uint64_t offset = 0, length = 0;
  tiff_strip_range(&offset, &length, info_, info_.strip_offsets[index], info_.strip_byte_counts[index], file,
                   &sorted_);
  *pos = static_cast<int64_t>(std::min<uint64_t>(offset, INT64_MAX));
  *n = static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX - *pos));
}

}  // namespace zot
