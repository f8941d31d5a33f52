// The ring buffer's filling, rotation and outline copies. Row arithmetic is signed: the window may
// start above the image.
#include "framework/utility/ringbuffer.h"

#include <cstring>
#include <utility>

#include "framework/base/create.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

// Keeps kernel-height rows of the source in memory and moves them down the image by exchanging row
// pointers, not pixels. After initiate(), advance() mostly just counts requested moves, and
// update() does the reading, moving by the pending count plus one line. position_ counts lines
// asked for, while lines_consumed_ counts lines taken from the source, read or skipped; the gap
// between them lets the window hold lines below the current one. on_end() gives the memory back,
// also after an initiate() that failed halfway.
bool ZOT_RingBuffer::initiate(ZOT_SrcBuffer* source, const ZOT_Header* header, const ZOT_KernelAttr& kernel) {
  if (source == nullptr || header == nullptr || kernel.width == 0 || kernel.height == 0 ||
      kernel.anchor_x >= kernel.width || kernel.anchor_y >= kernel.height || !header->is_valid()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_RingBuffer::initiate()");
    return false;
  }
  const ZOT_DataType* type = header->data_type();
  uint16_t bits = header->bits_per_sample();
  // Samples must fill whole bytes: for 1-bit samples, bits / 8 would give a pixel size of 0 and
  // the margin loops in read_line() would not advance.
  bool integer = (type == ZOT_DataType::u_integer || type == ZOT_DataType::s_integer) &&
                 (bits == 8 || bits == 16 || bits == 32);
  bool floating = type == ZOT_DataType::floating && (bits == 32 || bits == 64);
  if (!header->is_raw() || !(integer || floating)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_RingBuffer::initiate()");
    return false;
  }
  source_ = source;
  width_ = header->width();
  height_ = header->height();
  pixel_bytes_ = static_cast<uint16_t>(bits / 8 * header->samples_per_pixel());
  kernel_ = kernel;
  row_count_ = kernel.height;
  anchor_y_ = kernel.anchor_y;
  uint64_t left = 0, last = 0, row = 0, total = 0;
  // For 100 pixels of 3 bytes and a kernel 5 wide with anchor 2, the left margin is 6 bytes, the
  // last pixel starts at 303 and a row takes 312, which leaves two pixels for the right margin.
  // The checks keep the results within 32 bits, so the casts below lose nothing.
  if (!checked_mul(kernel.anchor_x, pixel_bytes_, &left) ||
      !checked_mul(uint64_t{kernel.anchor_x} + width_ - 1, pixel_bytes_, &last) ||
      !checked_mul(uint64_t{width_} + kernel.width - 1, pixel_bytes_, &row) ||
      !checked_mul(row, row_count_, &total)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_RingBuffer::initiate()");
    return false;
  }
  left_margin_bytes_ = static_cast<uint32_t>(left);
  last_pixel_offset_ = static_cast<uint32_t>(last);
  row_bytes_ = static_cast<uint32_t>(row);
  memory_ = static_cast<uint8_t*>(manager()->allocate(total));
  rows_ = static_cast<uint8_t**>(manager()->allocate(sizeof(uint8_t*) * row_count_));
  if (memory_ == nullptr || rows_ == nullptr) return false;
  for (uint32_t i = 0; i < row_count_; ++i) rows_[i] = memory_ + uint64_t{i} * row_bytes_;
  return source_->block_bytes(static_cast<uint32_t>(uint64_t{width_} * pixel_bytes_));
}

bool ZOT_RingBuffer::on_end() {
  manager()->deallocate(rows_);
  manager()->deallocate(memory_);
  rows_ = nullptr;
  memory_ = nullptr;
  return true;
}

bool ZOT_RingBuffer::read_line(uint8_t* row) {
  // The source line lands behind the left margin; both margins are then filled from its first and
  // last pixels.
  if (!source_->get(row + left_margin_bytes_, nullptr)) return false;
  source_->release_unit();
  ++lines_consumed_;
  const uint8_t* first = row + left_margin_bytes_;
  const uint8_t* last = row + last_pixel_offset_;
  for (uint32_t off = 0; off < left_margin_bytes_; off += pixel_bytes_) std::memcpy(row + off, first, pixel_bytes_);
  for (uint32_t off = last_pixel_offset_ + pixel_bytes_; off < row_bytes_; off += pixel_bytes_) {
    std::memcpy(row + off, last, pixel_bytes_);
  }
  return true;
}

bool ZOT_RingBuffer::skip_line() {
  ++lines_consumed_;
  return source_->skip();
}

void ZOT_RingBuffer::copy_row(uint8_t* dst, const uint8_t* src) const { std::memcpy(dst, src, row_bytes_); }

bool ZOT_RingBuffer::advance() {
  if (position_ >= height_) return true;
  ++pending_;
  ++position_;
  // Before the first fill at most anchor_y_ + 1 moves are held back, since the lines for rows
  // above the anchor must not be lost. Beyond the limit the source skips a line at once; position_
  // keeps the move although pending_ does not.
  if (pending_ <= row_count_ && (filled_ || pending_ <= anchor_y_ + 1)) return true;
  // The window would move past more lines than it holds: pass this line over in the source.
  --pending_;
  return skip_line();
}

bool ZOT_RingBuffer::update_back() {
  if (pending_ == 0) return true;
  --pending_;
  --position_;
  return update();
}

ZOT_RingBufferOutlineCopy* ZOT_RingBufferOutlineCopy::create(ZOT_Manager* manager, ZOT_SrcBuffer* source,
                                                             const ZOT_Header* header, const ZOT_KernelAttr& kernel) {
  return zot::create<ZOT_RingBufferOutlineCopy>(manager, source, header, kernel);
}

bool ZOT_RingBufferOutlineCopy::update() {
  if (!filled_) {
    if (anchor_y_ < pending_ && position_ < height_ && !skip_line()) return false;
    if (!read_line(rows_[0])) return false;
    // Rows above the image repeat line 0.
    int64_t above = int64_t{anchor_y_} - int64_t{pending_};
    int64_t k = 1;
    for (; k <= above && k < row_count_; ++k) copy_row(rows_[k], rows_[0]);
    for (; k < row_count_; ++k) {
      if (lines_consumed_ < height_) {
        if (!read_line(rows_[k])) return false;
      } else {
        copy_row(rows_[k], rows_[k - 1]);
      }
    }
    ++position_;
    filled_ = true;
    pending_ = 0;
    return true;
  }
  uint32_t d = pending_ + 1;
  uint32_t refill_from = 0;
  if (d < row_count_) {
    // Brings the rows still needed to the front in order and the used ones to the end for
    // refilling: A, B, C with d = 1 becomes B, C, A.
    for (uint32_t i = 0; i + d < row_count_; ++i) std::swap(rows_[i], rows_[i + d]);
    refill_from = row_count_ - d;
  }
  if (pending_ >= row_count_ && position_ < height_ && !skip_line()) return false;
  for (uint32_t k = refill_from; k < row_count_; ++k) {
    if (lines_consumed_ < height_) {
      if (!read_line(rows_[k])) return false;
    } else if (row_count_ > 1 && k > 0) {
      // Below the image the last line repeats: 0, 0, 1 of a two-line image becomes 0, 1, 1. A
      // one-row window simply keeps its row.
      copy_row(rows_[k], rows_[k - 1]);
    }
  }
  ++position_;
  pending_ = 0;
  return true;
}

}  // namespace zot
