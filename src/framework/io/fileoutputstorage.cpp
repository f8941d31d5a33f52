// Writing a file through positioned writes at the storage's own position.
#include "framework/io/fileoutputstorage.h"

#include <algorithm>

#include "framework/base/create.h"
#include "framework/io/fileinputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

// Writes a file by passing an explicit offset, position_, with each transfer, and tracks the size
// itself instead of asking the system. Opening and closing reset both numbers; writing and filling
// can raise the size, while moves stay between 0 and size_. create_input() opens the same path a
// second time for reading while this storage goes on writing.
ZOT_FileOutputStorage::~ZOT_FileOutputStorage() {
  posix_.free_name(manager());
}

ZOT_FileOutputStorage* ZOT_FileOutputStorage::create(ZOT_Manager* manager, const char* path) {
  return zot::create<ZOT_FileOutputStorage>(manager, path);
}

bool ZOT_FileOutputStorage::initiate(const char* path) {
  return path == nullptr || open(path);
}

bool ZOT_FileOutputStorage::open(const char* path) {
  position_ = 0;
  size_ = 0;
  return posix_.open(manager(), path, sys::File::Mode::write, &size_);
}

bool ZOT_FileOutputStorage::close() {
  position_ = 0;
  size_ = 0;
  return posix_.close(manager());
}

int ZOT_FileOutputStorage::put(int byte) {
  auto b = static_cast<uint8_t>(byte);
  // Success answers the byte as stored, cut to 8 bits: put(300) writes and returns 44.
  return write(&b, 1) == 1 ? b : -1;
}

int64_t ZOT_FileOutputStorage::write(const void* data, int64_t n) {
  if (n <= 0) return 0;
  int64_t put = posix_.write_at(manager(), position_, data, n);
  position_ += put;
  // Overwriting inside the file leaves the size alone: 10 bytes at position 40 of 100 keep it at
  // 100, while 10 bytes at 95 raise it to 105.
  size_ = std::max(size_, position_);
  return put;
}

int64_t ZOT_FileOutputStorage::move_filling(int64_t n) {
  if (n <= 0) return 0;
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::write()")) return 0;
  int64_t old = position_;
  // The sum stops at INT64_MAX instead of wrapping to a negative target.
  int64_t target = n > INT64_MAX - old ? INT64_MAX : old + n;
  // A target inside the file needs no write, only a move. At position 10 of 20, n = 30 gives
  // target 40: a zero byte goes to offset 39, the gap before it reads as zeros, and the size
  // becomes 40.
  if (target > size_) {
    const uint8_t zero = 0;
    if (posix_.write_at(manager(), target - 1, &zero, 1) == 1) size_ = target;
  }
  // If the zero byte was not written, size_ is still the old one. In the example above the
  // position then stops at 20 and the answer is 10 instead of 30.
  position_ = std::min(target, size_);
  return position_ - old;
}

ZOT_InputStorage* ZOT_FileOutputStorage::create_input() {
  if (posix_.path()[0] == '\0') {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_FileOutputStorage::create_input()");
    return nullptr;
  }
  ZOT_FileInputStorage* input = ZOT_FileInputStorage::create(manager(), posix_.path());
  // The file can still grow through this storage, so the input must ask for the size at each use,
  // and it lends no page index or places.
  if (input != nullptr) input->follow_writer();
  return input;
}

int64_t ZOT_FileOutputStorage::move(int64_t offset) {
  if (offset == 0) return 0;
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::position()")) return 0;
  int64_t old = position_;
  position_ = clamped_position(old, offset, size_);
  return position_ - old;
}

int64_t ZOT_FileOutputStorage::position() {
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::position()")) return -1;
  return position_;
}

int64_t ZOT_FileOutputStorage::size() {
  return posix_.is_open() ? size_ : 0;
}

bool ZOT_FileOutputStorage::to_begin() {
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::seek()")) return false;
  position_ = 0;
  return true;
}

bool ZOT_FileOutputStorage::to_end() {
  if (!posix_.usable(manager(), "ZOT_PosixLowLevelIO::seek()")) return false;
  position_ = size_;
  return true;
}

}  // namespace zot
