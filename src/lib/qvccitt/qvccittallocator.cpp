// The default allocator and the allocation helpers of the CCITT library.
#include "lib/qvccitt/qvccittallocator.h"

#include <cstring>

namespace zot {

void* QVCCITTAllocator::allocate_zero(std::size_t bytes) {
  void* memory = allocate(bytes);
  // A refused allocation comes back as null and is passed on untouched, so the clearing has to
  // follow the check.
  if (memory != nullptr) std::memset(memory, 0, bytes);
  return memory;
}

QVCCITTDefaultAllocator& QVCCITTDefaultAllocator::instance() {
  static QVCCITTDefaultAllocator allocator;
  return allocator;
}

void* QVCCITTDefaultAllocator::allocate(std::size_t bytes) {
  // The nothrow form reports exhaustion as null, as the allocate contract asks.
  return ::operator new(bytes, std::nothrow);
}

void QVCCITTDefaultAllocator::free(void* memory) {
  ::operator delete(memory);
}

void* qvccitt_allocate(QVCCITTAllocator* allocator, std::size_t bytes) {
  QVCCITTAllocator* a = allocator != nullptr ? allocator : &QVCCITTDefaultAllocator::instance();
  // A custom allocator may throw; turning that into null leaves callers one kind of failure to
  // test.
  try {
    return a->allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}

void qvccitt_free(QVCCITTAllocator* allocator, void* memory) {
  // Null stops here, so through this helper no allocator's free receives it.
  if (memory == nullptr) return;
  QVCCITTAllocator* a = allocator != nullptr ? allocator : &QVCCITTDefaultAllocator::instance();
  a->free(memory);
}

}  // namespace zot
