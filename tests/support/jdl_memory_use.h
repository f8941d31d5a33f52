// The JPEG decoding library over a stream in memory with an allocator that keeps the bytes it has handed
// out and their peak, for tests and benchmarks of the memory a decoding holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/qvjpeg/jdl.h"

namespace zot::test {

class jdl_memory_use {
 public:
  explicit jdl_memory_use(const std::vector<uint8_t>& stream);
  ~jdl_memory_use();
  jdl_memory_use(const jdl_memory_use&) = delete;
  jdl_memory_use& operator=(const jdl_memory_use&) = delete;

  // A new context over the stream whose memory all comes from this object (null when it cannot be made).
  jdl_context* create();
  size_t bytes() const { return bytes_; }
  size_t peak() const { return peak_; }

 private:
  static void* allocate(void* user, size_t n);
  static void release(void* user, void* memory);

  jdl_source stream_{};  // the library's memory source, read through forwarders
  size_t bytes_ = 0;
  size_t peak_ = 0;
};

// Reads the header, starts and reads every row into `image` (rows one after the other); the first result
// of 0 or below, or 1.
jdl_result jdl_decode_image(jdl_context* c, std::vector<uint8_t>* image);

}  // namespace zot::test
