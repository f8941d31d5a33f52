// The BMP form of the bitmap writer: the 14-byte file header in front of the device-independent bitmap.
#pragma once

#include <cstdint>

#include "core/dib/writedibrawengine.h"

namespace zot {

class ZOT_WriteBMPOption : public ZOT_WriteDIBOption {
 public:
  ZOT_WriteBMPOption(uint32_t compression, double x_dpi, double y_dpi, uint32_t bit_count,
                     uint32_t header_size, bool bottom_up)
      : ZOT_WriteDIBOption(compression, x_dpi, y_dpi, bit_count, bottom_up) {
    this->header_size = header_size;
  }
};

class ZOT_WriteBMPRawEngine final : public ZOT_WriteDIBRawEngine {
 public:
  using ZOT_WriteDIBRawEngine::ZOT_WriteDIBRawEngine;
  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_OutputStorage* storage,
                const ZOT_WriteBMPOption* option);

 protected:
  bool file_header() const override { return true; }
  const char* initiate_text() const override { return "ZOT_WriteBMPRawEngine::initiate()"; }
};

}  // namespace zot
