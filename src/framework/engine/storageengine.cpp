// Read engines and storage sinks hold their storage alive through a dependency.
#include "framework/engine/storageengine.h"

#include "framework/manager/manager.h"

namespace zot {

// Ties the engines at either end of a chain to an open storage. The storage_ pointer is set only
// after depend succeeds, so a refused storage is never kept. The write engine adds an input half
// to the sink, binding the storage before the reader and ending the input before the engine
// itself.
bool ZOT_ReadEngine::initiate(ZOT_InputStorage* storage, const ZOT_Header* header, ZOT_DstBuffer* dst) {
  if (!ZOT_BufferOutputEngine::initiate(header, dst)) return false;
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ReadEngine::initiate()");
    return false;
  }
  if (!depend(storage)) return false;
  storage_ = storage;
  return true;
}

bool ZOT_StorageOutputEngine::initiate(ZOT_OutputStorage* storage) {
  // Stops before looking at the storage when the request already holds an error.
  if (!ok()) return false;
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_StorageOutputEngine::initiate()");
    return false;
  }
  if (!depend(storage)) return false;
  storage_ = storage;
  return true;
}

bool ZOT_WriteEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage) {
  return ZOT_StorageOutputEngine::initiate(storage) && ZOT_BufferInputEngine::initiate(header, src);
}

bool ZOT_WriteEngine::on_end() {
  // Held in a variable so the engine's own end still runs after the input half fails.
  bool input = ZOT_BufferInputEngine::on_end(initiated());
  return ZOT_Engine::on_end() && input;
}

}  // namespace zot
