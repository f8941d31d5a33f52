// Memory for the in-house TIFF library from the request's manager.
#include "core/tiff/qvtiffallocator.h"

#include "framework/manager/manager.h"

namespace zot {

void* ZOT_QVTIFFAllocator::allocate(std::size_t bytes) {
  return manager_->allocate(bytes);
}

void ZOT_QVTIFFAllocator::free(void* memory) {
  manager_->deallocate(memory);
}

}  // namespace zot
