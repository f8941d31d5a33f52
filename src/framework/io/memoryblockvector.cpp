// Block allocation for memory storages.
#include "framework/io/memoryblockvector.h"

#include <algorithm>

#include "framework/manager/manager.h"

namespace zot {

namespace {
// Allocates equal-sized blocks on demand, up to a limit fixed in the constructor, and frees them
// together in the destructor.
constexpr int64_t kMaxBlocks = (int64_t{1} << 30) - 1;
}

// The division keeps block_size times the block count within int64_t; block_size must be above 0.
ZOT_MemoryBlockVector::ZOT_MemoryBlockVector(ZOT_Manager* manager, int64_t block_size)
    : ZOT_Vector<uint8_t*>(manager),
      block_size_(block_size),
      limit_(block_size * std::min(INT64_MAX / block_size, kMaxBlocks)) {}

ZOT_MemoryBlockVector::~ZOT_MemoryBlockVector() {
  for (uint8_t* block : *this) manager()->deallocate(block);
}

bool ZOT_MemoryBlockVector::add_block() {
  if (static_cast<int64_t>(size()) + 1 > limit_ / block_size_) return false;
  auto* block = static_cast<uint8_t*>(manager()->allocate(static_cast<std::size_t>(block_size_)));
  if (block == nullptr) return false;
  // Until push_back succeeds nobody else holds the block, so a failed append frees it here.
  if (!push_back(block)) {
    manager()->deallocate(block);
    return false;
  }
  return true;
}

}  // namespace zot
