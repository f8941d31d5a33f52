// The band loop of the raw rotations: full bands, then the remaining lines as one shorter unit.
#include "core/rotate/rotate90planeengine.h"

#include <algorithm>

#include "core/rotate/angle.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

bool ZOT_Rotate90PlaneEngine::setup(const ZOT_Header* header, int32_t angle, uint32_t block_lines,
                                    bool block_accepted, const char* text) {
  int32_t normalised = ZOT_Angle<int32_t>(angle).normalised().degrees;
  if (!block_accepted || normalised % 90 != 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  if (normalised == 0) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  angle_ = normalised;
  src_width_ = header->width();
  src_height_ = header->height();
  block_lines_ = block_lines;
  if (angle_ != 180) {
    header_.width(src_height_);
    header_.height(src_width_);
  }
  src_line_bytes_ = static_cast<uint32_t>(header->line_bytes());
  dst_line_bytes_ = static_cast<uint32_t>(header_.line_bytes());
  // The whole output image is one unit: a line that fits 32 bits does not make a plane that does.
  uint64_t plane = 0;
  if (!checked_mul(dst_line_bytes_, header_.height(), &plane)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  plane_bytes_ = static_cast<uint32_t>(plane);
  return true;
}

bool ZOT_Rotate90PlaneEngine::set_units(uint32_t band_lines, const char* text) {
  band_lines_ = band_lines;
  // A bilevel source plane can be larger than the turned one (a byte per line at most), so the band
  // is checked on its own.
  uint64_t unit = 0;
  if (!checked_mul(src_line_bytes_, std::min(band_lines, src_height_), &unit)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  return src_->block_bytes(static_cast<uint32_t>(unit)) && dst_->block_bytes(plane_bytes_);
}

bool ZOT_Rotate90PlaneEngine::execute() {
  if (done_) return false;
  done_ = true;
  uint8_t* plane = dst_->get();
  if (plane == nullptr) return false;
  bool turned = turn(plane);
  bool committed = dst_->release(turned ? plane_bytes_ : 0);
  return turned && committed;
}

bool ZOT_Rotate90PlaneEngine::turn(uint8_t* plane) {
  const uint32_t bands = src_height_ / band_lines_;
  const uint32_t rest = src_height_ % band_lines_;
  for (uint32_t k = 0; k < bands; ++k) {
    const uint8_t* band = src_->get();
    if (band == nullptr) return false;
    turn_band(band, k * band_lines_, band_lines_, plane);
    if (!src_->release_unit()) return false;
  }
  if (rest == 0) return true;
  // The remaining lines arrive as a short last unit, which must hold exactly them.
  uint32_t length = 0;
  const uint8_t* band = src_->get(&length);
  if (band == nullptr) return false;
  if (length != uint64_t{rest} * src_line_bytes_) {
    src_->release_unit();
    return false;
  }
  turn_band(band, bands * band_lines_, rest, plane);
  return src_->release_unit();
}

}  // namespace zot
