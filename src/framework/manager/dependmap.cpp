// Dependency counting and the ends it triggers.
#include "framework/manager/dependmap.h"

#include <iterator>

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
  // An object's entries are numbered from 0 without gaps (they leave only all together): the next one
  // follows the last, found in one search however many the object has.
  uint32_t i = 0;
  auto after = depends_on_.lower_bound({object, UINT32_MAX});
  if (after != depends_on_.begin() && std::prev(after)->first.object == object)
    i = std::prev(after)->first.index + 1;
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
  // The object's entries leave its key before it is destroyed: ending a dependency may create new
  // objects, and one of them may get this object's address. They are filed under an address of this
  // call's frame, which no object can have while the call runs; moving them allocates nothing, so every
  // dependency is ended even when memory has run out.
  const char frame = 0;
  const auto* pending = reinterpret_cast<const ZOT_Object*>(&frame);
  uint32_t n = 0;
  auto it = depends_on_.lower_bound({object, 0});
  while (it != depends_on_.end() && it->first.object == object) {
    auto next = std::next(it);
    if (depends_on_.rekey(it, {pending, n})) ++n;
    it = next;
  }
  ZOT_Manager* manager = manager_;
  bool result = object->on_end();
  void* memory = dynamic_cast<void*>(object);
  object->~ZOT_Object();
  manager->deallocate(memory);
  for (uint32_t k = 0; k < n; ++k) {
    auto entry = depends_on_.find({pending, k});
    ZOT_Object* other = entry->second;
    depends_on_.erase(entry);
    result = end(other) && result;
  }
  return result;
}

}  // namespace zot
