// Output decorator that gathers writes that follow one another in memory and hands them to its inner
// storage in large pieces: a file written a few bytes at a time (the strips of a page of many small
// strips) then costs one write to the file per buffer, not one per piece.
#pragma once

#include <cstdint>

#include "framework/io/outputstoragedecorator.h"

namespace zot {

class ZOT_OutputStorageBuffer final : public ZOT_OutputStorageDecorator {
 public:
  using ZOT_OutputStorageDecorator::ZOT_OutputStorageDecorator;
  ~ZOT_OutputStorageBuffer() override;

  // A buffer of `capacity` bytes over the inner storage, writing from where the inner storage stands.
  static ZOT_OutputStorageBuffer* create(ZOT_Manager* manager, ZOT_OutputStorage* inner, int64_t capacity);
  bool initiate(ZOT_OutputStorage* inner, int64_t capacity);

  // Writes the gathered bytes, then forgets the inner storage; false when they could not all be written.
  bool close() override;

  // Gathered while they follow the bytes gathered before and fit; a write as large as the buffer goes
  // to the inner storage as it is. After a failed write of gathered bytes nothing more is taken.
  int put(int byte) override;
  int64_t write(const void* data, int64_t n) override;
  // Every other operation writes the gathered bytes first, then is the inner storage's own.
  int64_t move_filling(int64_t n) override;
  ZOT_InputStorage* create_input() override;
  int64_t move(int64_t offset) override;
  bool seek(int64_t pos) override;
  bool seek_from_end(int64_t offset) override;
  int64_t position() override;
  int64_t size() override;
  bool to_begin() override;
  bool to_end() override;

  // Hands the gathered bytes to the inner storage; false (its report made) when not all were taken.
  bool flush();

 private:
  // buffer_[0, used_) goes to the inner storage at start_, where the inner storage stands.
  uint8_t* buffer_ = nullptr;
  int64_t capacity_ = 0;
  int64_t used_ = 0;
  int64_t start_ = 0;
  bool failed_ = false;
};

}  // namespace zot
