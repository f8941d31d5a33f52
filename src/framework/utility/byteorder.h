// Byte-order conversion: one binary value at a time (headers, TIFF and JBIG fields) and runs of
// samples (raw lines). The library treats "little-endian" as the host's order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zot {

static_assert(std::endian::native == std::endian::little, "the library assumes a little-endian host");

// Converts the n bytes of one value in place.
using ZOT_ByteOrderConverter = void (*)(void* value, std::size_t n);

inline void keep_byte_order(void*, std::size_t) {}

inline void reverse_byte_order(void* value, std::size_t n) {
  auto* p = static_cast<uint8_t*>(value);
  for (std::size_t i = 0; i < n / 2; ++i) {
    uint8_t t = p[i];
    p[i] = p[n - 1 - i];
    p[n - 1 - i] = t;
  }
}

// Flag 1: the data is in the host's order; any other value: it is reversed.
inline ZOT_ByteOrderConverter byte_order_converter(int32_t little_endian) {
  return little_endian == 1 ? keep_byte_order : reverse_byte_order;
}

inline uint16_t byte_swapped(uint16_t v) {
  return __builtin_bswap16(v);
}
inline uint32_t byte_swapped(uint32_t v) {
  return __builtin_bswap32(v);
}
inline uint64_t byte_swapped(uint64_t v) {
  return __builtin_bswap64(v);
}

template <class U>
inline void swap_each(uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    U v;
    std::memcpy(&v, data + sizeof(U) * i, sizeof(U));
    v = byte_swapped(v);
    std::memcpy(data + sizeof(U) * i, &v, sizeof(U));
  }
}

// Reverses the bytes of each of `count` samples of `sample_bytes` bytes in place.
inline void swap_sample_bytes(uint8_t* data, std::size_t count, uint32_t sample_bytes) {
  switch (sample_bytes) {
    case 1:
      return;
    case 2:
      return swap_each<uint16_t>(data, count);
    case 4:
      return swap_each<uint32_t>(data, count);
    case 8:
      return swap_each<uint64_t>(data, count);
    default:
      for (std::size_t i = 0; i < count; ++i)
        reverse_byte_order(data + std::size_t{sample_bytes} * i, sample_bytes);
  }
}

}  // namespace zot
