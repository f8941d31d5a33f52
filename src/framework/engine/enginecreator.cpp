// The connect step shared by every creator.
#include "framework/engine/enginecreator.h"

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot {

// Joins a new engine to its destination through the manager, or disposes of the parts when that
// cannot be done. A null engine means creation failed earlier, so the loose buffers are released
// here; once an engine exists, a refused registration releases only the engine. The two variants
// differ in taking one reader or several.
ZOT_Engine* ZOT_EngineCreator::connect_engine(ZOT_Engine* engine, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst) {
  if (engine == nullptr) {
    if (src != nullptr) src->release();
    if (dst != nullptr) dst->release();
    return nullptr;
  }
  if (manager()->register_engine(engine, dst) == nullptr) {
    engine->release();
    return nullptr;
  }
  return engine;
}

ZOT_Engine* ZOT_EngineCreator::connect_engines(ZOT_Engine* engine, ZOT_Vector<ZOT_SrcBuffer*>& srcs,
                                               ZOT_DstBuffer* dst) {
  if (engine == nullptr) {
    for (ZOT_SrcBuffer* s : srcs) {
      if (s != nullptr) s->release();
    }
    // Leaves the caller's vector without pointers to readers that were just released.
    srcs.clear();
    if (dst != nullptr) dst->release();
    return nullptr;
  }
  if (manager()->register_engine(engine, dst) == nullptr) {
    engine->release();
    return nullptr;
  }
  return engine;
}

}  // namespace zot
