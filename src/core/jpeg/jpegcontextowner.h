// The common part of the JPEG table and stream internals: one JPEG decoding library context that reads
// an input storage, memory from the object's manager, and the object's share of the library's attach.
#pragma once

#include "framework/base/root.h"
#include "lib/qvjpeg/jdl.h"

namespace zot {

class ZOT_InputStorage;

// The source and allocator callbacks of the library take this object as their user.
class ZOT_JPEGContextOwner : public ZOT_Object {
 public:
  using ZOT_Object::ZOT_Object;

  jdl_context* context() const { return context_; }
  ZOT_InputStorage* storage() const { return storage_; }

  // Destroys the context, then detaches when this object attached.
  bool on_end() override;

 protected:
  // Attaches under the JPEG mutex, once per object: an object that never attached never detaches, so
  // a failed initiate cannot end the library under another request that is still decoding.
  void attach();
  // The source record over the storage (with the end operation when `with_end`) and the allocator
  // record over the manager.
  static jdl_source source_record(bool with_end);
  static jdl_allocator allocator_record();
  // A new context over the storage; null after `error` was set.
  jdl_context* create_context(bool with_end, int* error);
  void destroy_context();

  jdl_context* context_ = nullptr;
  ZOT_InputStorage* storage_ = nullptr;

 private:
  bool attached_ = false;
};

}  // namespace zot
