// Branching through the source engine's own branch operation.
#include "core/branch/branch.h"

#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot {

ZOT_Vector<ZOT_Engine*> ZOT_Branch::engine(ZOT_Engine* source, uint32_t n) {
  if (source == nullptr || n == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Branch::engine()");
    return ZOT_Vector<ZOT_Engine*>(manager());
  }
  return source->branch(n);
}

}  // namespace zot
