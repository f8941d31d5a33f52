// The context, attach and callbacks shared by the JPEG table and stream internals.
#include "core/jpeg/jpegcontextowner.h"

#include <climits>

#include "core/jpeg/jpegregiststatus.h"
#include "framework/io/inputstorage.h"

namespace zot {

bool ZOT_JPEGContextOwner::on_end() {
  destroy_context();
  if (attached_) {
    const jdl_allocator allocator = allocator_record();
    zot_jpeg_lock();
    zot_jpeg_detach(&allocator, this);
    zot_jpeg_unlock();
    attached_ = false;
  }
  return true;
}

void ZOT_JPEGContextOwner::attach() {
  if (attached_) return;
  const jdl_allocator allocator = allocator_record();
  zot_jpeg_lock();
  zot_jpeg_attach(&allocator, this);
  zot_jpeg_unlock();
  attached_ = true;
}

jdl_source ZOT_JPEGContextOwner::source_record(bool with_end) {
  return {zot_jpeg_src_getc,
          zot_jpeg_src_read,
          zot_jpeg_src_tell,
          zot_jpeg_src_seek,
          with_end ? zot_jpeg_src_end : nullptr,
          nullptr};
}

jdl_allocator ZOT_JPEGContextOwner::allocator_record() {
  return {zot_jpeg_alloc, zot_jpeg_dealloc};
}

jdl_context* ZOT_JPEGContextOwner::create_context(bool with_end, int* error) {
  destroy_context();
  // The library counts positions in 32 bits.
  if (storage_->size() > INT_MAX) {
    *error = jdl_error_unsupported;
    return nullptr;
  }
  const jdl_source source = source_record(with_end);
  const jdl_allocator allocator = allocator_record();
  context_ = jdl_create(&source, &allocator, this, error);
  return context_;
}

void ZOT_JPEGContextOwner::destroy_context() {
  jdl_destroy(context_);
  context_ = nullptr;
}

}  // namespace zot
