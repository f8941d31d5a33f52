// Uncompressed YCbCr pages with subsampled chroma for tests: a full-resolution image whose chroma is
// one value over each data unit, and the TIFF page that stores it as data units, strip by strip.
#pragma once

#include <cstdint>
#include <vector>

#include "support/tiffbytes.h"

namespace zot::test {

struct YCbCrPage {
  uint32_t width = 0, height = 0;
  uint16_t h = 1, v = 1;        // YCbCrSubSampling
  uint32_t rows_per_strip = 0;  // 0: the whole page in one strip
  std::vector<uint8_t> full;    // Y, Cb, Cr of every pixel, top row first
};

// A page of that size and subsampling holding a test image: Y varies from pixel to pixel, Cb and Cr
// from unit to unit.
YCbCrPage ycbcr_test_page(uint32_t width, uint32_t height, uint16_t h, uint16_t v,
                          uint32_t rows_per_strip = 0);

// Adds an IFD holding the page, uncompressed, to `t`: each strip's data units (the unit's Y values row by
// row, then Cb, then Cr; rows past the bottom repeat the last row), YCbCrSubSampling, cosited positioning
// and full-range ReferenceBlackWhite, 72 dpi. With (h, v) = (1, 1) the strips are the full samples.
void add_ycbcr_page(TiffBytes& t, const YCbCrPage& page);

}  // namespace zot::test
