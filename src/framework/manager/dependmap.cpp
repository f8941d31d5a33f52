// Dependency counting and the ends it triggers.
#include "framework/manager/dependmap.h"

#include "framework/base/root.h"
#include "framework/manager/manager.h"

namespace zot {

ZOT_DependMap::ZOT_DependMap(ZOT_Manager* manager)
    : manager_(manager), depends_on_(manager), dependents_(manager) {}

bool ZOT_DependMap::depend(ZOT_Object* object, ZOT_Object* other) {
  if (object == nullptr || other == nullptr || object == other) {
    ZOT_REPORT(manager_, ZOT_StatusCode::error_invalid_argument, "ZOT_DependMap::depend()");
    return false;
  }
  uint32_t i = 0;
  for (auto it = depends_on_.lower_bound({object, 0}); it != depends_on_.end() && it->first.object == object;
       ++it) {
    if (it->first.index != i) break;
    ++i;
  }
  auto [entry, inserted] = depends_on_.insert({object, i}, other);
  if (!inserted) {
    ZOT_REPORT(manager_, ZOT_StatusCode::error_invalid_argument, "ZOT_DependMap::depend()");
    return false;
  }
  auto [count, counted] = dependents_.insert(other, 0);
  if (count == dependents_.end()) {
    depends_on_.erase(entry);
    return false;
  }
  ++count->second;
  return true;
}

bool ZOT_DependMap::end(ZOT_Object* object) {
  if (object == nullptr) {
    ZOT_REPORT(manager_, ZOT_StatusCode::error_invalid_argument, "ZOT_DependMap::end()");
    return false;
  }
  auto count = dependents_.find(object);
  if (count != dependents_.end()) {
    if (--count->second == 0) dependents_.erase(count);
    return true;
  }
  // Take the object's own entries out before it is destroyed: ending a dependency may create new
  // objects, and one of them may get this object's address.
  ZOT_Object* inline_list[8];
  ZOT_Object** others = inline_list;
  std::size_t n = 0;
  std::size_t cap = 8;
  bool result = true;
  auto it = depends_on_.lower_bound({object, 0});
  while (it != depends_on_.end() && it->first.object == object) {
    if (n == cap) {
      void* grown = manager_->allocate(sizeof(ZOT_Object*) * cap * 2);
      if (grown == nullptr) {
        result = false;
        break;
      }
      for (std::size_t k = 0; k < n; ++k) static_cast<ZOT_Object**>(grown)[k] = others[k];
      if (others != inline_list) manager_->deallocate(others);
      others = static_cast<ZOT_Object**>(grown);
      cap *= 2;
    }
    others[n++] = it->second;
    auto next = std::next(it);
    depends_on_.erase(it);
    it = next;
  }
  ZOT_Manager* manager = manager_;
  result = object->on_end() && result;
  void* memory = dynamic_cast<void*>(object);
  object->~ZOT_Object();
  manager->deallocate(memory);
  for (std::size_t k = 0; k < n; ++k) result = end(others[k]) && result;
  if (others != inline_list) manager->deallocate(others);
  return result;
}

}  // namespace zot
