// TEST-ONLY byte-vector storages (see teststorage.h).
#include "support/teststorage.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zot::test {

// Reads and writes start at position_ in a byte vector and advance it by what they handled, and
// relative moves are clamped between 0 and the size. Once closed, reads yield -1 or 0 bytes and
// writes take nothing, but moves still work.
int TestInputStorage::get() {
  if (closed_ || position_ >= size()) return -1;
  return bytes_[position_++];
}

int64_t TestInputStorage::read(void* data, int64_t n) {
  if (closed_ || n <= 0) return 0;
  int64_t got = std::min(n, size() - position_);
  std::memcpy(data, bytes_.data() + position_, got);
  position_ += got;
  return got;
}

int64_t TestInputStorage::move(int64_t offset) {
  int64_t target = std::clamp(position_ + offset, int64_t{0}, size());
  // The caller learns the distance really moved: from position 2, move(-5) stops at 0 and returns
  // -2.
  int64_t moved = target - position_;
  position_ = target;
  return moved;
}

int TestOutputStorage::put(int byte) {
  uint8_t b = static_cast<uint8_t>(byte);
  return write(&b, 1) == 1 ? b : -1;
}

int64_t TestOutputStorage::write(const void* data, int64_t n) {
  if (closed_ || n <= 0) return 0;
  // Grows only past the end: 4 bytes written at 8 of 10 overwrite two and make the size 12.
  if (position_ + n > size()) bytes_.resize(position_ + n);
  std::memcpy(bytes_.data() + position_, data, n);
  position_ += n;
  return n;
}

int64_t TestOutputStorage::move_filling(int64_t n) {
  if (closed_ || n <= 0) return 0;
  // Bytes already there are kept; only the new tail is zero.
  if (position_ + n > size()) bytes_.resize(position_ + n, 0);
  position_ += n;
  return n;
}

int64_t TestOutputStorage::move(int64_t offset) {
  int64_t target = std::clamp(position_ + offset, int64_t{0}, size());
  int64_t moved = target - position_;
  position_ = target;
  return moved;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zot::test
