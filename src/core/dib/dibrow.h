// The row kernels of the bitmap writer: each fills one whole row of the file, pixels and then zero
// padding up to the stride, from one raw source line. The colour row has a vector form beside its
// scalar twin, which the tests hold it to.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zot::dib {

// Packed samples as they come (1, 4 or 8 bits), with `last_mask` on the last byte to clear the unused
// low bits of a partial byte.
inline void packed_row(const uint8_t* line, uint32_t line_bytes, uint8_t last_mask, uint8_t* row,
                       uint32_t stride) {
  std::memcpy(row, line, line_bytes);
  row[line_bytes - 1] &= last_mask;
  std::memset(row + line_bytes, 0, stride - line_bytes);
}

// R, G, B pixels written B, G, R, one pixel at a time.
inline void bgr_pixels_scalar(const uint8_t* line, uint32_t width, uint8_t* row) {
  for (uint32_t x = 0; x < width; ++x) {
    row[3 * x] = line[3 * x + 2];
    row[3 * x + 1] = line[3 * x + 1];
    row[3 * x + 2] = line[3 * x];
  }
}

// The same, sixteen pixels (48 bytes) a round: byte i of the output is byte i + 2, i or i - 2 of the
// input as i mod 3 is 0, 1 or 2, so three loads shifted by -2, 0 and +2 bytes, masked and merged,
// give 16 output bytes. The first pixel and the tail are done one at a time, which keeps every load
// inside the line.
inline void bgr_pixels(const uint8_t* line, uint32_t width, uint8_t* row) {
#if defined(__SSE2__)
  if (width < 18) {
    bgr_pixels_scalar(line, width, row);
    return;
  }
  // Lane b of vector v holds output byte 16 v + b; its source shift follows (16 v + b) mod 3.
  alignas(16) static constexpr uint8_t kFrom[3][3][16] = {
      // from byte + 2 (phase 0), byte + 0 (phase 1), byte - 2 (phase 2)
      {{0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF},
       {0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0},
       {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0}},
      {{0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0},
       {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF},
       {0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}},
      {{0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0},
       {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0},
       {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF}},
  };
  bgr_pixels_scalar(line, 1, row);
  // Rounds start at pixel 1 (byte 3, a multiple of 3); each reads two bytes past its 16 pixels, so one
  // pixel must follow the last round.
  const uint32_t rounds = (width - 2) / 16;
  uint32_t at = 3;
  for (uint32_t r = 0; r < rounds; ++r, at += 48) {
    for (int v = 0; v < 3; ++v) {
      const uint8_t* in = line + at + 16 * v;
      const __m128i plus = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2));
      const __m128i same = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i minus = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in - 2));
      const __m128i out = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(plus, _mm_load_si128(reinterpret_cast<const __m128i*>(kFrom[v][0]))),
                       _mm_and_si128(same, _mm_load_si128(reinterpret_cast<const __m128i*>(kFrom[v][1])))),
          _mm_and_si128(minus, _mm_load_si128(reinterpret_cast<const __m128i*>(kFrom[v][2]))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + at + 16 * v), out);
    }
  }
  const uint32_t done = 1 + 16 * rounds;
  bgr_pixels_scalar(line + 3 * done, width - done, row + 3 * done);
#else
  bgr_pixels_scalar(line, width, row);
#endif
}

// A 24-bit row: B, G, R pixels and zero padding.
inline void bgr_row(const uint8_t* line, uint32_t width, uint8_t* row, uint32_t stride) {
  bgr_pixels(line, width, row);
  std::memset(row + 3 * std::size_t{width}, 0, stride - 3 * std::size_t{width});
}

// A 32-bit row: B, G, R, 0 pixels.
inline void bgr0_row(const uint8_t* line, uint32_t width, uint8_t* row, uint32_t stride) {
  for (uint32_t x = 0; x < width; ++x) {
    row[4 * x] = line[3 * x + 2];
    row[4 * x + 1] = line[3 * x + 1];
    row[4 * x + 2] = line[3 * x];
    row[4 * x + 3] = 0;
  }
  std::memset(row + 4 * std::size_t{width}, 0, stride - 4 * std::size_t{width});
}

// A 16-bit row: 5-5-5 pixels, low byte first, top bit clear.
inline void rgb555_row(const uint8_t* line, uint32_t width, uint8_t* row, uint32_t stride) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t r = line[3 * x], g = line[3 * x + 1], b = line[3 * x + 2];
    row[2 * x] = static_cast<uint8_t>((((g >> 3) << 5) & 0xFF) | (b >> 3));
    row[2 * x + 1] = static_cast<uint8_t>(((r >> 3) << 2) | (g >> 6));
  }
  std::memset(row + 2 * std::size_t{width}, 0, stride - 2 * std::size_t{width});
}

}  // namespace zot::dib
