// Netpbm images for tests: bi-level PBM (P4) and grey PGM (P5) read and written as files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zot::test {

// Rows packed eight pixels to a byte, first pixel in bit 7, 1 = black, unused low bits 0.
struct bilevel_image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bits;

  bilevel_image() = default;
  bilevel_image(uint32_t w, uint32_t h);
  size_t row_bytes() const { return (size_t{width} + 7) / 8; }
  uint8_t* row(uint32_t y) { return bits.data() + y * row_bytes(); }
  const uint8_t* row(uint32_t y) const { return bits.data() + y * row_bytes(); }
  bool pixel(uint32_t x, uint32_t y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  void set(uint32_t x, uint32_t y, bool black);
  bool operator==(const bilevel_image&) const = default;
};

struct gray_image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t maxval = 255;
  std::vector<uint16_t> samples;  // row by row

  bool operator==(const gray_image&) const = default;
};

bool write_pbm(const std::string& path, const bilevel_image& image);
std::optional<bilevel_image> read_pbm(const std::string& path);
bool write_pgm(const std::string& path, const gray_image& image);
std::optional<gray_image> read_pgm(const std::string& path);

// The first row and column where two images differ, as text ("" when equal), for test messages.
std::string first_difference(const bilevel_image& a, const bilevel_image& b);

}  // namespace zot::test
