// Writing into a borrowed byte array.
#include "framework/io/bytearrayoutputstorage.h"

#include <algorithm>
#include <cstring>

#include "framework/base/create.h"
#include "framework/io/bytearrayinputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

// Writes into a borrowed array of fixed length, at a position shared by the writing and moving
// calls. It keeps no record of which bytes were written, so the size and the input storage made
// from it cover the whole array. Closing sets the size to 0, which makes further writes find no
// room.
ZOT_ByteArrayOutputStorage* ZOT_ByteArrayOutputStorage::create(ZOT_Manager* manager, uint8_t* data,
                                                               int64_t length) {
  return zot::create<ZOT_ByteArrayOutputStorage>(manager, data, length);
}

bool ZOT_ByteArrayOutputStorage::initiate(uint8_t* data, int64_t length) {
  if (data == nullptr || length <= 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ByteArrayOutputStorage::initiate()");
    return false;
  }
  data_ = data;
  size_ = length;
  position_ = 0;
  return true;
}

bool ZOT_ByteArrayOutputStorage::close() {
  data_ = nullptr;
  size_ = 0;
  position_ = 0;
  return true;
}

int ZOT_ByteArrayOutputStorage::put(int byte) {
  if (position_ >= size_) return -1;
  data_[position_++] = static_cast<uint8_t>(byte);
  // Returns the byte as stored, so 0x1FF gives 0xFF, and a stored byte is never mistaken for the
  // -1 of a full array.
  return static_cast<uint8_t>(byte);
}

int64_t ZOT_ByteArrayOutputStorage::write(const void* data, int64_t n) {
  // With size 10 and position 8, a write of 5 bytes is cut to 2; a negative n counts as 0.
  const int64_t k = std::clamp<int64_t>(size_ - position_, 0, std::max<int64_t>(n, 0));
  if (k == 0) return 0;
  std::memcpy(data_ + position_, data, static_cast<std::size_t>(k));
  position_ += k;
  return k;
}

uint8_t* ZOT_ByteArrayOutputStorage::write_place(int64_t n) {
  // All or nothing, unlike write: a place shorter than n is never handed out.
  if (n <= 0 || n > size_ - position_) return nullptr;
  uint8_t* place = data_ + position_;
  // The position passes the place at once, so the next write lands behind it and the caller fills
  // it through the pointer.
  position_ += n;
  return place;
}

ZOT_InputStorage* ZOT_ByteArrayOutputStorage::create_input() {
  // The new storage reads the same memory without a copy, so bytes written here later show up in
  // it. After close the null array is refused.
  return ZOT_ByteArrayInputStorage::create(manager(), data_, size_);
}

int64_t ZOT_ByteArrayOutputStorage::move(int64_t offset) {
  const int64_t old = position_;
  position_ = clamped_position(old, offset, size_);
  return position_ - old;
}

bool ZOT_ByteArrayOutputStorage::to_begin() {
  position_ = 0;
  return true;
}

bool ZOT_ByteArrayOutputStorage::to_end() {
  // Goes to the end of the array, not to the last byte written; a put from here returns -1.
  position_ = size_;
  return true;
}

}  // namespace zot
