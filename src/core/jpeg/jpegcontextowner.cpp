// The context, attach and callbacks shared by the JPEG table and stream internals.
#include "core/jpeg/jpegcontextowner.h"

#include <algorithm>
#include <climits>

#include "core/jpeg/jpegregiststatus.h"
#include "core/jpeg/jpegstrips.h"
#include "framework/io/inputstorage.h"
#include "framework/manager/manager.h"

namespace zot {

// Shows the JPEG library one byte stream with one running position, whether it lies in a single
// storage or goes on through strips opened one at a time. follow_with records where each part
// starts; the source calls read storage_ and change parts through enter_part, which keeps storage_
// and part_ in step. Teardown destroys the context first, while the storage it reads and the
// attach it was made under still stand.
bool ZOT_JPEGContextOwner::on_end() {
  destroy_context();
  leave_strip();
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

bool ZOT_JPEGContextOwner::follow_with(ZOT_JPEGStrips* strips) {
  // The context reads the strips for as long as rows are decoded.
  if (!depend(strips)) return false;
  strips_ = strips;
  first_ = storage_;
  part_ = 0;
  part_starts_.clear();
  const uint32_t n = strips->count();
  // Room for all n + 1 starts is reserved here, so the push_back calls in the loop go unchecked.
  if (!part_starts_.reserve(uint64_t{n} + 1) || !part_starts_.push_back(0)) return false;
  int64_t end = storage_->size();
  for (uint32_t k = 1; k <= n; ++k) {
    // A first storage of 100 bytes with strips of 40 and 60 gives the starts 0, 100 and 140, and
    // end finishes at 200.
    part_starts_.push_back(end);
    end += strips->size(k);
    if (end > INT_MAX) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_JPEGContextOwner::follow_with()");
      return false;
    }
  }
  return true;
}

void ZOT_JPEGContextOwner::leave_strip() {
  // Part 0 is the storage the stream starts in, which this object did not open, so only a strip's
  // storage is released.
  if (part_ == 0) return;
  storage_->release();
  storage_ = first_;
  part_ = 0;
}

bool ZOT_JPEGContextOwner::enter_part(std::size_t index) {
  leave_strip();
  if (index == 0) return storage_->seek(0);
  ZOT_InputStorage* strip = strips_->open(static_cast<uint32_t>(index));
  // leave_strip has already run, so a strip that fails to open leaves the first storage current
  // and part_ at 0.
  if (strip == nullptr) return false;
  storage_ = strip;
  part_ = index;
  return true;
}

int ZOT_JPEGContextOwner::source_getc() {
  // A stream that ends early is the library's to report, as corrupt data: some storages report a read
  // at their end as an input failure of their own.
  while (storage_->at_end()) {
    // The loop tests again after each move, so empty strips are passed over until a byte or the
    // last part's end is found.
    if (!read_on_ || !next_part()) return -1;
  }
  return storage_->get();
}

int64_t ZOT_JPEGContextOwner::source_read(void* buffer, int64_t n) {
  int64_t got = storage_->read(buffer, n);
  while (got == 0 && read_on_ && next_part()) got = storage_->read(buffer, n);
  return got;
}

int64_t ZOT_JPEGContextOwner::source_tell() const {
  return (part_starts_.empty() ? 0 : part_starts_[part_]) + storage_->position();
}

bool ZOT_JPEGContextOwner::source_seek(int64_t position) {
  if (part_starts_.empty()) return storage_->seek(position);
  // Finds the last part that starts at or before the position. With starts 0, 100 and 140,
  // position 99 gives part 0, while 100 gives part 1 at its own offset 0. Searching from the
  // second start keeps k from falling below 0.
  const auto after = std::upper_bound(part_starts_.begin() + 1, part_starts_.end(), position);
  const auto k = static_cast<std::size_t>(after - part_starts_.begin()) - 1;
  if (k != part_ && !enter_part(k)) return false;
  return storage_->seek(position - part_starts_[k]);
}

int64_t ZOT_JPEGContextOwner::source_size() const {
  if (part_starts_.empty()) return storage_->size();
  const auto last = static_cast<uint32_t>(part_starts_.size() - 1);
  // The last part's size comes from the strip list, so the total is known without opening that
  // strip.
  return last == 0 ? first_->size() : part_starts_.back() + strips_->size(last);
}

bool ZOT_JPEGContextOwner::to_strip(int32_t strip) {
  return strip > 0 && static_cast<std::size_t>(strip) < part_starts_.size() &&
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
