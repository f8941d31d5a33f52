// The edge list's per-line vectors, each in the manager's memory.
#include "core/rotate/edgelist.h"

#include <new>

#include "framework/manager/manager.h"

namespace zot {

// Owns one edge vector per output line, built in the manager's memory by initiate and torn down by
// free_vectors, which both on_end and the destructor call.
ZOT_EdgeList::~ZOT_EdgeList() {
  free_vectors();
}

bool ZOT_EdgeList::initiate(uint32_t lines) {
  // Slots start as null, so after a failed allocation free_vectors can skip the lines never built.
  if (!vectors_.resize(lines, nullptr)) return false;
  for (uint32_t i = 0; i < lines; ++i) {
    void* memory = manager()->allocate(sizeof(ZOT_EdgeVector));
    if (memory == nullptr) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_no_memory, "ZOT_EdgeList::initiate()");
      return false;
    }
    vectors_[i] = ::new (memory) ZOT_EdgeVector(manager());
  }
  lines_ = lines;
  return true;
}

void ZOT_EdgeList::free_vectors() {
  for (ZOT_EdgeVector*& v : vectors_) {
    if (v == nullptr) continue;
    // Placement new built the object, so its destructor is run by hand before the memory goes
    // back.
    v->~ZOT_EdgeVector();
    manager()->deallocate(v);
    v = nullptr;
  }
  vectors_.clear();
}

bool ZOT_EdgeList::on_end() {
  free_vectors();
  return true;
}

}  // namespace zot
