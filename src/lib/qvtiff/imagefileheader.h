// The 8-byte TIFF file header: byte order, the number 42 and the offset of the first IFD.
#pragma once

#include <cstdint>

#include "lib/qvtiff/base.h"
#include "lib/qvtiff/storage.h"

namespace zot {

class QVTIFF_ImageFileHeader : public QVTIFF_Base {
 public:
  static constexpr uint16_t little_endian = 0x4949;  // "II"
  static constexpr uint16_t big_endian = 0x4D4D;     // "MM"

  QVTIFF_ImageFileHeader() = default;

  // Reads the header at the storage position. The magic number and the offset are taken as they are.
  QVTIFF_Status load(QVTIFF_InputStorage& storage);
  // Writes the header in the given byte order at the storage position.
  QVTIFF_Status save(QVTIFF_OutputStorage& storage, uint16_t byte_order);

  uint16_t byte_order = 0;
  uint16_t magic = 42;
  uint32_t first_ifd_offset = 8;
};

}  // namespace zot
