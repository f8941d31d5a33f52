// The information header of a device-independent bitmap, in its 40-byte form or the 12-byte core form.
#pragma once

#include <cstdint>

#include "framework/base/root.h"

namespace zot {

class ZOT_OutputStorage;

class ZOT_BitmapInfoHeader : public ZOT_Utility {
 public:
  // Computes the row stride and the image size from the other fields.
  ZOT_BitmapInfoHeader(ZOT_Manager* manager, uint32_t header_size, int32_t width, int32_t height,
                       uint16_t bit_count, uint32_t compression, int32_t x_pixels_per_metre,
                       int32_t y_pixels_per_metre, uint32_t colours_used);

  // Rows padded to four bytes.
  static uint32_t row_stride(uint32_t width, uint32_t bit_count) {
    return static_cast<uint32_t>(((uint64_t{width} * bit_count + 7) / 8 + 3) & ~uint64_t{3});
  }

  // Little-endian at the storage's position: the core form for size 12, else the 40-byte fields (cut
  // to the header size below 40, followed by zero bytes above it).
  bool write(ZOT_OutputStorage* storage);

  uint32_t size() const { return size_; }
  uint32_t stride() const { return stride_; }
  uint32_t image_size() const { return image_size_; }

 private:
  uint32_t size_;
  int32_t width_;
  int32_t height_;
  uint16_t planes_ = 1;
  uint16_t bit_count_;
  uint32_t compression_;
  uint32_t image_size_;
  int32_t x_pixels_per_metre_;
  int32_t y_pixels_per_metre_;
  uint32_t colours_used_;
  uint32_t colours_important_ = 0;
  uint32_t stride_;
};

}  // namespace zot
