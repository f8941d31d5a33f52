// The 14-byte file header in front of a BMP file image.
#pragma once

#include <cstdint>

#include "framework/base/root.h"

namespace zot {

class ZOT_OutputStorage;

class ZOT_BitmapFileHeader : public ZOT_Utility {
 public:
  ZOT_BitmapFileHeader(ZOT_Manager* manager, uint32_t file_size, uint32_t offset)
      : ZOT_Utility(manager), file_size_(file_size), offset_(offset) {}

  // "BM", file size, two reserved words, pixel data offset; little-endian at the storage's position.
  bool write(ZOT_OutputStorage* storage);

 private:
  uint16_t type_ = 0x4D42;
  uint32_t file_size_;
  uint16_t reserved1_ = 0;
  uint16_t reserved2_ = 0;
  uint32_t offset_;
};

}  // namespace zot
