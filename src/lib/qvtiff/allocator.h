// Allocation for the in-house TIFF structure library: an allocator interface, a default allocator over
// the global allocation functions, and wrappers that never let an exception out.
#pragma once

#include <cstddef>

#include "lib/qvtiff/basictypes.h"

namespace zot {

class QVTIFF_Allocator : public QVTIFF_BasicTypes {
 public:
  virtual void* allocate(std::size_t bytes) = 0;
  virtual void free(void* memory) = 0;
  // allocate, then zero-filled when the block is not null.
  virtual void* allocate_zeroed(std::size_t bytes);
};

class QVTIFF_DefaultAllocator final : public QVTIFF_Allocator {
 public:
  void* allocate(std::size_t bytes) override;
  void free(void* memory) override;

  // The one default allocator every object without an allocator of its own uses (it holds no state).
  static QVTIFF_DefaultAllocator& shared();
};

// Null instead of an exception when the allocator throws.
void* qvtiff_allocate(QVTIFF_Allocator& allocator, std::size_t bytes) noexcept;
void* qvtiff_allocate_zeroed(QVTIFF_Allocator& allocator, std::size_t bytes) noexcept;
// Frees only a pointer that is not null.
void qvtiff_free(QVTIFF_Allocator& allocator, void* memory) noexcept;

}  // namespace zot
