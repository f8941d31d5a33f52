// Paints run boundaries into a packed 1-bit row, most significant bit first, 1 for a covered pixel.
#pragma once

#include <cstdint>
#include <cstring>

#include "lib/qvrle/qvrle.h"
#include "lib/qvrle/qvrleline.h"

namespace zot {

// Sets the bits [start, end) of a row that is already zero there; start < end.
inline void qvrle_paint_span(uint8_t* row, uint32_t start, uint32_t end) {
  uint32_t first = start >> 3, last = (end - 1) >> 3;
  uint8_t head = static_cast<uint8_t>(0xFFu >> (start & 7));
  uint8_t tail = static_cast<uint8_t>(0xFF00u >> (((end - 1) & 7) + 1));
  if (first == last) {
    row[first] |= head & tail;
    return;
  }
  row[first] |= head;
  if (last > first + 1) std::memset(row + first + 1, 0xFF, last - first - 1);
  row[last] |= tail;
}

class QVRLELineDecoder : public QVRLE {
 public:
  // A width of 0, or one with the high bit set, gives status -1.
  QVRLELineDecoder(const QVRLELine& line, uint32_t width);
  ~QVRLELineDecoder() override = default;

  // Zeroes the row's (width + 7) / 8 bytes and paints every pair up to the closing one; a pair that
  // is not 0 <= start <= end < width makes painting fail (the row then holds the pairs before it).
  bool paint(uint8_t* row) const;

  uint32_t row_bytes() const { return row_bytes_; }

 private:
  const QVRLELine& line_;
  uint32_t row_bytes_ = 0;
  uint32_t width_ = 0;
};

}  // namespace zot
