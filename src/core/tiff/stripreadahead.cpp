// Reading a plane's strips ahead, a block at a time.
#include "core/tiff/stripreadahead.h"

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
  if (pos >= start_ && n <= start_ + filled_ - pos) {
    std::memcpy(data, block_ + (pos - start_), static_cast<std::size_t>(n));
    return n;
  }
  if (n >= capacity_) return inner_->read_at(pos, data, n);
  const int64_t got = inner_->read_at(pos, block_, capacity_);
  start_ = pos;
  filled_ = got > 0 ? got : 0;
  const int64_t m = n < filled_ ? n : filled_;
  if (m > 0) std::memcpy(data, block_, static_cast<std::size_t>(m));
  return got < 0 ? got : m;
}

}  // namespace zot
