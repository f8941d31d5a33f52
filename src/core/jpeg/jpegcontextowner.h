// The common part of the JPEG table and stream internals: one JPEG decoding library context that reads
// an input storage, memory from the object's manager, and the object's share of the library's attach.
#pragma once

#include <framework/zot_vector>

#include "framework/base/root.h"
#include "lib/qvjpeg/jdl.h"

namespace zot {

class ZOT_InputStorage;
class ZOT_JPEGStrips;

// The source and allocator callbacks of the library take this object as their user.
class ZOT_JPEGContextOwner : public ZOT_Object {
 public:
  explicit ZOT_JPEGContextOwner(ZOT_Manager* manager) : ZOT_Object(manager), part_starts_(manager) {}

  jdl_context* context() const { return context_; }
  // The storage the context reads now.
  ZOT_InputStorage* storage() const { return storage_; }

  // Separately coded strips kept apart: the stream goes on in each strip after the first, read in turn
  // after the storage the stream starts in as if they followed it, and the context is moved to each
  // one's start where its strip begins. A strip's storage is made when it is reached and ends when the
  // next one is. False after a report when memory runs out or the parts together are longer than the
  // library counts.
  bool follow_with(ZOT_JPEGStrips* strips);

  // The source operations over the storage and the strips that follow it: one stream.
  int source_getc();
  int64_t source_read(void* buffer, int64_t n);
  int64_t source_tell() const;
  bool source_seek(int64_t position);
  int64_t source_size() const;
  // Moves the source to the start of strip `strip` (1 for the second); false when there is none.
  bool to_strip(int32_t strip);
  // Whether a read at the end of a strip goes on in the next one, or finds the input ended there.
  void read_on(bool on) { read_on_ = on; }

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
  // Makes part `index` the one read, from its start: 0, the storage the stream starts in, or a strip.
  bool enter_part(std::size_t index);
  // Goes on in the part after the current one; false at the last.
  bool next_part() { return part_ + 1 < part_starts_.size() && enter_part(part_ + 1); }
  // Ends the storage of the strip read now, if one is.
  void leave_strip();

  bool attached_ = false;
  // Where the storage the stream starts in and each strip after it start in the stream; empty for one
  // storage.
  ZOT_Vector<int64_t> part_starts_;
  ZOT_JPEGStrips* strips_ = nullptr;
  ZOT_InputStorage* first_ = nullptr;
  std::size_t part_ = 0;
  bool read_on_ = true;
};

}  // namespace zot
