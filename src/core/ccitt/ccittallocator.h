// The CCITT library's allocator bound to the request's manager.
#pragma once

#include "framework/base/root.h"
#include "framework/manager/manager.h"
#include "lib/qvccitt/qvccittallocator.h"

namespace zot {

class ZOT_CCITTAllocator : public ZOT_Utility, public QVCCITTAllocator {
 public:
  explicit ZOT_CCITTAllocator(ZOT_Manager* manager) : ZOT_Utility(manager) {}
  void* allocate(std::size_t bytes) override { return manager()->allocate(bytes); }
  void free(void* memory) override { manager()->deallocate(memory); }
};

}  // namespace zot
