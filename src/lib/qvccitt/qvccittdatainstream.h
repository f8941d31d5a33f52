// The coded bytes a CCITT decoder reads: one at a time, or lent in pieces for the fast path.
#pragma once

#include <cstdint>

namespace zot {

class QVCCITTDataInStream {
 public:
  // The next byte; false at the end of the data.
  virtual bool get(uint8_t& byte) = 0;
  virtual ~QVCCITTDataInStream() = default;
  // Lends the next bytes in one piece (at least one), valid until the next call; false at the end of
  // the data. The bytes count as delivered. This default hands out one byte at a time through get.
  virtual bool get_bytes(const uint8_t*& data, uint32_t& length);

 private:
  uint8_t one_ = 0;
};

}  // namespace zot
