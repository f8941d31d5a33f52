// Buffered reading: the inner storage stands at the end of the buffered bytes and moves only when the
// buffer is refilled, skipped past or abandoned; reads of at least the capacity bypass the buffer.
#include "framework/io/inputstoragebuffer.h"

#include <algorithm>
#include <cstring>

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

// Keeps a block of the inner storage in memory and serves small reads and short steps back from
// it. start_ is the inner offset of the first buffered byte, cursor_ points to the next byte to
// read and limit_ to the end of those held. The inner storage normally stands at the offset
// matching limit_, ahead of the reader, so leaving the buffer has to account for the unread bytes.
// buffered_read empties the buffer first and calls fill for the rest, while refill tops it up
// without losing unread bytes.
ZOT_InputStorageBuffer::~ZOT_InputStorageBuffer() {
  manager()->deallocate(buffer_);
}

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
  // An inner storage that cannot tell its position answers a negative one, and counting then
  // starts at 0.
  discard_at(std::max<int64_t>(inner_->position(), 0));
  return true;
}

int ZOT_InputStorageBuffer::get_slow() {
  uint8_t byte = 0;
  return buffered_read(&byte, 1) == 1 ? byte : -1;
}

int64_t ZOT_InputStorageBuffer::read(void* data, int64_t n) {
  return n <= 0 ? 0 : buffered_read(static_cast<uint8_t*>(data), n);
}

int64_t ZOT_InputStorageBuffer::skip(int64_t n) {
  return n <= 0 ? 0 : buffered_read(nullptr, n);
}

// data null: pass over the bytes.
int64_t ZOT_InputStorageBuffer::buffered_read(uint8_t* data, int64_t n) {
  if (inner_ == nullptr) return 0;
  int64_t avail = limit_ - cursor_;
  if (avail <= 0) return fill(data, n);
  int64_t m = std::min(n, avail);
  if (data != nullptr) std::memcpy(data, cursor_, static_cast<std::size_t>(m));
  cursor_ += m;
  if (m == n) return n;
  // With 3 bytes held and 10 wanted, 3 come from memory and 7 from fill. The count can still be
  // short, because fill asks the inner storage only once.
  return m + fill(data != nullptr ? data + m : nullptr, n - m);
}

int64_t ZOT_InputStorageBuffer::fill(uint8_t* data, int64_t n) {
  const int64_t pos = position();
  discard_at(pos);
  // A request this large would gain nothing from the buffer, so it goes straight to the caller's
  // memory. The buffer is left empty at the new offset; otherwise later positions would miss these
  // bytes.
  if (n >= capacity_) {
    int64_t count = std::max<int64_t>(data != nullptr ? inner_->read(data, n) : inner_->skip(n), 0);
    discard_at(pos + count);
    return count;
  }
  // The whole capacity is asked for even if less is wanted. With a capacity of 4096 and n = 10, a
  // full read leaves the inner storage 4096 bytes ahead and the reader only 10.
  int64_t count = inner_->read(buffer_, capacity_);
  if (count <= 0) return 0;
  limit_ = buffer_ + count;
  int64_t m = std::min(n, count);
  if (data != nullptr) std::memcpy(data, buffer_, static_cast<std::size_t>(m));
  cursor_ += m;
  return m;
}

int64_t ZOT_InputStorageBuffer::read_at(int64_t pos, void* data, int64_t n) {
  if (n <= 0 || pos < 0 || inner_ == nullptr) return 0;
  // Memory serves the request only if it holds all of it, bytes already read included. With 500
  // bytes held from offset 1000, 100 bytes at 1400 are copied, but 101 go to the inner storage.
  // Subtracting instead of adding pos and n avoids overflow.
  if (pos >= start_ && n <= buffer_end() - pos) {
    std::memcpy(data, buffer_ + (pos - start_), static_cast<std::size_t>(n));
    return n;
  }
  return inner_->read_at(pos, data, n);
}

int64_t ZOT_InputStorageBuffer::move(int64_t offset) {
  if (offset == 0 || inner_ == nullptr) return 0;
  if (offset > 0) return skip(offset);
  // buffer_ - cursor_ is minus the count of bytes already read, so a step back within them only
  // moves the cursor.
  if (offset >= buffer_ - cursor_) {
    cursor_ += offset;
    return offset;
  }
  // Leaving the buffer backwards: the inner storage stands at the buffer's end, so it moves by the
  // offset less the unread part.
  const int64_t end = buffer_end();
  int64_t d = limit_ - cursor_;
  // With 100 bytes held from offset 1000 and 40 of them read, an offset of -60 makes d 60. The
  // inner storage moves by -120 from 1100 to 980, and moved is 60 - 120 = -60. The INT64_MIN case
  // keeps offset - d from wrapping.
  int64_t moved = d + inner_->move(offset < INT64_MIN + d ? INT64_MIN : offset - d);
  int64_t pos = position() + moved;
  // The inner storage may stop early. Had it moved only -50 in that example, pos would be 1050,
  // still in the buffer: the inner storage goes back to the buffer's end and the cursor to byte
  // 50.
  if (pos >= start_ && pos <= end) {
    inner_->move(end - pos);
    cursor_ = buffer_ + (pos - start_);
  } else {
    discard_at(pos);
  }
  return moved;
}

bool ZOT_InputStorageBuffer::seek(int64_t pos) {
  if (pos < 0) {
    // A negative pos goes to the beginning but still answers false.
    move(-position());
    return false;
  }
  int64_t d = pos - position();
  return move(d) == d;
}

bool ZOT_InputStorageBuffer::seek_from_end(int64_t offset) {
  int64_t size = this->size();
  // The clamp keeps the target from going below 0 or overflowing. With 100 bytes, -150 gives 0,
  // while 20 gives 120, which the move cannot reach, so the answer is false.
  int64_t target = size + std::clamp(offset, -size, INT64_MAX - size);
  int64_t d = target - position();
  return move(d) == d;
}

bool ZOT_InputStorageBuffer::to_begin() {
  // The buffer holds the data's first bytes, so the inner storage can stay at the buffer's end.
  if (start_ == 0) {
    cursor_ = buffer_;
    return true;
  }
  if (inner_ == nullptr || !inner_->to_begin()) return false;
  discard_at(0);
  return true;
}

bool ZOT_InputStorageBuffer::to_end() {
  if (inner_ == nullptr || !inner_->to_end()) return false;
  int64_t pos = inner_->position();
  if (pos >= start_ && pos <= buffer_end()) {
    cursor_ = buffer_ + (pos - start_);
  } else {
    discard_at(pos);
  }
  return true;
}

bool ZOT_InputStorageBuffer::close() {
  const int64_t pos = position();
  // Bytes read ahead but not consumed are given back, so the inner storage stands where the reader
  // stopped before it is let go.
  if (inner_ != nullptr) inner_->move(pos - inner_->position());
  discard_at(pos);
  return ZOT_InputStorageDecorator::close();
}

int64_t ZOT_InputStorageBuffer::resize(int64_t capacity) {
  // The buffer may not become smaller than the bytes it holds. Each refusal answers the old
  // capacity, so the caller learns from the result whether the change took place.
  if (capacity <= 0 || capacity < limit_ - buffer_) return capacity_;
  auto* grown = static_cast<uint8_t*>(manager()->callocate(static_cast<std::size_t>(capacity)));
  if (grown == nullptr) return capacity_;
  // Every buffered byte moves, those already read too: a step back is still served from memory.
  const int64_t offset = cursor_ - buffer_, held = limit_ - buffer_;
  std::memcpy(grown, buffer_, static_cast<std::size_t>(held));
  manager()->deallocate(buffer_);
  buffer_ = grown;
  cursor_ = grown + offset;
  limit_ = grown + held;
  capacity_ = capacity;
  return capacity_;
}

bool ZOT_InputStorageBuffer::refill() {
  if (inner_ == nullptr) return false;
  const int64_t unread = limit_ - cursor_;
  if (unread >= capacity_) return true;
  // The unread bytes become the buffer's first ones, so start_ has to take the cursor's offset.
  // Stepping back to bytes already read then needs the inner storage again.
  start_ = position();
  std::memmove(buffer_, cursor_, static_cast<std::size_t>(unread));
  cursor_ = buffer_;
  limit_ = buffer_ + unread;
  // Only the free part is filled: with a capacity of 4096 and 96 bytes unread, 4000 are asked for.
  int64_t count = inner_->read(limit_, capacity_ - unread);
  // False means that nothing was added; the unread bytes are still there to be read.
  if (count <= 0) return false;
  limit_ += count;
  return true;
}

}  // namespace zot
