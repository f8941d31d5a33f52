// Writing the bitmap information header field by field through a little-endian data output.
#include "core/dib/bitmapinfoheader.h"

#include <cstdlib>

#include "framework/io/dataoutput.h"
#include "framework/manager/manager.h"

namespace zot {

// Holds the header's fields and writes them out in order, with widths set by their C++ types. The
// constructor derives the row stride and image size up front, so write() can be a plain sequence
// of fields chosen by the header size.
ZOT_BitmapInfoHeader::ZOT_BitmapInfoHeader(ZOT_Manager* manager, uint32_t header_size, int32_t width,
                                           int32_t height, uint16_t bit_count, uint32_t compression,
                                           int32_t x_pixels_per_metre, int32_t y_pixels_per_metre,
                                           uint32_t colours_used)
    : ZOT_Utility(manager),
      size_(header_size),
      width_(width),
      height_(height),
      bit_count_(bit_count),
      compression_(compression),
      x_pixels_per_metre_(x_pixels_per_metre),
      y_pixels_per_metre_(y_pixels_per_metre),
      colours_used_(colours_used),
      stride_(row_stride(static_cast<uint32_t>(width), bit_count)) {
  // Set in the body because stride_ is declared later and so initialised later. Widening height
  // before abs() keeps the lowest int32_t value from overflowing. Ten columns of 24 bits give a
  // stride of 32, and a height of -5 gives 160 bytes.
  image_size_ = static_cast<uint32_t>(uint64_t{stride_} * static_cast<uint32_t>(std::abs(int64_t{height})));
}

bool ZOT_BitmapInfoHeader::write(ZOT_OutputStorage* storage) {
  if (storage == nullptr || storage->is_closed()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_BitmapInfoHeader::write()");
    return false;
  }
  auto* out = ZOT_DataOutput<ZOT_OutputStorage>::create(manager(), storage, 1);
  if (out == nullptr) return false;
  bool ok = true;
  uint32_t written = 0;
  // The argument's type decides how many bytes are written, so changing a member's type changes
  // the layout. After a failed write the remaining calls do nothing.
  auto field = [&](auto value) {
    if (!ok) return;
    ok = out->write_binary(&value, sizeof value);
    written += sizeof value;
  };
  // The core form holds 4 + 2 + 2 + 2 + 2 = 12 bytes, hence the 16-bit width and height.
  if (size_ == 12) {
    field(size_);
    field(static_cast<uint16_t>(width_));
    field(static_cast<uint16_t>(height_));
    field(planes_);
    field(bit_count_);
  } else {
    field(size_);
    field(width_);
    field(height_);
    field(planes_);
    field(bit_count_);
    // The 16 bytes so far plus these six fields make 40; a size of 108 then gets 68 zero bytes.
    if (size_ >= 40) {
      field(compression_);
      field(image_size_);
      field(x_pixels_per_metre_);
      field(y_pixels_per_metre_);
      field(colours_used_);
      field(colours_important_);
    }
    while (ok && written < size_) field(uint8_t{0});
  }
  // Released on success and failure alike, before the result is reported.
  out->release();
  if (!ok) ZOT_REPORT(manager(), ZOT_StatusCode::error_io, "ZOT_BitmapInfoHeader::write()");
  return ok;
}

}  // namespace zot
