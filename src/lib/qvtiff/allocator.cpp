// The in-house TIFF library's allocators and exception-free allocation wrappers.
#include "lib/qvtiff/allocator.h"

#include <cstring>
#include <new>

namespace zot {

// Zeroed allocation goes through the virtual allocate, so a derived allocator gets it by defining
// allocate alone, while the free functions turn an exception from either call into null, leaving
// callers a single failure to test for.
void* QVTIFF_Allocator::allocate_zeroed(std::size_t bytes) {
  void* memory = allocate(bytes);
  if (memory != nullptr && bytes != 0) std::memset(memory, 0, bytes);
  return memory;
}

void* QVTIFF_DefaultAllocator::allocate(std::size_t bytes) {
  // With nothrow, exhausted memory gives null here instead of std::bad_alloc.
  return ::operator new(bytes, std::nothrow);
}

void QVTIFF_DefaultAllocator::free(void* memory) {
  ::operator delete(memory);
}

QVTIFF_DefaultAllocator& QVTIFF_DefaultAllocator::shared() {
  // Constructed on the first call, so objects built during static initialization can already use
  // it.
  static QVTIFF_DefaultAllocator allocator;
  return allocator;
}

void* qvtiff_allocate(QVTIFF_Allocator& allocator, std::size_t bytes) noexcept {
  try {
    return allocator.allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}

void* qvtiff_allocate_zeroed(QVTIFF_Allocator& allocator, std::size_t bytes) noexcept {
  try {
    return allocator.allocate_zeroed(bytes);
  } catch (...) {
    return nullptr;
  }
}

void qvtiff_free(QVTIFF_Allocator& allocator, void* memory) noexcept {
  if (memory != nullptr) allocator.free(memory);
}

}  // namespace zot
