// Laying out subsampled YCbCr test pages as data units.
#include "support/ycbcr_page.h"

#include <algorithm>

namespace zot::test {

// Makes YCbCr test images and stores them in a TIFF as subsampled data units. The image is kept at
// full resolution, with chroma computed from x / h and y / v so that it is constant over a unit.
// add_ycbcr_page() can therefore take a unit's chroma from its top left pixel without losing
// anything, and a reader's upsampled result can be compared with the full image. Sample values
// wrap modulo 256.
YCbCrPage ycbcr_test_page(uint32_t width, uint32_t height, uint16_t h, uint16_t v, uint32_t rows_per_strip) {
  YCbCrPage page{width, height, h, v, rows_per_strip, std::vector<uint8_t>(std::size_t{width} * height * 3)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &page.full[(std::size_t{y} * width + x) * 3];
      p[0] = static_cast<uint8_t>((x * 7 + y * 13) ^ (x * y));
      p[1] = static_cast<uint8_t>(64 + (x / h) * 9 + (y / v) * 5);
      p[2] = static_cast<uint8_t>(200 - (x / h) * 3 - (y / v) * 11);
    }
  }
  return page;
}

void add_ycbcr_page(TiffBytes& t, const YCbCrPage& page) {
  const uint32_t width = page.width, height = page.height;
  const uint32_t strip_rows = page.rows_per_strip == 0 ? height : page.rows_per_strip;
  auto sample = [&](uint32_t x, uint32_t y, uint32_t channel) {
    return page.full[(std::size_t{std::min(y, height - 1)} * width + x) * 3 + channel];
  };
  std::vector<uint64_t> offsets, counts;
  for (uint32_t top = 0; top < height; top += strip_rows) {
    const uint32_t rows = std::min(strip_rows, height - top);
    std::vector<uint8_t> units;
    // Steps by whole units, so the last one may reach below the page: with height 5 and v 2 it
    // starts at row 4, and its second row reads row 4 again.
    for (uint32_t y = top; y < top + rows; y += page.v) {
      for (uint32_t x = 0; x < width; x += page.h) {
        for (uint32_t dy = 0; dy < page.v; ++dy) {
          for (uint32_t dx = 0; dx < page.h; ++dx) units.push_back(sample(x + dx, y + dy, 0));
        }
        // A unit holds h * v Y values and one Cb and Cr. At 2 by 2 that is 6 bytes, so a 4 by 4
        // page takes 24 bytes instead of 48.
        units.push_back(sample(x, y, 1));
        units.push_back(sample(x, y, 2));
      }
    }
    offsets.push_back(t.data(units));
    // Counts the units' own bytes, without the padding byte data() may add.
    counts.push_back(units.size());
  }
  t.ifd();
  t.entry(256, 4, {width}).entry(257, 4, {height}).entry(258, 3, {8, 8, 8}).entry(259, 3, {1});
  t.entry(262, 3, {6}).entry(273, 4, offsets).entry(277, 3, {3});
  t.entry(278, 4, {strip_rows}).entry(279, 4, counts);
  t.entry(282, 5, {72, 1}).entry(283, 5, {72, 1}).entry(296, 3, {2});
  t.entry(530, 3, {page.h, page.v});
  // The twelve numbers make six rationals, a black and white pair for each of Y, Cb and Cr.
  t.entry(531, 3, {2}).entry(532, 5, {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1});
}

}  // namespace zot::test
