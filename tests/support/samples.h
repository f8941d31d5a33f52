// Typed samples as raw line bytes and back, and a colour type for a channel count, for tests of
// raster operations.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/base/types.h"

namespace zot::test {

template <class T>
std::vector<uint8_t> bytes_of(const std::vector<T>& samples) {
  const uint8_t* first = reinterpret_cast<const uint8_t*>(samples.data());
  return std::vector<uint8_t>(first, first + samples.size() * sizeof(T));
}

template <class T>
std::vector<T> samples_of(const std::vector<uint8_t>& bytes) {
  std::vector<T> s(bytes.size() / sizeof(T));
  if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * sizeof(T));
  return s;
}

// gray for 1, s_rgb for 3, cmyk for 4 channels, unknown (any count) otherwise.
inline const ZOT_ColorType* colour_of_channels(uint32_t channels) {
  switch (channels) {
    case 1:
      return ZOT_ColorType::gray();
    case 3:
      return ZOT_ColorType::s_rgb();
    case 4:
      return ZOT_ColorType::cmyk();
    default:
      return ZOT_ColorType::unknown();
  }
}

}  // namespace zot::test
