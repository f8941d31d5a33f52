// Bit access in 1-bit lines: bit b of a line lies in byte b / 8, the first bit of a byte being its
// most significant one.
#pragma once

#include <cstdint>

namespace zot {

inline constexpr uint8_t kBitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

inline bool line_bit(const uint8_t* line, uint64_t b) {
  return (line[b >> 3] & kBitMask[b & 7]) != 0;
}

// Sets bit b; the line is cleared before bits are placed, so nothing is ever cleared here.
inline void set_line_bit(uint8_t* line, uint64_t b) {
  line[b >> 3] |= kBitMask[b & 7];
}

}  // namespace zot
