// The bilevel rotation: quarter turns assemble output bytes from 8 x 8 bit blocks of the band, the half
// turn mirrors lines in reverse order.
#include "core/rotate/rotate90_1.h"

#include <algorithm>

#include "core/mirror/mirrorx1bit.h"
#include "core/operation/appendengine.h"

namespace zot {
namespace {

// Transposes an 8 x 8 bit matrix whose row k is byte k counted from the top of x and whose column m is
// bit 7 - m of each row (pixels most significant bit first).
inline uint64_t transpose8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

// Byte `column` of the band lines first, first + step, ... (8 lines), one per row from the top; lines
// outside 0 .. lines - 1 give 0 rows.
inline uint64_t gather8(const uint8_t* band, uint32_t stride, int64_t first, int64_t step, uint32_t lines,
                        uint32_t column) {
  uint64_t x = 0;
  const int64_t last = first + 7 * step;
  if (std::min(first, last) >= 0 && std::max(first, last) < lines) {
    // All eight lines exist: no test per line.
    const uint8_t* p = band + static_cast<std::size_t>(first) * stride + column;
    const int64_t d = step * stride;
    for (int64_t k = 0; k < 8; ++k) x = (x << 8) | p[k * d];
    return x;
  }
  for (int64_t k = 0; k < 8; ++k) {
    int64_t j = first + step * k;
    uint8_t v = (j >= 0 && j < lines) ? band[static_cast<std::size_t>(j) * stride + column] : 0;
    x = (x << 8) | v;
  }
  return x;
}

// Row m of the transposed block goes to first[m x step], for the `count` lines the output has there.
// Or-ing keeps the bits another band has put there.
inline void scatter8(uint64_t x, uint8_t* first, int64_t step, uint32_t count, bool merge) {
  if (count == 8 && !merge) {
    for (int64_t m = 0; m < 8; ++m) first[m * step] = static_cast<uint8_t>(x >> (56 - 8 * m));
    return;
  }
  for (uint32_t m = 0; m < count; ++m) {
    uint8_t v = static_cast<uint8_t>(x >> (56 - 8 * m));
    uint8_t* d = first + int64_t{m} * step;
    *d = merge ? static_cast<uint8_t>(*d | v) : v;
  }
}

}  // namespace

void Rotate90Block1_90::rotate(const uint8_t* band, uint32_t source_stride, uint8_t* position,
                               uint32_t target_stride, uint32_t width, uint32_t lines, uint32_t bit_offset) {
  // Bit q of the band (counted from the first bit of position) holds band line bit_offset + lines - 1 - q.
  const uint32_t groups = (bit_offset + lines + 7) / 8;
  const bool partial_right = (bit_offset + lines) % 8 != 0;
  const uint32_t columns = (width + 7) / 8;
  const int64_t top = int64_t{bit_offset} + lines - 1;
  for (uint32_t column = 0; column < columns; ++column) {
    // Source column 8 x column + m is output line 8 x column + m.
    uint8_t* lines_here = position + std::size_t{column} * 8 * target_stride;
    const uint32_t count = std::min<uint32_t>(8, width - column * 8);
    for (uint32_t g = 0; g < groups; ++g) {
      uint64_t x = transpose8(gather8(band, source_stride, top - 8 * int64_t{g}, -1, lines, column));
      bool merge = g + 1 == groups && partial_right && !first_band;
      scatter8(x, lines_here + g, target_stride, count, merge);
    }
  }
}

void Rotate90Block1_180::rotate(const uint8_t* band, uint32_t source_stride, uint8_t* position,
                                uint32_t target_stride, uint32_t width, uint32_t lines, uint32_t) {
  for (uint32_t j = 0; j < lines; ++j) {
    mirror_bits(band + std::size_t{lines - 1 - j} * source_stride, position + std::size_t{j} * target_stride,
                width);
  }
}

void Rotate90Block1_270::rotate(const uint8_t* band, uint32_t source_stride, uint8_t* position,
                                uint32_t target_stride, uint32_t width, uint32_t lines, uint32_t) {
  const uint32_t groups = (lines + 7) / 8;
  const uint32_t columns = (width + 7) / 8;
  for (uint32_t column = 0; column < columns; ++column) {
    // Source column 8 x column + m is output line width - 1 - 8 x column - m: upwards from there.
    uint8_t* lines_here = position + std::size_t{width - 1 - column * 8} * target_stride;
    const uint32_t count = std::min<uint32_t>(8, width - column * 8);
    for (uint32_t g = 0; g < groups; ++g) {
      uint64_t x = transpose8(gather8(band, source_stride, 8 * int64_t{g}, 1, lines, column));
      scatter8(x, lines_here + g, -int64_t{target_stride}, count, false);
    }
  }
}

ZOT_Engine* ZOT_Rotate90_1::engine(ZOT_Engine* source, int32_t angle, uint32_t block_lines) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Rotate90_1::engine()");
    return nullptr;
  }
  if (angle % 360 == 0) return source;
  return append_engine<ZOT_Rotate90_1Engine>(*this, source, angle, block_lines);
}

ZOT_Rotate90_1Engine::~ZOT_Rotate90_1Engine() {
  drop_worker(manager(), worker_);
}

bool ZOT_Rotate90_1Engine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                    int32_t angle, uint32_t block_lines) {
  static constexpr const char* kText = "ZOT_Rotate90_1Engine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  if (header->bits_per_sample() != 1 || header->samples_per_pixel() != 1 ||
      header->data_type() != ZOT_DataType::u_integer || !header->is_raw()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  // A band height equal to the image height is one band, whatever its value.
  bool block_accepted = block_lines != 0 && (block_lines % 8 == 0 || block_lines == header->height());
  if (!setup(header, angle, block_lines, block_accepted, kText)) return false;
  switch (angle_) {
    case 90:
      worker_ = make_worker<Rotate90Block1_90>(manager());
      break;
    case 180:
      worker_ = make_worker<Rotate90Block1_180>(manager());
      break;
    default:
      worker_ = make_worker<Rotate90Block1_270>(manager());
      break;
  }
  return worker_ != nullptr && set_units(block_lines_, kText);
}

// Source lines first_line .. + lines - 1 become, clockwise, the output pixels from H - first_line - lines
// on; counter-clockwise those from first_line on (a byte boundary); at the half turn the output lines
// from H - first_line - lines on.
void ZOT_Rotate90_1Engine::turn_band(const uint8_t* band, uint32_t first_line, uint32_t lines,
                                     uint8_t* plane) {
  switch (angle_) {
    case 90: {
      uint32_t pixel = src_height_ - first_line - lines;
      worker_->rotate(band, src_line_bytes_, plane + pixel / 8, dst_line_bytes_, src_width_, lines,
                      pixel % 8);
      // Only the rightmost band starts its output bytes afresh; the others OR into them.
      worker_->first_band = false;
      break;
    }
    case 180:
      worker_->rotate(band, src_line_bytes_,
                      plane + std::size_t{src_height_ - first_line - lines} * dst_line_bytes_,
                      dst_line_bytes_, src_width_, lines, src_width_ % 8);
      break;
    default:
      worker_->rotate(band, src_line_bytes_, plane + first_line / 8, dst_line_bytes_, src_width_, lines, 0);
      break;
  }
}

bool ZOT_Rotate90_1Engine::on_end() {
  drop_worker(manager(), worker_);
  return ZOT_Rotate90PlaneEngine::on_end();
}

}  // namespace zot
