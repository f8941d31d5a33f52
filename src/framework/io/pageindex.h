// Where the pages of a storage's data start, kept with a storage that outlives single requests, so that
// a page is found at once instead of by walking every page before it. The format records the pages it
// walks and checks a page it finds here against the data before trusting it. Several requests on one
// storage may use it at once.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/file.h"
#include "platform/mutex.h"

namespace zot {

class ZOT_Manager;

class ZOT_PageIndex {
 public:
  // A page's directory offset and a word the format reads there to recognise it (a hash of the IFD).
  struct Page {
    uint32_t offset = 0;
    uint32_t check = 0;
  };
  // `unconfirmed`: the data was written since its pages were recorded; they hold once a walk over the
  // data finds every one of them as recorded (confirm), else the data changed.
  enum class Lookup { found, unknown, unconfirmed, changed };

  ZOT_PageIndex() = default;
  ZOT_PageIndex(const ZOT_PageIndex&) = delete;
  ZOT_PageIndex& operator=(const ZOT_PageIndex&) = delete;
  // The owner gives the memory back through clear() first: the index keeps no manager of its own,
  // since the storage that holds it moves from one request's manager to the next.
  ~ZOT_PageIndex() = default;

  // Page `page` of the data whose pages start at `origin` (a format's word for its first page), with
  // the page before it; `changed` once the data is known to differ from what was recorded.
  Lookup find(uint64_t origin, uint32_t page, Page* found, Page* previous);
  // Enters page `page`, found by walking from the first page; only the page after the last one known
  // is added. False when memory runs out (the manager reports it).
  bool record(ZOT_Manager* manager, uint64_t origin, uint32_t page, Page entry);
  // Calls f(entry) for each page before `page`, in order; false when f answers false.
  template <class F>
  bool each_before(uint32_t page, F&& f) {
    std::lock_guard<sys::PlainMutex> lock(mutex_);
    for (uint32_t i = 0; i < page && i < count_; ++i) {
      if (!f(pages_[i])) return false;
    }
    return true;
  }
  // The version of the file the pages are in: a version other than the last one noted leaves the pages
  // recorded so far unconfirmed.
  void note_version(const sys::FileVersion& version);
  // Every recorded page was found as recorded in the data as it is now.
  void confirm();
  // The data changed under the index: every later lookup answers `changed`.
  void mark_changed();
  // Forgets every page and any change, giving the memory back through `manager`.
  void clear(ZOT_Manager* manager);
  uint32_t size();

 private:
  sys::PlainMutex mutex_;
  Page* pages_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  uint64_t origin_ = 0;
  sys::FileVersion version_;
  bool has_version_ = false;
  bool unconfirmed_ = false;
  bool changed_ = false;
};

}  // namespace zot
