// Random-access byte input with a current position. Positions, sizes and counts are signed 64-bit.
#pragma once

#include <cstdint>

#include "framework/base/root.h"

namespace zot {

class ZOT_PageIndex;
class ZOT_StoragePlaces;

// Where a move by offset from position lands when it is kept between 0 and end; no sum can wrap. A
// position beyond the end (a storage whose data shrank) does not move forward.
inline int64_t clamped_position(int64_t position, int64_t offset, int64_t end) {
  if (offset < -position) return 0;
  if (offset > end - position) return position > end ? position : end;
  return position + offset;
}

class ZOT_Stream {};

class ZOT_InputStream : public ZOT_Object, public ZOT_Stream {
 public:
  using ZOT_Object::ZOT_Object;

  // Detaches from the data; runs as the object's end.
  virtual bool close() = 0;
  virtual bool is_closed() const = 0;
  // The next byte (0 to 255) or -1 when none is left.
  virtual int get() = 0;
  // Copies up to n bytes and advances by the count copied; n of 0 or less reads nothing.
  virtual int64_t read(void* data, int64_t n) = 0;
  virtual int64_t skip(int64_t n) = 0;

  bool on_end() override { return close(); }
};

class ZOT_MovableInputStream : public ZOT_InputStream {
 public:
  using ZOT_InputStream::ZOT_InputStream;

  virtual int64_t position() = 0;
  // Moves by a signed offset clamped to [0, size]; the distance actually moved.
  virtual int64_t move(int64_t offset) = 0;
  virtual bool at_end() = 0;
  virtual bool seek(int64_t pos) = 0;
  virtual bool seek_from_end(int64_t offset) = 0;
  virtual int64_t size() = 0;
  virtual bool to_begin() = 0;
  virtual bool to_end() = 0;
};

class ZOT_InputStorage : public ZOT_MovableInputStream {
 public:
  using ZOT_MovableInputStream::ZOT_MovableInputStream;

  int64_t skip(int64_t n) override { return move(n); }
  bool at_end() override;
  // To pos, at most the size; false for a negative pos.
  bool seek(int64_t pos) override;
  // To size + offset, at least 0; false for a positive offset.
  bool seek_from_end(int64_t offset) override;

  // Reads up to n bytes at pos without changing the position seen by other users. The default
  // saves the position, moves, reads and moves back; storages over descriptors read in one call.
  virtual int64_t read_at(int64_t pos, void* data, int64_t n);

  // Where the pages of the data start, as far as readers found them, kept while the storage stays
  // open; null for a storage that keeps none.
  virtual ZOT_PageIndex* page_index() { return nullptr; }
  // Where the things the data uses start, as its format found them, kept while the storage stays open
  // and the data as it was; null for a storage that keeps none.
  virtual ZOT_StoragePlaces* places() { return nullptr; }
};

}  // namespace zot
