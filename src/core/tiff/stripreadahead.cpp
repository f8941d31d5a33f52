// Reading a plane's strips ahead, a block at a time.
#include "core/tiff/stripreadahead.h"

#include <algorithm>
#include <cstring>

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

ZOT_StripReadAhead::~ZOT_StripReadAhead() {
  if (block_ != nullptr) manager()->deallocate(block_);
}

ZOT_StripReadAhead* ZOT_StripReadAhead::create(ZOT_Manager* manager, ZOT_InputStorage* inner,
                                               int64_t capacity) {
  return zot::create<ZOT_StripReadAhead>(manager, inner, capacity);
}

bool ZOT_StripReadAhead::initiate(ZOT_InputStorage* inner, int64_t capacity) {
  if (!ZOT_InputStorageDecorator::initiate(inner)) return false;
  if (capacity <= 0 || capacity > INT32_MAX) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_StripReadAhead::initiate()");
    return false;
  }
  block_ = static_cast<uint8_t*>(manager()->allocate(static_cast<std::size_t>(capacity)));
  capacity_ = capacity;
  return block_ != nullptr;
}

int64_t ZOT_StripReadAhead::read_at(int64_t pos, void* data, int64_t n) {
  if (n <= 0 || pos < 0 || inner_ == nullptr) return 0;
  if (holds(pos, n)) {
    std::memcpy(data, block_ + (pos - start_), static_cast<std::size_t>(n));
    return n;
  }
  if (n >= capacity_) return inner_->read_at(pos, data, n);
  // Inside the planned run the block is read only as far as its strips reach: a strip stored apart from
  // those read before and after it then costs its own bytes.
  const bool in_run = pos >= run_start_ && pos < run_end_;
  // The span of strips stored out of order is read from its start, once: a file cut short inside it
  // is not read again at every strip past its end.
  const bool whole = in_run && whole_ && pos + n - run_start_ <= capacity_;
  const int64_t from = whole ? run_start_ : pos;
  if (whole) whole_ = false;
  const int64_t want = in_run ? std::clamp(run_end_ - from, pos + n - from, capacity_) : capacity_;
  const int64_t got = inner_->read_at(from, block_, want);
  start_ = from;
  filled_ = got > 0 ? got : 0;
  const int64_t m = std::clamp<int64_t>(filled_ - (pos - from), 0, n);
  if (m > 0) std::memcpy(data, block_ + (pos - from), static_cast<std::size_t>(m));
  return got < 0 ? got : m;
}

void ZOT_StripReadAhead::hold_whole(int64_t pos, int64_t n) {
  start_run(pos, std::min(n, capacity_));
  whole_ = true;
}

void ZOT_StripReadAhead::start_run(int64_t pos, int64_t n) {
  run_start_ = pos;
  run_end_ = pos + std::max<int64_t>(n, 0);
  run_skipped_ = 0;
}

bool ZOT_StripReadAhead::join_run(int64_t pos, int64_t n) {
  if (pos < run_start_ || n < 0) return false;
  const int64_t end = std::max(run_end_, pos + n);
  if (end - run_start_ > capacity_) return false;
  // A gap is read and thrown away, which costs less than a read of the file of its own while the gaps stay
  // within three times the strips' bytes: the strips of one plane of up to four stored in turn still
  // share block reads, while strips stored far apart are read by themselves.
  const int64_t skipped = run_skipped_ + std::max<int64_t>(pos - run_end_, 0);
  if (4 * skipped > 3 * (end - run_start_)) return false;
  run_end_ = end;
  run_skipped_ = skipped;
  return true;
}

}  // namespace zot
