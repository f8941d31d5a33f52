// Output storage in memory that grows block by block; input storages made from it share its blocks
// and see everything written so far.
#pragma once

#include <cstdint>

#include "framework/io/memoryblockvector.h"
#include "framework/io/outputstorage.h"
#include "framework/utility/sharedhandle.h"

namespace zot {

using ZOT_MemoryBlockHandle = ZOT_SharedHandle<ZOT_MemoryBlockVector>;

class ZOT_MemoryOutputStorage final : public ZOT_OutputStorage {
 public:
  explicit ZOT_MemoryOutputStorage(ZOT_Manager* manager) : ZOT_OutputStorage(manager) {}

  // Blocks of block_size bytes (above 0 and within 32 bits). Null after a report.
  static ZOT_MemoryOutputStorage* create(ZOT_Manager* manager, int64_t block_size);
  bool initiate(int64_t block_size);

  // Drops this storage's share of the blocks; readers keep theirs.
  bool close() override;
  bool is_closed() const override { return blocks_.empty(); }

  int put(int byte) override;
  int64_t write(const void* data, int64_t n) override;
  int64_t move_filling(int64_t n) override;
  ZOT_InputStorage* create_input() override;
  // Clamped to 0 and to what was written.
  int64_t move(int64_t offset) override;
  int64_t position() override { return position_; }
  int64_t size() override;
  bool to_begin() override;
  bool to_end() override;

  // The shared blocks, for a memory input storage made by the caller.
  const ZOT_MemoryBlockHandle& blocks() const { return blocks_; }

 private:
  int64_t position_ = 0;
  ZOT_MemoryBlockHandle blocks_;
};

}  // namespace zot
