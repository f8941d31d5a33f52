// Size arithmetic for values read from files: everything is computed in 64 bits and checked against a
// limit before anything is allocated, so a hostile count can never wrap into a small buffer.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace zot {

inline constexpr uint64_t ZOT_SIZE_LIMIT_32 = 0xFFFFFFFFull;
// Widest and tallest image the library accepts from a file (a 600 dpi A0 page is about 20000 x 28000).
inline constexpr uint32_t ZOT_MAX_IMAGE_SIDE = 1u << 20;

// out = a * b; false (out untouched) when the product exceeds limit.
constexpr bool checked_mul(uint64_t a, uint64_t b, uint64_t* out, uint64_t limit = ZOT_SIZE_LIMIT_32) {
  if (a != 0 && b > limit / a) return false;
  if (a * b > limit) return false;
  *out = a * b;
  return true;
}

// out = a + b; false (out untouched) when the sum exceeds limit.
constexpr bool checked_add(uint64_t a, uint64_t b, uint64_t* out, uint64_t limit = ZOT_SIZE_LIMIT_32) {
  if (a > limit || b > limit - a) return false;
  *out = a + b;
  return true;
}

// out = product of every factor; false when any partial product exceeds limit.
constexpr bool checked_product(std::initializer_list<uint64_t> factors, uint64_t* out,
                               uint64_t limit = ZOT_SIZE_LIMIT_32) {
  uint64_t p = 1;
  for (uint64_t f : factors) {
    if (!checked_mul(p, f, &p, limit)) return false;
  }
  *out = p;
  return true;
}

// Bytes of one raw line: (bits x samples x width + 7) / 8. Exact in 64 bits for every 16-bit bits and
// samples and 32-bit width.
constexpr uint64_t raw_line_bytes64(uint32_t bits_per_sample, uint32_t samples_per_pixel, uint32_t width) {
  return (uint64_t{bits_per_sample} * samples_per_pixel * width + 7) / 8;
}

}  // namespace zot
