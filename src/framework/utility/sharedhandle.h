// ZOT_SharedHandle: several owners share one library object; the last one to let go releases it.
// The count lives in memory of the object's own manager; handles belong to one request's thread.
#pragma once

#include <cstdint>

#include "framework/manager/manager.h"

namespace zot {

template <class T>
class ZOT_SharedHandle {
 public:
  ZOT_SharedHandle() = default;
  // Takes over the object. When the count cannot be allocated the object is released at once (the
  // manager has reported) and the handle stays empty.
  explicit ZOT_SharedHandle(T* object) : object(object) {
    if (object == nullptr) return;
    count = static_cast<int32_t*>(object->manager()->allocate(sizeof(int32_t)));
    if (count == nullptr) {
      this->object = nullptr;
      object->release();
      return;
    }
    *count = 1;
  }
  ZOT_SharedHandle(const ZOT_SharedHandle& other) : object(other.object), count(other.count) {
    if (count != nullptr) ++*count;
  }
  ZOT_SharedHandle& operator=(const ZOT_SharedHandle& other) {
    if (&other == this) return *this;
    // The new share is taken before the old one is dropped, so two handles of one object stay safe.
    if (other.count != nullptr) ++*other.count;
    T* old_object = object;
    int32_t* old_count = count;
    object = other.object;
    count = other.count;
    drop(old_object, old_count);
    return *this;
  }
  ~ZOT_SharedHandle() { drop(object, count); }

  bool empty() const { return object == nullptr; }
  int32_t use_count() const { return count != nullptr ? *count : 0; }
  // Drops this handle's share now.
  void reset() {
    T* old_object = object;
    int32_t* old_count = count;
    object = nullptr;
    count = nullptr;
    drop(old_object, old_count);
  }

  // The shared object; holders use it directly.
  T* object = nullptr;
  int32_t* count = nullptr;

 private:
  // The count goes back before the object is released, because it is found through the object's manager.
  static void drop(T* object, int32_t* count) {
    if (count == nullptr || --*count != 0) return;
    object->manager()->deallocate(count);
    object->release();
  }
};

}  // namespace zot
