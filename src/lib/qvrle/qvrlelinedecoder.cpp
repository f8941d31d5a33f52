// Painting a boundary array, checked pair by pair against the width.
#include "lib/qvrle/qvrlelinedecoder.h"

namespace zot {

QVRLELineDecoder::QVRLELineDecoder(const QVRLELine& line, uint32_t width) : line_(line), width_(width) {
  if (width == 0 || (width & 0x80000000u) != 0) {
    status_ = -1;
    return;
  }
  row_bytes_ = (width + 7) / 8;
}

bool QVRLELineDecoder::paint(uint8_t* row) const {
  if (status_ != 1 || row == nullptr) return false;
  std::memset(row, 0, row_bytes_);
  const int* b = line_.boundaries();
  for (int i = 0; i + 1 < line_.size(); i += 2) {
    int start = b[i], end = b[i + 1];
    if (start == -1) return true;
    if (start < 0 || end < start || static_cast<uint32_t>(end) >= width_) return false;
    qvrle_paint_span(row, static_cast<uint32_t>(start), static_cast<uint32_t>(end) + 1);
  }
  // The array ended without its closing pair.
  return false;
}

}  // namespace zot
