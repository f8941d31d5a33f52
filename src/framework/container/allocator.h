// Standard-container allocator that takes its memory from the request's manager. It throws when the
// manager refuses (the manager has reported 0x80010000 already); every container member catches it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/manager/manager.h"

namespace zot {

inline constexpr const char* ZOT_ALLOCATOR_FAILURE =
    "ZOT_Allocator::allocate() - Cannot allocate memory from ZOT_Manager\n";

template <class T>
class ZOT_Allocator {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  explicit ZOT_Allocator(ZOT_Manager* manager) noexcept : manager_(manager) {}
  template <class U>
  ZOT_Allocator(const ZOT_Allocator<U>& other) noexcept : manager_(other.manager()) {}

  // No container of the library holds more than 32 bits of bytes.
  static constexpr size_type max_size() noexcept { return UINT32_MAX / sizeof(T); }

  T* allocate(size_type n) {
    if (n > max_size()) throw ZOT_ALLOCATOR_FAILURE;
    void* p = manager_->allocate(n * sizeof(T));
    if (p == nullptr) throw ZOT_ALLOCATOR_FAILURE;
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_type) noexcept { manager_->deallocate(p); }

  ZOT_Manager* manager() const noexcept { return manager_; }

  template <class U>
  bool operator==(const ZOT_Allocator<U>& o) const noexcept { return manager_ == o.manager(); }

 private:
  ZOT_Manager* manager_;
};

}  // namespace zot
