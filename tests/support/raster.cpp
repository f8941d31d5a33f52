// Sample access and random filling of test rasters.
#include "support/raster.h"

#include <cstring>
#include <random>

#include "support/pipeline.h"

namespace zot::test {

Raster::Raster(uint32_t w, uint32_t h, uint16_t bits_per_sample, uint16_t samples_per_pixel)
    : width(w), height(h), bits(bits_per_sample), samples(samples_per_pixel) {
  // line_bytes() uses width, bits and samples, so it may be called only once the initialiser list
  // has set them.
  bytes.assign(line_bytes() * h, 0);
}

// Samples lie without gaps within a line, and only the line's end is padded to a byte. With 4 bits
// and 3 samples, pixel 1 sample 0 has index 3 and bit 12, so it is the low half of byte 1 (shift 8
// - 4 - 4 = 0). Depths below 8 must divide 8, or a sample would cross a byte.
uint64_t Raster::sample(uint32_t x, uint32_t y, uint16_t c) const {
  const uint8_t* l = line(y);
  uint64_t index = uint64_t{x} * samples + c;
  if (bits < 8) {
    uint64_t bit = index * bits;
    return (l[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
  }
  uint64_t v = 0;
  // The bytes go to the start of v and the rest stay 0. set() copies the same leading bytes back,
  // so a value read here survives the round trip in either byte order.
  std::memcpy(&v, l + index * (bits / 8), bits / 8);
  return v;
}

void Raster::set(uint32_t x, uint32_t y, uint16_t c, uint64_t value) {
  uint8_t* l = line(y);
  uint64_t index = uint64_t{x} * samples + c;
  if (bits < 8) {
    uint64_t bit = index * bits;
    unsigned shift = static_cast<unsigned>(8 - bits - bit % 8);
    uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
    // Masking on both sides leaves the neighbouring samples in the byte alone and drops value bits
    // beyond the sample's depth.
    l[bit / 8] = static_cast<uint8_t>((l[bit / 8] & ~mask) | ((value << shift) & mask));
    return;
  }
  std::memcpy(l + index * (bits / 8), &value, bits / 8);
}

// Loops over this image's sample count, so `from` needs at least as many samples per pixel.
void Raster::copy_pixel(const Raster& from, uint32_t sx, uint32_t sy, uint32_t x, uint32_t y) {
  for (uint16_t c = 0; c < samples; ++c) set(x, y, c, from.sample(sx, sy, c));
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run and
// platform.
void Raster::randomise(uint32_t seed, bool dirty_padding) {
  std::mt19937 random(seed);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  if (!dirty_padding) *this = clean();
}

Raster Raster::clean() const {
  Raster r(width, height, bits, samples);
  uint64_t used = uint64_t{bits} * samples * width;
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(r.line(y), line(y), used / 8);
    // The last, partly used byte keeps only its top bits: 10 used bits give 0xFF00 >> 2, whose low
    // byte is 0xC0. The padding stays 0 from the constructor.
    if (used % 8 != 0) r.line(y)[used / 8] = static_cast<uint8_t>(line(y)[used / 8] & (0xFF00 >> (used % 8)));
  }
  return r;
}

void describe(ZOT_Header& header, const Raster& r, const ZOT_DataType* data) {
  const ZOT_ColorType* colour = r.samples == 1   ? ZOT_ColorType::gray()
                                : r.samples == 3 ? ZOT_ColorType::s_rgb()
                                : r.samples == 4 ? ZOT_ColorType::cmyk()
                                                 : ZOT_ColorType::unknown();
  describe(header, r.width, r.height, r.bits, r.samples, colour, data);
}

bool pull_raster(ZOT_Engine* engine, Raster* out) {
  const ZOT_Header* h = engine->header();
  *out = Raster(h->width(), h->height(), h->bits_per_sample(), h->samples_per_pixel());
  // Emptied so that the size test below counts what the engine delivered, not the zero fill. When
  // the result is false the bytes may be fewer than the dimensions imply, so line() and sample()
  // must not be relied on.
  out->bytes.clear();
  return pull(engine, &out->bytes) && out->bytes.size() == out->line_bytes() * out->height;
}

}  // namespace zot::test
