// Root of the in-house run-length library, and the size of one run-length line of a given width.
#pragma once

#include <cstdint>

namespace zot {

// Bytes of the longest run-length line of `width` pixels: (width + 1) / 2 runs of two 32-bit values
// and the closing pair. Exact in 64 bits for every 32-bit width.
constexpr uint64_t qvrle_line_bytes64(uint32_t width) {
  return (uint64_t{width} + 1) / 2 * 8 + 8;
}

// The same as a 32-bit size; widths whose line would not fit in 32 bits give 0xFFFFFFFF, which no
// caller can allocate, so callers refuse such widths before they size anything.
constexpr uint32_t qvrle_line_bytes(uint32_t width) {
  uint64_t bytes = qvrle_line_bytes64(width);
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// The library's objects carry a status word: 1 is good, anything else tells what went wrong.
class QVRLE {
 public:
  QVRLE() = default;
  QVRLE(const QVRLE&) = default;
  QVRLE& operator=(const QVRLE&) = default;
  virtual void reset_status() { status_ = 1; }
  virtual ~QVRLE() = default;

  int status() const { return status_; }

 protected:
  int status_ = 1;
};

}  // namespace zot
