// Whole powers of unsigned numbers, used for table sizes (2^bits entries, points^channels grid points).
#pragma once

#include <cstdint>

namespace zot {

// base multiplied by itself exponent times in unsigned 32-bit arithmetic (1 for exponent 0). Callers
// that size memory with it keep base and exponent small enough, or check the product in 64 bits.
constexpr uint32_t power(uint32_t base, uint32_t exponent) {
  uint32_t result = 1;
  for (uint32_t i = 0; i < exponent; ++i) result *= base;
  return result;
}

// The same in 64 bits; false when the result exceeds limit.
constexpr bool checked_power(uint64_t base, uint32_t exponent, uint64_t* out,
                             uint64_t limit = 0xFFFFFFFFull) {
  uint64_t result = 1;
  for (uint32_t i = 0; i < exponent; ++i) {
    if (base != 0 && result > limit / base) return false;
    result *= base;
  }
  *out = result;
  return true;
}

}  // namespace zot
