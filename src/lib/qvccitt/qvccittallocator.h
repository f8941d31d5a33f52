// Allocation for the in-house CCITT library: an abstract allocator, the process-wide default one, the
// helpers every class of the library allocates through, and an adapter for standard containers.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace zot {

class QVCCITTBasicTypes {
 public:
  virtual ~QVCCITTBasicTypes() = default;
};

class QVCCITTAllocator : public QVCCITTBasicTypes {
 public:
  ~QVCCITTAllocator() override = default;
  // Memory or null.
  virtual void* allocate(std::size_t bytes) = 0;
  virtual void free(void* memory) = 0;
  virtual void* allocate_zero(std::size_t bytes);
};

// Uses the global allocation operators; one instance for the whole process.
class QVCCITTDefaultAllocator final : public QVCCITTAllocator {
 public:
  static QVCCITTDefaultAllocator& instance();
  void* allocate(std::size_t bytes) override;
  void free(void* memory) override;
};

// A null allocator means the default one; an allocator that throws gives null.
void* qvccitt_allocate(QVCCITTAllocator* allocator, std::size_t bytes);
void qvccitt_free(QVCCITTAllocator* allocator, void* memory);

// Allocates and constructs a T through the allocator; null when the memory is refused.
template <class T, class... Args>
T* qvccitt_new(QVCCITTAllocator* allocator, Args&&... args) {
  void* memory = qvccitt_allocate(allocator, sizeof(T));
  if (memory == nullptr) return nullptr;
  return ::new (memory) T(std::forward<Args>(args)...);
}

// Destroys and frees what qvccitt_new made; null does nothing.
template <class T>
void qvccitt_delete(QVCCITTAllocator* allocator, T* object) {
  if (object == nullptr) return;
  object->~T();
  qvccitt_free(allocator, object);
}

// Standard-container adapter: throws std::bad_alloc when the allocator refuses, as containers expect.
template <class T>
class QVCCITTSTDAllocator {
 public:
  using value_type = T;
  explicit QVCCITTSTDAllocator(QVCCITTAllocator* allocator) noexcept : allocator_(allocator) {}
  template <class U>
  QVCCITTSTDAllocator(const QVCCITTSTDAllocator<U>& other) noexcept : allocator_(other.allocator()) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* memory = qvccitt_allocate(allocator_, n * sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) noexcept { qvccitt_free(allocator_, memory); }
  QVCCITTAllocator* allocator() const noexcept { return allocator_; }
  template <class U>
  bool operator==(const QVCCITTSTDAllocator<U>& other) const noexcept {
    return allocator_ == other.allocator();
  }

 private:
  QVCCITTAllocator* allocator_;
};

}  // namespace zot
