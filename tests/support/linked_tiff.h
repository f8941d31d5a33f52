// Test TIFF files whose directories point at each other: pages with SubIFDs, Exif, GPS and
// Interoperability directories, private IFD-typed fields and chains of child directories to any depth.
// Directories are described as a tree; linked_file lays them out with TiffBytes after the data blocks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/tiffbytes.h"

namespace zot::test {

struct LinkedField {
  uint16_t type = 0;
  std::vector<uint64_t> values;  // numbers of the type's element size (rationals: two numbers each)
  bool raw = false;              // written as count and value field as they stand
  uint32_t count = 0;            // raw fields only
};

struct LinkedDirectory {
  // Directories a field points at: one chain per value, each directory of a chain linking to the next.
  struct Pointer {
    uint16_t type = 4;  // LONG, IFD (13), or SHORT where every offset fits
    std::vector<std::vector<LinkedDirectory>> chains;
    std::vector<uint64_t> more;  // values after those of the chains, as they stand
  };
  std::map<uint16_t, LinkedField> fields;
  std::map<uint16_t, Pointer> pointers;

  LinkedDirectory& set(uint16_t tag, uint16_t type, std::vector<uint64_t> values);
  LinkedDirectory& ascii(uint16_t tag, const std::string& text);  // with its terminating NUL
  LinkedDirectory& raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t value_field);
  LinkedDirectory& point(uint16_t tag, std::vector<std::vector<LinkedDirectory>> chains, uint16_t type = 4,
                         std::vector<uint64_t> more = {});
  LinkedDirectory& without(uint16_t tag);
};

// The file of these pages, in the byte order of `data`, whose data blocks the directories' fields place.
// Every directory comes after the data, in the order pages first, then each chain a pointer starts.
std::vector<uint8_t> linked_file(const TiffBytes& data, const std::vector<LinkedDirectory>& pages);

// An uncompressed 8-bit gray image in strips of `rows` rows, its bytes a pattern of the seed placed in
// `data`: ImageWidth, ImageLength, BitsPerSample, Compression, PhotometricInterpretation, StripOffsets,
// SamplesPerPixel, RowsPerStrip, StripByteCounts, X/YResolution and ResolutionUnit.
LinkedDirectory gray_image(TiffBytes& data, uint32_t width, uint32_t height, uint32_t rows, uint8_t seed);

}  // namespace zot::test
