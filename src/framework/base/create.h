// Two-phase creation of library objects: memory from the manager, construction with the manager, then
// initiate; a failed initiate releases the object at once.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "framework/base/root.h"
#include "framework/manager/manager.h"

namespace zot {

// Memory from the manager and construction with (manager, args...); null after the manager's report.
template <class T, class... Args>
T* construct(ZOT_Manager* manager, Args&&... args) {
  void* memory = manager->allocate(sizeof(T));
  if (memory == nullptr) return nullptr;
  return ::new (memory) T(manager, std::forward<Args>(args)...);
}

// construct, then initiate(args...); on success a ZOT_Object is marked initiated, on failure the object
// is released (its initiate has reported why) and the result is null.
template <class T, class... Args>
T* create(ZOT_Manager* manager, Args&&... args) {
  T* object = construct<T>(manager);
  if (object == nullptr) return nullptr;
  if (!object->initiate(std::forward<Args>(args)...)) {
    object->release();
    return nullptr;
  }
  if constexpr (std::is_base_of_v<ZOT_Object, T>) object->initiated(true);
  return object;
}

}  // namespace zot
