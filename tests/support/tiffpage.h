// One page of a TIFF file read through the library's TIFF-FX reader, as the exported interface reads
// it: the raw lines the reader delivers and, where asked, the BMP file image of the page (after a
// colour conversion to sRGB when the BMP writer does not take the raw lines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zot::test {

struct PageRead {
  bool loaded = false;  // the page information loaded
  bool built = false;   // the reader returned an engine
  bool pulled = false;  // every line arrived
  int32_t status = 0;   // the request's first error or warning
  std::string where;    // the function that reported it
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint16_t samples = 0;
  std::string colour;            // the colour type's name
  std::vector<uint8_t> palette;  // R, G, B per entry
  std::vector<uint8_t> raw;      // the reader's lines
  std::vector<uint8_t> bmp;      // the BMP file image, when asked and made
  bool converted = false;        // the BMP needed a colour conversion
  uint64_t peak_bytes = 0;       // the most memory the read of the lines held at once
};

// Reads page `page` of the file; with `bmp`, a second chain writes the page as BMP as well.
PageRead read_tiff_page(const std::string& path, uint32_t page, bool bmp);

}  // namespace zot::test
