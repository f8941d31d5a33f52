// Input decorator that reverses the bit order inside every byte read (FillOrder 2 strips).
#pragma once

#include <framework/zot_inputstoragedecorator>

namespace zot {

class ZOT_BitReverseInput final : public ZOT_InputStorageDecorator {
 public:
  using ZOT_InputStorageDecorator::ZOT_InputStorageDecorator;

  static ZOT_BitReverseInput* create(ZOT_Manager* manager, ZOT_InputStorage* inner);

  int get() override;
  int64_t read(void* data, int64_t n) override;
  int64_t read_at(int64_t pos, void* data, int64_t n) override;
};

}  // namespace zot
