// The scaling engine bases and the shared header checks.
#include "core/scale/scale_engine.h"

#include <algorithm>
#include <cmath>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

namespace {
bool is_integer_raw(const ZOT_Header& header) {
  return header.is_raw() &&
         (header.data_type() == ZOT_DataType::u_integer || header.data_type() == ZOT_DataType::s_integer);
}
}  // namespace

// A palette is no obstacle here, unlike in is_sample_scalable: an engine that only repeats lines
// keeps palette indices intact.
bool is_nn_scalable(const ZOT_Header& header) {
  if (!is_integer_raw(header)) return false;
  uint16_t bits = header.bits_per_sample();
  return (bits == 1 && header.samples_per_pixel() == 1) || bits == 8 || bits == 16;
}

// Arithmetic on samples needs values, and the mean of two palette indices is not the mean of their
// colours, so a palette is refused.
bool is_sample_scalable(const ZOT_Header& header, uint16_t bits) {
  return is_integer_raw(header) && header.bits_per_sample() == bits && header.palette().empty();
}

bool is_plane_addressable(const ZOT_Header& header) {
  uint64_t plane = 0;
  return header.is_valid() && checked_mul(header.line_bytes(), header.height(), &plane);
}

ZOT_SampleKind sample_kind(const ZOT_Header& header) {
  uint16_t bits = header.bits_per_sample();
  if (header.data_type() == ZOT_DataType::u_integer) {
    return bits == 8 ? ZOT_SampleKind::u8 : bits == 16 ? ZOT_SampleKind::u16 : ZOT_SampleKind::other;
  }
  if (header.data_type() == ZOT_DataType::s_integer) {
    return bits == 8 ? ZOT_SampleKind::s8 : bits == 16 ? ZOT_SampleKind::s16 : ZOT_SampleKind::other;
  }
  return ZOT_SampleKind::other;
}

// The count moves on only after a successful skip, so on failure *consumed still tells how many
// lines were really passed over.
bool pass_over_rest(ZOT_SrcBuffer* src, uint32_t* consumed, uint32_t height) {
  for (; *consumed < height; ++*consumed) {
    if (!src->skip()) return false;
  }
  return true;
}

// 300 to 100 gives r = 3.0 and k = 3, while 1000 to 300 gives 3.33 and false. *k is written on
// success only.
bool is_exact_ratio(uint32_t source, uint32_t target, uint32_t* k) {
  if (target == 0) return false;
  double r = static_cast<double>(source) / static_cast<double>(target);
  // r is at most 2^32 - 1, so r + 0.5 converts.
  uint32_t whole = static_cast<uint32_t>(std::trunc(std::min(r + 0.5, 4294967295.0)));
  // A quotient of 32-bit values that is not whole lies at least 1 / target, over 2e-10, from a
  // whole number, so the tolerance admits no false ratio.
  if (std::fabs(r - whole) > 2.220446049250313e-16) return false;
  *k = whole;
  return true;
}

bool ZOT_ScaleWidthEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                    uint32_t width) {
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  // The new width goes into header_ first, so that the check below judges the size of the output
  // and not that of the source.
  header_.width(width);
  if (width == 0 || !is_plane_addressable(header_)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleWidthEngine::initiate()");
    return false;
  }
  src_width_ = header->width();
  dst_width_ = width;
  samples_ = header->samples_per_pixel();
  src_line_bytes_ = static_cast<uint32_t>(header->line_bytes());
  dst_line_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  // Both calls are made before their results are joined; a refusal by the source does not keep the
  // destination from getting its block size.
  bool src_set = src_->block_bytes(src_line_bytes_);
  bool dst_set = dst_->block_bytes(dst_line_bytes_);
  return src_set && dst_set;
}

bool ZOT_ScaleWidthEngine::skip() {
  return src_->skip();
}

bool ZOT_ScaleHeightEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                     uint32_t height) {
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  header_.height(height);
  if (height == 0 || !is_plane_addressable(header_)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ScaleHeightEngine::initiate()");
    return false;
  }
  src_height_ = header->height();
  dst_height_ = height;
  line_bytes_ = static_cast<uint32_t>(header->line_bytes());
  // Source lines per target line: 1000 to 400 gives 2.5, 100 to 400 gives 0.25. The check above
  // has ruled out a zero divisor.
  step_ = static_cast<double>(src_height_) / static_cast<double>(dst_height_);
  return src_->block_bytes(line_bytes_) && dst_->block_bytes(line_bytes_);
}

}  // namespace zot
