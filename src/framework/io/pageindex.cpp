// The page index: a growing table of page directories under a mutex, in manager memory.
#include "framework/io/pageindex.h"

#include <cstring>
#include <mutex>

#include "framework/manager/manager.h"

namespace zot {

// Answers where a page starts from a table filled strictly in page order, so the entry for page n
// sits at position n. Each method takes the mutex for its whole body, and lookups hand out copies
// because the table can move as it grows. The changed flag outranks the unconfirmed one, and only
// clear() lowers it.
ZOT_PageIndex::Lookup ZOT_PageIndex::find(uint64_t origin, uint32_t page, Page* found, Page* previous) {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  // An empty table has no origin to disagree with, so the first record() sets it.
  if (!changed_ && count_ > 0 && origin != origin_) changed_ = true;
  if (changed_) return Lookup::changed;
  if (unconfirmed_) return Lookup::unconfirmed;
  if (page >= count_) return Lookup::unknown;
  *found = pages_[page];
  *previous = page > 0 ? pages_[page - 1] : Page{};
  return Lookup::found;
}

bool ZOT_PageIndex::record(ZOT_Manager* manager, uint64_t origin, uint32_t page, Page entry) {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  // Pages already known or beyond the next slot are skipped as success; false is kept for lack of
  // memory.
  if (changed_ || page != count_ || (count_ > 0 && origin != origin_)) return true;
  if (count_ == capacity_) {
    // Room goes 64, 128, 256, and the old table is freed only after the copy, so a failed
    // allocation loses nothing.
    const uint32_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    auto* pages = static_cast<Page*>(manager->allocate(sizeof(Page) * std::size_t{capacity}));
    // The manager has reported the shortage.
    if (pages == nullptr) return false;
    if (pages_ != nullptr) {
      std::memcpy(pages, pages_, sizeof(Page) * std::size_t{count_});
      manager->deallocate(pages_);
    }
    pages_ = pages;
    capacity_ = capacity;
  }
  origin_ = origin;
  pages_[count_++] = entry;
  return true;
}

void ZOT_PageIndex::note_version(const sys::FileVersion& version) {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  // With no pages recorded there is nothing to doubt.
  if (has_version_ && !(version == version_) && count_ > 0) unconfirmed_ = true;
  version_ = version;
  has_version_ = true;
}

void ZOT_PageIndex::confirm() {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  unconfirmed_ = false;
}

void ZOT_PageIndex::mark_changed() {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  changed_ = true;
}

void ZOT_PageIndex::clear(ZOT_Manager* manager) {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  if (pages_ != nullptr) manager->deallocate(pages_);
  pages_ = nullptr;
  count_ = capacity_ = 0;
  origin_ = 0;
  has_version_ = unconfirmed_ = changed_ = false;
}

uint32_t ZOT_PageIndex::size() {
  std::lock_guard<sys::PlainMutex> lock(mutex_);
  return count_;
}

}  // namespace zot
