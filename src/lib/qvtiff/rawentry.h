// One IFD entry as its 12 bytes lie in a file, read in either byte order: what the directory loader, the
// walk over a file's places and the check of a saved page's camera profile read entries with, and the
// one table of field type sizes they all count values by.
#pragma once

#include <cstdint>

namespace zot {

// Bytes of one value of TIFF field type `type` (1 to 13); 0 for a type TIFF 6.0 does not define.
uint32_t qvtiff_type_size(uint16_t type);

// A number of `n` bytes (1 to 8) in the given byte order.
uint64_t qvtiff_number(const uint8_t* bytes, int n, bool big_endian);

struct QVTIFF_RawEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  // The value field as the file holds it: the values themselves, or the offset of values stored apart.
  uint8_t field[4] = {};

  // count x the type's size (0 for an unknown type).
  uint64_t byte_size() const { return uint64_t{qvtiff_type_size(type)} * count; }
  // Whether the values are stored apart, at the offset the field holds.
  bool out_of_line() const { return byte_size() > 4; }
};

// The entry of the 12 bytes at `bytes`.
QVTIFF_RawEntry qvtiff_raw_entry(const uint8_t* bytes, bool big_endian);

// Whether an entry leads to a child directory: SubIFDs, Exif, GPS, Interoperability, global parameters
// and the like, or any entry of type IFD.
bool qvtiff_is_directory_tag(uint16_t tag, uint16_t type);

}  // namespace zot
