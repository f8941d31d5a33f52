// Counted dependencies between objects: an object with k dependents is destroyed by its (k + 1)-th
// end, and destroying it ends what it depended on.
#pragma once

#include <cstdint>

#include "framework/container/map.h"

namespace zot {

class ZOT_Object;

class ZOT_DependMap {
 public:
  struct KeyType {
    const ZOT_Object* object;
    uint32_t index;
    bool operator<(const KeyType& o) const {
      return object != o.object ? object < o.object : index < o.index;
    }
  };

  explicit ZOT_DependMap(ZOT_Manager* manager);
  virtual ~ZOT_DependMap() = default;

  bool depend(ZOT_Object* object, ZOT_Object* other);
  bool end(ZOT_Object* object);

  std::size_t size() const { return depends_on_.size(); }

 private:
  ZOT_Manager* manager_;
  ZOT_Map<KeyType, ZOT_Object*> depends_on_;
  ZOT_Map<const ZOT_Object*, uint32_t> dependents_;
};

}  // namespace zot
