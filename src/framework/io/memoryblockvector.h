// The blocks of a memory output storage: fixed-size blocks from the manager, never moved or freed
// before the vector ends, shared with the input storages that read them.
#pragma once

#include <cstdint>

#include <framework/zot_vector>

namespace zot {

class ZOT_MemoryBlockVector final : public ZOT_Vector<uint8_t*> {
 public:
  ZOT_MemoryBlockVector(ZOT_Manager* manager, int64_t block_size);
  ~ZOT_MemoryBlockVector() override;

  // Appends one uninitialised block; false at the limit (no report) or when memory is refused.
  bool add_block();

  int64_t block_size() const { return block_size_; }
  // The furthest position any writer has reached: the data size.
  int64_t written() const { return written_; }
  void written(int64_t w) { written_ = w; }
  // The most bytes the vector may hold.
  int64_t limit() const { return limit_; }

 private:
  int64_t block_size_;
  int64_t written_ = 0;
  int64_t limit_;
};

}  // namespace zot
