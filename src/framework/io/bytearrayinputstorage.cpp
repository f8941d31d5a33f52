// Reading a borrowed byte array.
#include "framework/io/bytearrayinputstorage.h"

#include <algorithm>
#include <cstring>

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

// Serves reads by copying out of a borrowed array. Sequential reads and moves share position_,
// while read_at neither uses nor changes it. Closing drops the pointer and sets the size to 0, so
// later reads find nothing left.
ZOT_ByteArrayInputStorage* ZOT_ByteArrayInputStorage::create(ZOT_Manager* manager, const uint8_t* data,
                                                             int64_t length) {
  return zot::create<ZOT_ByteArrayInputStorage>(manager, data, length);
}

bool ZOT_ByteArrayInputStorage::initiate(const uint8_t* data, int64_t length) {
  if (data == nullptr || length <= 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ByteArrayInputStorage::initiate()");
    return false;
  }
  data_ = data;
  size_ = length;
  position_ = 0;
  return true;
}

bool ZOT_ByteArrayInputStorage::close() {
  data_ = nullptr;
  // The zero size makes get, read and read_at stop before they would use the null pointer.
  size_ = 0;
  position_ = 0;
  return true;
}

int64_t ZOT_ByteArrayInputStorage::available(int64_t n) const {
  // The inner max keeps the upper bound from falling below 0, which clamp requires. With size 10
  // and position 7, n = 5 gives 3, n = 2 gives 2 and n = -1 gives 0.
  return std::clamp<int64_t>(size_ - position_, 0, std::max<int64_t>(n, 0));
}

int ZOT_ByteArrayInputStorage::get() {
  if (position_ >= size_) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_ByteArrayInputStorage::get()");
    return -1;
  }
  return data_[position_++];
}

int64_t ZOT_ByteArrayInputStorage::read(void* data, int64_t n) {
  int64_t k = available(n);
  if (k == 0) return 0;
  std::memcpy(data, data_ + position_, static_cast<std::size_t>(k));
  position_ += k;
  return k;
}

int64_t ZOT_ByteArrayInputStorage::read_at(int64_t pos, void* data, int64_t n) {
  if (n <= 0 || pos < 0 || pos >= size_) return 0;
  // Subtracting cannot overflow, as pos is already known to lie inside the array. With size 10,
  // pos 8 and n = 5, 2 bytes are copied.
  int64_t k = std::min(n, size_ - pos);
  std::memcpy(data, data_ + pos, static_cast<std::size_t>(k));
  return k;
}

int64_t ZOT_ByteArrayInputStorage::move(int64_t offset) {
  int64_t old = position_;
  position_ = clamped_position(old, offset, size_);
  // Returns the distance really moved, which is shorter than the offset when the move is cut at
  // either end.
  return position_ - old;
}

bool ZOT_ByteArrayInputStorage::seek(int64_t pos) {
  if (pos < 0) return false;
  position_ = std::min(pos, size_);
  return true;
}

bool ZOT_ByteArrayInputStorage::seek_from_end(int64_t offset) {
  // The size is the base, so only a negative offset lands before the end.
  position_ = clamped_position(size_, offset, size_);
  return true;
}

bool ZOT_ByteArrayInputStorage::to_begin() {
  position_ = 0;
  return true;
}

bool ZOT_ByteArrayInputStorage::to_end() {
  position_ = size_;
  return true;
}

}  // namespace zot
