// Gathered writing: the inner storage stands where the gathered bytes begin and moves only when they
// are written out.
#include "framework/io/outputstoragebuffer.h"

#include <cstring>

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

// Collects small writes in buffer_ and passes them on in one inner write when the next one does
// not fit or when flush runs. The inner storage stays at start_ while bytes wait, so operations
// that move it or read it back flush first; otherwise the bytes would land in the wrong place.
// position and size count the waiting bytes instead. Once flush sets failed_, it stays set.
ZOT_OutputStorageBuffer::~ZOT_OutputStorageBuffer() {
  manager()->deallocate(buffer_);
}

ZOT_OutputStorageBuffer* ZOT_OutputStorageBuffer::create(ZOT_Manager* manager, ZOT_OutputStorage* inner,
                                                         int64_t capacity) {
  return zot::create<ZOT_OutputStorageBuffer>(manager, inner, capacity);
}

bool ZOT_OutputStorageBuffer::initiate(ZOT_OutputStorage* inner, int64_t capacity) {
  if (!ZOT_OutputStorageDecorator::initiate(inner)) return false;
  if (capacity <= 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_OutputStorageBuffer::initiate()");
    return false;
  }
  // The manager refuses more than 32 bits itself; the 64-bit count reaches it unchanged.
  buffer_ = static_cast<uint8_t*>(manager()->allocate(static_cast<std::size_t>(capacity)));
  capacity_ = capacity;
  return buffer_ != nullptr;
}

bool ZOT_OutputStorageBuffer::flush() {
  // With nothing waiting, an earlier failure is still reported.
  if (used_ == 0 || inner_ == nullptr) return !failed_;
  const int64_t n = used_;
  // Cleared before the write, so a later flush or close does not send the same bytes again after a
  // partial write.
  used_ = 0;
  if (inner_->write(buffer_, n) != n) failed_ = true;
  return !failed_;
}

bool ZOT_OutputStorageBuffer::close() {
  // Must precede the base close, which clears inner_. Keeping the result lets the inner storage go
  // even when the flush failed.
  const bool flushed = flush();
  return ZOT_OutputStorageDecorator::close() && flushed;
}

int ZOT_OutputStorageBuffer::put(int byte) {
  const auto b = static_cast<uint8_t>(byte);
  return write(&b, 1) == 1 ? b : -1;
}

int64_t ZOT_OutputStorageBuffer::write(const void* data, int64_t n) {
  if (inner_ == nullptr || n <= 0 || failed_) return 0;
  // With capacity 100 and 90 bytes waiting, a write of 20 flushes the 90 and is then gathered.
  if (used_ + n > capacity_ && !flush()) return 0;
  // The buffer is empty here, as any waiting bytes would have exceeded the capacity and been
  // flushed, so the order of the data holds.
  if (n >= capacity_) return inner_->write(data, n);
  if (used_ == 0) {
    start_ = inner_->position();
    if (start_ < 0) return 0;
  }
  std::memcpy(buffer_ + used_, data, static_cast<std::size_t>(n));
  used_ += n;
  return n;
}

int64_t ZOT_OutputStorageBuffer::move_filling(int64_t n) {
  return flush() ? ZOT_OutputStorageDecorator::move_filling(n) : 0;
}

ZOT_InputStorage* ZOT_OutputStorageBuffer::create_input() {
  return flush() ? ZOT_OutputStorageDecorator::create_input() : nullptr;
}

int64_t ZOT_OutputStorageBuffer::move(int64_t offset) {
  return flush() ? ZOT_OutputStorageDecorator::move(offset) : 0;
}

bool ZOT_OutputStorageBuffer::seek(int64_t pos) {
  return flush() && ZOT_OutputStorageDecorator::seek(pos);
}

bool ZOT_OutputStorageBuffer::seek_from_end(int64_t offset) {
  return flush() && ZOT_OutputStorageDecorator::seek_from_end(offset);
}

int64_t ZOT_OutputStorageBuffer::position() {
  if (used_ > 0) return start_ + used_;
  return ZOT_OutputStorageDecorator::position();
}

int64_t ZOT_OutputStorageBuffer::size() {
  const int64_t inner = ZOT_OutputStorageDecorator::size();
  // With an inner size of 100, 20 bytes waiting at 95 give 115, while 20 waiting at 10 leave 100.
  return used_ > 0 && start_ + used_ > inner ? start_ + used_ : inner;
}

bool ZOT_OutputStorageBuffer::to_begin() {
  return flush() && ZOT_OutputStorageDecorator::to_begin();
}

bool ZOT_OutputStorageBuffer::to_end() {
  return flush() && ZOT_OutputStorageDecorator::to_end();
}

}  // namespace zot
