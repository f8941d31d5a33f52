// Reading the shared blocks of a memory output storage.
#include "framework/io/memoryinputstorage.h"

#include <algorithm>
#include <cstring>

#include "framework/base/create.h"
#include "framework/manager/manager.h"

namespace zot {

// Reads the blocks that a memory output storage fills, through a shared handle that keeps them
// alive after the writer closes. Each reader has its own position_, but the end of the data is the
// vector's written(), looked up on each call, so bytes written later become readable too. read and
// read_at both go through copy_out, and only read advances position_.
ZOT_MemoryInputStorage* ZOT_MemoryInputStorage::create(ZOT_Manager* manager,
                                                       const ZOT_MemoryBlockHandle& blocks) {
  return zot::create<ZOT_MemoryInputStorage>(manager, blocks);
}

bool ZOT_MemoryInputStorage::initiate(const ZOT_MemoryBlockHandle& blocks) {
  blocks_ = blocks;
  position_ = 0;
  if (blocks_.empty()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_MemoryInputStorage::initiate()");
    return false;
  }
  return true;
}

bool ZOT_MemoryInputStorage::close() {
  blocks_.reset();
  return true;
}

int ZOT_MemoryInputStorage::get() {
  if (is_closed() || position_ >= blocks_.object->written()) return -1;
  const ZOT_MemoryBlockVector& v = *blocks_.object;
  // With blocks of 4096 bytes, position 5000 is byte 904 of block 1.
  int byte = v[static_cast<std::size_t>(position_ / v.block_size())][position_ % v.block_size()];
  ++position_;
  return byte;
}

// Copies the bytes from pos up to pos + n, but not past what was written; the count copied.
int64_t ZOT_MemoryInputStorage::copy_out(int64_t pos, void* data, int64_t n) {
  if (n <= 0 || pos < 0 || is_closed()) return 0;
  const ZOT_MemoryBlockVector& v = *blocks_.object;
  int64_t written = v.written();
  if (pos >= written) return 0;
  // Comparing n with the bytes left avoids forming pos + n, which could overflow for a huge n.
  int64_t end = n > written - pos ? written : pos + n;
  const int64_t bs = v.block_size();
  auto* dst = static_cast<uint8_t*>(data);
  for (int64_t p = pos; p < end;) {
    int64_t offset = p % bs;
    // A piece stops at the block edge because blocks are not adjacent in memory: with 4-byte
    // blocks, pos 3 and n 6 give pieces of 1, 4 and 1.
    int64_t piece = std::min(bs - offset, end - p);
    std::memcpy(dst + (p - pos), v[static_cast<std::size_t>(p / bs)] + offset,
                static_cast<std::size_t>(piece));
    p += piece;
  }
  return end - pos;
}

int64_t ZOT_MemoryInputStorage::read(void* data, int64_t n) {
  int64_t k = copy_out(position_, data, n);
  position_ += k;
  return k;
}

int64_t ZOT_MemoryInputStorage::read_at(int64_t pos, void* data, int64_t n) {
  return copy_out(pos, data, n);
}

int64_t ZOT_MemoryInputStorage::move(int64_t offset) {
  if (offset == 0) return 0;
  int64_t old = position_;
  position_ = clamped_position(old, offset, size());
  // The distance really moved, shorter than offset when the clamp cut it.
  return position_ - old;
}

bool ZOT_MemoryInputStorage::to_begin() {
  position_ = 0;
  return true;
}

bool ZOT_MemoryInputStorage::to_end() {
  position_ = size();
  return true;
}

}  // namespace zot
