// Random-access byte output with a current position; the size is the furthest byte ever written.
#pragma once

#include <cstdint>

#include "framework/base/root.h"
#include "framework/io/inputstorage.h"

namespace zot {

class ZOT_OutputStream : public ZOT_Object, public ZOT_Stream {
 public:
  using ZOT_Object::ZOT_Object;

  virtual bool close() = 0;
  virtual bool is_closed() const = 0;
  // Writes one byte and advances; the byte or -1 on failure.
  virtual int put(int byte) = 0;
  virtual int64_t write(const void* data, int64_t n) = 0;
  // The memory of the next n bytes, for the caller to fill in place of writing them: the position
  // passes them as a write would. Null when the storage keeps no such memory or lacks the room; the
  // caller then writes.
  virtual uint8_t* write_place(int64_t) { return nullptr; }
  // Moves forward by n; where the move passes the end the storage grows by zero bytes.
  virtual int64_t move_filling(int64_t n) = 0;
  // A new input storage over what was written so far, released by the caller.
  virtual ZOT_InputStorage* create_input() = 0;

  bool on_end() override { return close(); }
};

class ZOT_OutputStorage : public ZOT_OutputStream {
 public:
  using ZOT_OutputStream::ZOT_OutputStream;

  virtual int64_t move(int64_t offset) = 0;
  // True only when the position reached equals the target.
  virtual bool seek(int64_t pos);
  virtual bool seek_from_end(int64_t offset);
  virtual int64_t position() = 0;
  virtual int64_t size() = 0;
  virtual bool to_begin() = 0;
  virtual bool to_end() = 0;
};

}  // namespace zot
