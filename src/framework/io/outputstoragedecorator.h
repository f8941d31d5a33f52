// ZOT_OutputStorageDecorator: the base of output storages that hold another output storage and
// forward to it; it depends on the inner storage, like the input decorators.
#pragma once

#include <cstdint>

#include "framework/io/outputstorage.h"

namespace zot {

class ZOT_OutputStorageDecorator : public ZOT_OutputStorage {
 public:
  using ZOT_OutputStorage::ZOT_OutputStorage;

  // A null or closed inner storage is refused with 0x80800000.
  bool initiate(ZOT_OutputStorage* inner);

  bool close() override;
  bool is_closed() const override { return inner_ == nullptr; }

  int put(int byte) override;
  int64_t write(const void* data, int64_t n) override;
  int64_t move_filling(int64_t n) override;
  ZOT_InputStorage* create_input() override;
  int64_t move(int64_t offset) override;
  bool seek(int64_t pos) override;
  bool seek_from_end(int64_t offset) override;
  int64_t position() override;
  int64_t size() override;
  bool to_begin() override;
  bool to_end() override;

  ZOT_OutputStorage* inner() const { return inner_; }

 protected:
  ZOT_OutputStorage* inner_ = nullptr;
};

}  // namespace zot
