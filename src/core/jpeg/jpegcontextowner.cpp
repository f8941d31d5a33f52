// The context, attach and callbacks shared by the JPEG table and stream internals.
#include "core/jpeg/jpegcontextowner.h"

#include <climits>

#include "core/jpeg/jpegregiststatus.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"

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

bool ZOT_JPEGContextOwner::follow_with(const ZOT_Vector<ZOT_InputStorage*>& strips) {
  parts_.clear();
  part_starts_.clear();
  if (!parts_.reserve(strips.size() + 1) || !part_starts_.reserve(strips.size() + 1) ||
      !parts_.push_back(storage_) || !part_starts_.push_back(0)) {
    return false;
  }
  int64_t end = storage_->size();
  for (ZOT_InputStorage* strip : strips) {
    // The context reads every strip for as long as rows are decoded.
    if (!depend(strip)) return false;
    parts_.push_back(strip);
    part_starts_.push_back(end);
    end += strip->size();
  }
  part_ = 0;
  if (end > INT_MAX) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_JPEGContextOwner::follow_with()");
    return false;
  }
  return true;
}

bool ZOT_JPEGContextOwner::enter_part(std::size_t index) {
  part_ = index;
  storage_ = parts_[index];
  return storage_->seek(0);
}

int ZOT_JPEGContextOwner::source_getc() {
  // A stream that ends early is the library's to report, as corrupt data: some storages report a read
  // at their end as an input failure of their own.
  while (storage_->at_end()) {
    if (!next_part()) return -1;
  }
  return storage_->get();
}

int64_t ZOT_JPEGContextOwner::source_read(void* buffer, int64_t n) {
  int64_t got = storage_->read(buffer, n);
  while (got == 0 && next_part()) got = storage_->read(buffer, n);
  return got;
}

int64_t ZOT_JPEGContextOwner::source_tell() const {
  return (parts_.empty() ? 0 : part_starts_[part_]) + storage_->position();
}

bool ZOT_JPEGContextOwner::source_seek(int64_t position) {
  if (parts_.empty()) return storage_->seek(position);
  std::size_t k = parts_.size() - 1;
  while (k > 0 && part_starts_[k] > position) --k;
  return enter_part(k) && storage_->seek(position - part_starts_[k]);
}

int64_t ZOT_JPEGContextOwner::source_size() const {
  return parts_.empty() ? storage_->size() : part_starts_.back() + parts_.back()->size();
}

bool ZOT_JPEGContextOwner::to_strip(int32_t strip) {
  return strip > 0 && static_cast<std::size_t>(strip) < parts_.size() &&
         enter_part(static_cast<std::size_t>(strip));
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
