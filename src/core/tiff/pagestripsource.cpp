// The page, its sorted offsets and its read-ahead blocks, kept for the strips built later.
#include "core/tiff/pagestripsource.h"

#include <algorithm>

#include "core/tiff/stripreadahead.h"
#include "core/tiff/tiffstrip.h"
#include "framework/io/mutexinputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

namespace {

// A read-ahead block: strips of a few bytes then cost a read of the file per thousands of them, and the
// block is nothing beside a page.
constexpr int64_t kBlockBytes = 0x10000;

}  // namespace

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
  bool ok = true;
  for (uint32_t k = 0; ok && k < blocks; ++k) {
    ZOT_InputStorage* block = ZOT_StripReadAhead::create(manager_, shared, kBlockBytes);
    ok = block != nullptr && blocks_.push_back(block);
  }
  // The read-ahead blocks hold the shared view from here on.
  shared->release();
  return ok;
}

bool ZOT_PageStripSource::close() {
  bool result = true;
  for (ZOT_InputStorage* block : blocks_) result = block->release() && result;
  blocks_.clear();
  return result;
}

ZOT_InputStorage* ZOT_PageStripSource::block(uint32_t index) const {
  const std::size_t plane = per_plane_ != 0 ? index / per_plane_ : 0;
  return blocks_[std::min(plane, blocks_.size() - 1)];
}

}  // namespace zot
