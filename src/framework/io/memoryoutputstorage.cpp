// Block-wise writing: data already written never moves; growth adds a block.
#include "framework/io/memoryoutputstorage.h"

#include <algorithm>
#include <cstring>

#include "framework/base/create.h"
#include "framework/io/memoryinputstorage.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

// Writes into fixed-size blocks and asks the vector for another when the position reaches one that
// does not exist yet. position_ belongs to this storage, while the blocks and their written() mark
// sit behind a shared handle, so readers from create_input see later writes. Moves stay within the
// written size; only write, and move_filling through put, make the data grow.
ZOT_MemoryOutputStorage* ZOT_MemoryOutputStorage::create(ZOT_Manager* manager, int64_t block_size) {
  return zot::create<ZOT_MemoryOutputStorage>(manager, block_size);
}

bool ZOT_MemoryOutputStorage::initiate(int64_t block_size) {
  // A block is one allocation, so a block size the manager can never give is refused here rather
  // than at the first write.
  if (block_size <= 0 || static_cast<uint64_t>(block_size) > ZOT_SIZE_LIMIT_32) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_MemoryOutputStorage::initiate()");
    return false;
  }
  blocks_ = ZOT_MemoryBlockHandle(construct<ZOT_MemoryBlockVector>(manager(), block_size));
  position_ = 0;
  if (is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_MemoryOutputStorage::initiate()");
    return false;
  }
  return true;
}

bool ZOT_MemoryOutputStorage::close() {
  blocks_.reset();
  return true;
}

int ZOT_MemoryOutputStorage::put(int byte) {
  auto b = static_cast<uint8_t>(byte);
  // The result is the stored byte: put(-1) stores 0xFF and returns 255, so -1 can only mean
  // failure.
  return write(&b, 1) == 1 ? b : -1;
}

int64_t ZOT_MemoryOutputStorage::write(const void* data, int64_t n) {
  if (n <= 0 || is_closed()) return 0;
  ZOT_MemoryBlockVector& v = *blocks_.object;
  const int64_t bs = v.block_size();
  const auto* src = static_cast<const uint8_t*>(data);
  int64_t done = 0;
  while (done < n) {
    auto index = static_cast<std::size_t>(position_ / bs);
    // position_ never passes written(), so index is at most v.size() and one new block is enough.
    // When none can be had, the loop ends and the count so far is returned.
    if (index >= v.size() && !v.add_block()) break;
    int64_t offset = position_ % bs;
    int64_t piece = std::min(bs - offset, n - done);
    std::memcpy(v[index] + offset, src + done, static_cast<std::size_t>(piece));
    done += piece;
    position_ += piece;
    // The maximum keeps the size when old data is overwritten: with 100 bytes written, 5 bytes at
    // position 10 leave it at 100.
    v.written(std::max(v.written(), position_));
  }
  return done;
}

int64_t ZOT_MemoryOutputStorage::move_filling(int64_t n) {
  int64_t m = move(n);
  while (m < n && put(0) == 0) ++m;
  return m;
}

ZOT_InputStorage* ZOT_MemoryOutputStorage::create_input() {
  return ZOT_MemoryInputStorage::create(manager(), blocks_);
}

int64_t ZOT_MemoryOutputStorage::move(int64_t offset) {
  if (offset == 0 || is_closed()) return 0;
  int64_t old = position_;
  position_ = clamped_position(old, offset, blocks_.object->written());
  return position_ - old;
}

int64_t ZOT_MemoryOutputStorage::size() {
  return is_closed() ? 0 : blocks_.object->written();
}

bool ZOT_MemoryOutputStorage::to_begin() {
  position_ = 0;
  return true;
}

bool ZOT_MemoryOutputStorage::to_end() {
  position_ = size();
  return true;
}

}  // namespace zot
