// Buffered reading: the inner storage stands at the end of the buffered bytes and moves only when the
// buffer is refilled, skipped past or abandoned; reads of at least the capacity bypass the buffer.
#include "framework/io/inputstoragebuffer.h"

#include <algorithm>
#include <cstring>

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

ZOT_InputStorageBuffer::~ZOT_InputStorageBuffer() { manager()->deallocate(buffer_); }

ZOT_InputStorageBuffer* ZOT_InputStorageBuffer::create(ZOT_Manager* manager, ZOT_InputStorage* inner,
                                                       int64_t capacity) {
  return zot::create<ZOT_InputStorageBuffer>(manager, inner, capacity);
}

bool ZOT_InputStorageBuffer::initiate(ZOT_InputStorage* inner, int64_t capacity) {
  if (!ZOT_InputStorageDecorator::initiate(inner)) return false;
  if (capacity <= 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_StreamBuffer::initial_allocate()");
    return false;
  }
  // The manager refuses more than 32 bits itself; the 64-bit count reaches it unchanged.
  buffer_ = static_cast<uint8_t*>(manager()->callocate(static_cast<std::size_t>(capacity)));
  if (buffer_ == nullptr) return false;
  capacity_ = capacity;
  position_ = start_ = end_ = std::max<int64_t>(inner_->position(), 0);
  return true;
}

int ZOT_InputStorageBuffer::get_slow() {
  uint8_t byte = 0;
  return buffered_read(&byte, 1) == 1 ? byte : -1;
}

int64_t ZOT_InputStorageBuffer::read(void* data, int64_t n) {
  return n <= 0 ? 0 : buffered_read(static_cast<uint8_t*>(data), n);
}

int64_t ZOT_InputStorageBuffer::skip(int64_t n) { return n <= 0 ? 0 : buffered_read(nullptr, n); }

// data null: pass over the bytes.
int64_t ZOT_InputStorageBuffer::buffered_read(uint8_t* data, int64_t n) {
  if (inner_ == nullptr) return 0;
  int64_t avail = end_ - position_;
  if (avail <= 0) return fill(data, n);
  int64_t m = std::min(n, avail);
  if (data != nullptr) std::memcpy(data, buffer_ + (position_ - start_), static_cast<std::size_t>(m));
  position_ += m;
  if (m == n) return n;
  return m + fill(data != nullptr ? data + m : nullptr, n - m);
}

int64_t ZOT_InputStorageBuffer::fill(uint8_t* data, int64_t n) {
  start_ = end_ = position_;
  if (n >= capacity_) {
    int64_t count = data != nullptr ? inner_->read(data, n) : inner_->skip(n);
    position_ += std::max<int64_t>(count, 0);
    start_ = end_ = position_;
    return std::max<int64_t>(count, 0);
  }
  int64_t count = inner_->read(buffer_, capacity_);
  if (count <= 0) return 0;
  end_ = position_ + count;
  int64_t m = std::min(n, count);
  if (data != nullptr) std::memcpy(data, buffer_, static_cast<std::size_t>(m));
  position_ += m;
  return m;
}

int64_t ZOT_InputStorageBuffer::read_at(int64_t pos, void* data, int64_t n) {
  if (n <= 0 || pos < 0 || inner_ == nullptr) return 0;
  if (pos >= start_ && n <= end_ - pos) {
    std::memcpy(data, buffer_ + (pos - start_), static_cast<std::size_t>(n));
    return n;
  }
  return inner_->read_at(pos, data, n);
}

int64_t ZOT_InputStorageBuffer::move(int64_t offset) {
  if (offset == 0 || inner_ == nullptr) return 0;
  if (offset > 0) return skip(offset);
  if (offset >= start_ - position_) {
    position_ += offset;
    return offset;
  }
  // Leaving the buffer backwards: the inner storage stands at the buffer's end, so it moves by the
  // offset less the unread part.
  int64_t d = end_ - position_;
  int64_t moved = d + inner_->move(offset - d);
  position_ += moved;
  if (position_ >= start_ && position_ <= end_) {
    inner_->move(end_ - position_);
  } else {
    start_ = end_ = position_;
  }
  return moved;
}

bool ZOT_InputStorageBuffer::seek(int64_t pos) {
  if (pos < 0) {
    move(-position_);
    return false;
  }
  int64_t d = pos - position_;
  return move(d) == d;
}

bool ZOT_InputStorageBuffer::seek_from_end(int64_t offset) {
  int64_t size = this->size();
  int64_t target = size + std::clamp(offset, -size, INT64_MAX - size);
  int64_t d = target - position_;
  return move(d) == d;
}

bool ZOT_InputStorageBuffer::to_begin() {
  if (start_ == 0 && end_ >= 0) {
    position_ = 0;
    return true;
  }
  if (inner_ == nullptr || !inner_->to_begin()) return false;
  position_ = start_ = end_ = 0;
  return true;
}

bool ZOT_InputStorageBuffer::to_end() {
  if (inner_ == nullptr || !inner_->to_end()) return false;
  position_ = inner_->position();
  if (position_ < start_ || position_ > end_) start_ = end_ = position_;
  return true;
}

bool ZOT_InputStorageBuffer::close() {
  if (inner_ != nullptr) inner_->move(position_ - inner_->position());
  start_ = end_ = position_;
  return ZOT_InputStorageDecorator::close();
}

int64_t ZOT_InputStorageBuffer::resize(int64_t capacity) {
  if (capacity <= 0 || capacity < end_ - start_) return capacity_;
  auto* grown = static_cast<uint8_t*>(manager()->callocate(static_cast<std::size_t>(capacity)));
  if (grown == nullptr) return capacity_;
  int64_t offset = position_ - start_;
  std::memcpy(grown + offset, buffer_ + offset, static_cast<std::size_t>(end_ - position_));
  manager()->deallocate(buffer_);
  buffer_ = grown;
  capacity_ = capacity;
  return capacity_;
}

bool ZOT_InputStorageBuffer::refill() {
  if (inner_ == nullptr) return false;
  int64_t unread = end_ - position_;
  if (unread >= capacity_) return true;
  std::memmove(buffer_, buffer_ + (position_ - start_), static_cast<std::size_t>(unread));
  start_ = position_;
  int64_t count = inner_->read(buffer_ + unread, capacity_ - unread);
  if (count <= 0) return false;
  end_ += count;
  return true;
}

}  // namespace zot
