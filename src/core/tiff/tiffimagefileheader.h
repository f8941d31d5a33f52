// The TIFF file header read from a library storage: the file's byte order and its first IFD offset.
#pragma once

#include <cstdint>

#include "framework/base/root.h"

namespace zot {

class ZOT_InputStorage;

class ZOT_TIFFImageFileHeader : public ZOT_Utility {
 public:
  enum EndianType : int32_t { big_endian = 0, little_endian = 1 };

  explicit ZOT_TIFFImageFileHeader(ZOT_Manager* manager) : ZOT_Utility(manager) {}

  // Reads the 8-byte header at the storage position. A byte order other than "II"/"MM" answers false
  // without a report, so that a caller can try other formats; BigTIFF is refused as unsupported.
  bool load(ZOT_InputStorage* storage);

  EndianType endian = little_endian;
  int32_t first_ifd_offset = 0;
};

}  // namespace zot
