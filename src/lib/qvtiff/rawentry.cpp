// Raw IFD entries and the field type sizes.
#include "lib/qvtiff/rawentry.h"

#include <algorithm>

namespace zot {

uint32_t qvtiff_type_size(uint16_t type) {
  // BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, IFD.
  static constexpr uint8_t kSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < 14 ? kSizes[type] : 0;
}

uint64_t qvtiff_number(const uint8_t* bytes, int n, bool big_endian) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = big_endian ? v << 8 | bytes[i] : v | uint64_t{bytes[i]} << (8 * i);
  return v;
}

QVTIFF_RawEntry qvtiff_raw_entry(const uint8_t* bytes, bool big_endian) {
  QVTIFF_RawEntry e;
  e.tag = static_cast<uint16_t>(qvtiff_number(bytes, 2, big_endian));
  e.type = static_cast<uint16_t>(qvtiff_number(bytes + 2, 2, big_endian));
  e.count = static_cast<uint32_t>(qvtiff_number(bytes + 4, 4, big_endian));
  std::copy(bytes + 8, bytes + 12, e.field);
  return e;
}

bool qvtiff_is_directory_tag(uint16_t tag, uint16_t type) {
  switch (tag) {
    case 330:
    case 400:
    case 33424:
    case 34665:
    case 34853:
    case 40965:
    case 65024:
      return true;
    default:
      return type == 13;
  }
}

}  // namespace zot
