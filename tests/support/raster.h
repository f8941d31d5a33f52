// A raw image held in test memory, packed exactly as the library packs raw lines, with sample access
// for the reference models of the raster operation tests.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/base/header.h"
#include "framework/engine/engine.h"

namespace zot::test {

struct Raster {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 8;
  uint16_t samples = 1;
  std::vector<uint8_t> bytes;

  Raster() = default;
  // A zero-filled image.
  Raster(uint32_t w, uint32_t h, uint16_t bits_per_sample, uint16_t samples_per_pixel);

  uint64_t line_bytes() const { return (uint64_t{bits} * samples * width + 7) / 8; }
  uint8_t* line(uint32_t y) { return bytes.data() + y * line_bytes(); }
  const uint8_t* line(uint32_t y) const { return bytes.data() + y * line_bytes(); }
  // Sample c of pixel (x, y) as raw bits (machine byte order for 16, 32 and 64 bits).
  uint64_t sample(uint32_t x, uint32_t y, uint16_t c) const;
  void set(uint32_t x, uint32_t y, uint16_t c, uint64_t value);
  // Copies pixel (sx, sy) of `from` to (x, y) of this image, all samples.
  void copy_pixel(const Raster& from, uint32_t sx, uint32_t sy, uint32_t x, uint32_t y);
  // Every sample random; with `dirty_padding` the bits after each line's last sample random as well.
  void randomise(uint32_t seed, bool dirty_padding = true);
  // The same pixels with the padding bits of every line cleared.
  Raster clean() const;
};

// A header for the raster with the given data type and, for one or three samples, a matching colour.
void describe(ZOT_Header& header, const Raster& r, const ZOT_DataType* data = ZOT_DataType::u_integer);

// The whole output of an engine as a raster of its header's size and layout; false when it could not be
// read or its size is not the header's.
bool pull_raster(ZOT_Engine* engine, Raster* out);

}  // namespace zot::test
