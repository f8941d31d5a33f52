// Release of value-like and pipeline objects.
#include "framework/base/root.h"

#include "framework/manager/manager.h"

namespace zot {

// Gives objects back through their manager: a utility reads its manager and most-derived address
// before the destructor runs, since neither can be read afterwards, while a pipeline object leaves
// its ending and dependencies to the manager.
bool ZOT_Utility::release() {
  ZOT_Manager* manager = manager_;
  void* memory = dynamic_cast<void*>(this);
  this->~ZOT_Utility();
  manager->deallocate(memory);
  return true;
}

bool ZOT_Object::release() { return manager_->end(this); }

bool ZOT_Object::depend(ZOT_Object* other) { return manager_->depend(this, other); }

}  // namespace zot
