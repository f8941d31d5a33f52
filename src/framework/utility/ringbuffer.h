// A sliding window of source lines for vertical filters: rows reused in rotation, each line widened by
// margins that repeat its outermost pixels, and the first and last lines repeated beyond the image.
#pragma once

#include <cstdint>

#include "framework/base/header.h"
#include "framework/base/root.h"

namespace zot {

class ZOT_SrcBuffer;

// A filter kernel: width and height, and the column and row of the current pixel inside it.
class ZOT_KernelAttr {
 public:
  ZOT_KernelAttr() = default;
  ZOT_KernelAttr(uint32_t w, uint32_t h, uint32_t ax, uint32_t ay) : width(w), height(h), anchor_x(ax), anchor_y(ay) {}
  virtual ~ZOT_KernelAttr() = default;

  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t anchor_x = 0;
  uint32_t anchor_y = 0;
};

class ZOT_RingBuffer : public ZOT_Object {
 public:
  using ZOT_Object::ZOT_Object;

  bool initiate(ZOT_SrcBuffer* source, const ZOT_Header* header, const ZOT_KernelAttr& kernel);
  bool on_end() override;
  // Brings the window to the requested place: rows()[anchor y] then holds source line position() - 1.
  virtual bool update() = 0;
  // Requests that the window move down one line.
  bool advance();
  // Withdraws one pending advance.
  bool update_back();

  uint8_t* const* rows() const { return rows_; }
  uint32_t left_margin_bytes() const { return left_margin_bytes_; }
  uint32_t row_bytes() const { return row_bytes_; }
  uint32_t position() const { return position_; }
  uint32_t lines_consumed() const { return lines_consumed_; }

 protected:
  bool read_line(uint8_t* row);
  bool skip_line();
  void copy_row(uint8_t* dst, const uint8_t* src) const;

  uint8_t** rows_ = nullptr;
  uint32_t lines_consumed_ = 0;
  bool filled_ = false;
  uint32_t pending_ = 0;
  uint32_t position_ = 0;
  uint32_t left_margin_bytes_ = 0;
  uint32_t last_pixel_offset_ = 0;
  uint32_t row_bytes_ = 0;
  uint32_t row_count_ = 0;
  uint32_t anchor_y_ = 0;
  ZOT_SrcBuffer* source_ = nullptr;
  uint8_t* memory_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint16_t pixel_bytes_ = 0;
  ZOT_KernelAttr kernel_;
};

class ZOT_RingBufferOutlineCopy final : public ZOT_RingBuffer {
 public:
  using ZOT_RingBuffer::ZOT_RingBuffer;
  static ZOT_RingBufferOutlineCopy* create(ZOT_Manager* manager, ZOT_SrcBuffer* source, const ZOT_Header* header,
                                           const ZOT_KernelAttr& kernel);
  bool update() override;
};

}  // namespace zot
