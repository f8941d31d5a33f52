// The library's memory manager: the C heap, so any manager may free what another one allocated.
#pragma once

#include <cstdlib>

#include "framework/manager/manager.h"

namespace zot {

class ZOT_MallocMemoryManager final : public ZOT_MemoryManager {
 public:
  void* allocate(std::size_t size) override { return std::malloc(size == 0 ? 1 : size); }
  void* callocate(std::size_t size) override { return std::calloc(1, size == 0 ? 1 : size); }
  void deallocate(void* memory) override { std::free(memory); }
};

}  // namespace zot
