// Checks, the table copy in the image's sample width, the cell index of every sample value and the
// axis strides of the grid-table engines.
#include "core/dlut/dlutengine.h"

#include <cstring>

#include "core/operation/power.h"
#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

// Prepares what an interpolating engine needs for its lines and frees it at the end. initiate
// validates the image and the grid, copies the table at the image's sample width, and derives the
// scale from sample value to grid position and the table step of each input channel. It only
// allocates the cell index; a derived engine fills it before any line is processed. on_end
// releases both blocks and clears their pointers, so a repeated call does not free them twice.
bool ZOT_DLutEngine::on_end() {
  if (table_ != nullptr) manager()->deallocate(table_);
  if (grid_index_ != nullptr) manager()->deallocate(grid_index_);
  table_ = nullptr;
  grid_index_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

bool ZOT_DLutEngine::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                              uint16_t table_bits, uint16_t out_channels, uint16_t grid_points,
                              bool first_channel_major, const void* table, const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_DLutEngine::initiate()";
  if (!ZOT_ProcessLineToLineWSEngine::initiate(header, src, dst)) return false;
  const uint16_t bits = header->bits_per_sample(), n = header->samples_per_pixel();
  // The channel limit also bounds strides_, which has kMaxChannels entries.
  if (header->data_type() != ZOT_DataType::u_integer || (bits != 8 && bits != 16) ||
      !header->palette().empty() || n == 0 || n > kMaxChannels) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  // The table size is checked in 64 bits: a grid too large to address in 32 bits is refused rather
  // than indexed past its copy.
  uint64_t points = 0, entries = 0, bytes = 0;
  // The chain stops at the first failed step, so bytes is used only when every product held. A
  // 17-point grid with 4 inputs and 3 outputs has 17^4 * 3 = 250563 entries, twice that in bytes
  // at 16 bits.
  const bool sized = checked_power(grid_points, n, &points) && checked_mul(points, out_channels, &entries) &&
                     checked_mul(entries, bits / 8, &bytes);
  // Two points are the least that form a cell to interpolate in.
  if (out_channels == 0 || out_channels > kMaxChannels || grid_points < 2 || grid_points > 65 ||
      table == nullptr || (table_bits != 8 && table_bits != 16) || !sized) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  header_.samples_per_pixel(out_channels);
  // A null colour leaves the colour type as it is, but the header must still be valid with its new
  // sample count.
  if ((colour != nullptr && !header_.color_type(colour)) || !header_.is_valid()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return false;
  }
  in_channels_ = n;
  out_channels_ = out_channels;
  grid_points_ = grid_points;
  width_ = header->width();
  table_ = manager()->allocate(bytes);
  if (table_ == nullptr) return false;
  if (table_bits == bits) {
    std::memcpy(table_, table, bytes);
  } else if (bits == 16) {
    const uint8_t* from = static_cast<const uint8_t*>(table);
    uint16_t* to = static_cast<uint16_t*>(table_);
    // 257 maps the full range exactly: 255 * 257 = 65535. The division below is its inverse and
    // rounds down.
    for (uint64_t i = 0; i < entries; ++i) to[i] = static_cast<uint16_t>(from[i] * 257);
  } else {
    const uint16_t* from = static_cast<const uint16_t*>(table);
    uint8_t* to = static_cast<uint8_t*>(table_);
    for (uint64_t i = 0; i < entries; ++i) to[i] = static_cast<uint8_t>(from[i] / 257);
  }
  max_value_ = (1u << bits) - 1;
  // With 17 points and 8-bit samples this is 16 / 255, so value 255 lands on grid position 16, the
  // last point.
  scale_ = static_cast<double>(grid_points - 1) / max_value_;
  // One entry per possible sample value, 256 or 65536, so a lookup by sample needs no range check.
  grid_index_ = static_cast<uint32_t*>(manager()->allocate(sizeof(uint32_t) * (uint64_t{max_value_} + 1)));
  if (grid_index_ == nullptr) {
    manager()->deallocate(table_);
    table_ = nullptr;
    return false;
  }
  if (first_channel_major) {
    // Strides count table entries, not bytes. For 3 inputs, 17 points and 3 outputs they are 867,
    // 51 and 3 from channel 0 on; the other order gives 3, 51 and 867.
    strides_[n - 1] = out_channels;
    for (int k = n - 2; k >= 0; --k) strides_[k] = strides_[k + 1] * grid_points;
  } else {
    strides_[0] = out_channels;
    for (uint32_t k = 1; k < n; ++k) strides_[k] = strides_[k - 1] * grid_points;
  }
  return set_output_line();
}

}  // namespace zot
