// Input storage over the blocks of a memory output storage; its size follows what is written.
#pragma once

#include <cstdint>

#include "framework/io/inputstorage.h"
#include "framework/io/memoryoutputstorage.h"

namespace zot {

class ZOT_MemoryInputStorage final : public ZOT_InputStorage {
 public:
  explicit ZOT_MemoryInputStorage(ZOT_Manager* manager) : ZOT_InputStorage(manager) {}

  // Shares the blocks of the handle; an empty handle is refused with 0x80800000.
  static ZOT_MemoryInputStorage* create(ZOT_Manager* manager, const ZOT_MemoryBlockHandle& blocks);
  bool initiate(const ZOT_MemoryBlockHandle& blocks);

  bool close() override;
  bool is_closed() const override { return blocks_.empty(); }

  int get() override;
  int64_t read(void* data, int64_t n) override;
  int64_t read_at(int64_t pos, void* data, int64_t n) override;
  int64_t position() override { return position_; }
  int64_t move(int64_t offset) override;
  int64_t size() override { return is_closed() ? 0 : blocks_.object->written(); }
  bool to_begin() override;
  bool to_end() override;

 private:
  int64_t copy_out(int64_t pos, void* data, int64_t n);

  int64_t position_ = 0;
  ZOT_MemoryBlockHandle blocks_;
};

}  // namespace zot
