// The whole-byte rotation: the creator picks the sample type, the engine turns bands of source lines
// tile by tile and writes the tiles into the output plane.
#include "core/rotate/rotate90_8xn.h"

#include <algorithm>
#include <cstring>

#include "core/mirror/mirrorx8xnbits.h"
#include "core/operation/appendengine.h"
#include "core/rotate/angle.h"
#include "framework/utility/checkedsize.h"

namespace zot {
namespace {

// Moves `columns` x `rows` pixels of `channels` samples (C when C is not 0) from the source lines into
// the tile: source line y, pixel x goes to tile row x (clockwise) or columns - 1 - x, at pixel column
// rows - 1 - y (clockwise) or y.
template <class T, uint32_t C, bool Clockwise>
inline void transpose_block(const T* source, uint32_t source_stride, T* tile, uint32_t tile_stride,
                            uint32_t columns, uint32_t rows, uint32_t channels) {
  const uint32_t ch = C != 0 ? C : channels;
  for (uint32_t y = 0; y < rows; ++y) {
    const T* s = source + std::size_t{y} * source_stride;
    T* column = tile + std::size_t{Clockwise ? rows - 1 - y : y} * ch;
    for (uint32_t x = 0; x < columns; ++x, s += ch) {
      T* d = column + std::size_t{Clockwise ? x : columns - 1 - x} * tile_stride;
      for (uint32_t c = 0; c < ch; ++c) d[c] = s[c];
    }
  }
}

template <class T, bool Clockwise>
inline void transpose_any(const T* source, uint32_t source_stride, T* tile, uint32_t tile_stride,
                          uint32_t columns, uint32_t rows, uint32_t channels) {
  switch (channels) {
    case 1:
      return transpose_block<T, 1, Clockwise>(source, source_stride, tile, tile_stride, columns, rows, 1);
    case 3:
      return transpose_block<T, 3, Clockwise>(source, source_stride, tile, tile_stride, columns, rows, 3);
    case 4:
      return transpose_block<T, 4, Clockwise>(source, source_stride, tile, tile_stride, columns, rows, 4);
    default:
      return transpose_block<T, 0, Clockwise>(source, source_stride, tile, tile_stride, columns, rows,
                                              channels);
  }
}

}  // namespace

template <class T>
void Rotate90Block8xN90<T>::rotate(const T* source, uint32_t source_stride, T* tile, uint32_t tile_stride,
                                   uint32_t columns, uint32_t rows, uint32_t channels) {
  transpose_any<T, true>(source, source_stride, tile, tile_stride, columns, rows, channels);
}

template <class T>
void Rotate90Block8xN270<T>::rotate(const T* source, uint32_t source_stride, T* tile, uint32_t tile_stride,
                                    uint32_t columns, uint32_t rows, uint32_t channels) {
  transpose_any<T, false>(source, source_stride, tile, tile_stride, columns, rows, channels);
}

ZOT_Engine* ZOT_Rotate90_8xN::engine(ZOT_Engine* source, int32_t angle, uint32_t block_lines) {
  if (!has_header(source)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_Rotate90_8xN::engine()");
    return nullptr;
  }
  if (angle % 360 == 0) return source;
  switch (source->header()->bits_per_sample()) {
    case 8:
      return append_engine<ZOT_Rotate90_8xNEngine<uint8_t>>(*this, source, angle, block_lines);
    case 16:
      return append_engine<ZOT_Rotate90_8xNEngine<uint16_t>>(*this, source, angle, block_lines);
    default:
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_Rotate90_8xN::engine()");
      return nullptr;
  }
}

template <class T>
ZOT_Rotate90_8xNEngine<T>::~ZOT_Rotate90_8xNEngine() {
  free_buffers();
}

template <class T>
void ZOT_Rotate90_8xNEngine<T>::free_buffers() {
  if (tile_ != nullptr) manager()->deallocate(tile_);
  tile_ = nullptr;
  drop_worker(manager(), transposer_);
}

template <class T>
bool ZOT_Rotate90_8xNEngine<T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                         int32_t angle, uint32_t block_lines) {
  static constexpr const char* kText = "ZOT_Rotate90_8xNEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, kText);
    return false;
  }
  if (!ZOT_ProcessEngine::initiate(header, src, dst)) return false;
  const ZOT_DataType* type = header->data_type();
  if (!header->is_raw() || (type != ZOT_DataType::u_integer && type != ZOT_DataType::s_integer) ||
      header->bits_per_sample() != sizeof(T) * 8) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  if (!setup(header, angle, block_lines, block_lines >= 8 && block_lines % 8 == 0, kText)) return false;
  channels_ = header->samples_per_pixel();
  src_samples_ = src_line_bytes_ / sizeof(T);
  dst_samples_ = dst_line_bytes_ / sizeof(T);
  if (angle_ == 180) return set_units(1, kText);
  transposer_ = angle_ == 90 ? static_cast<Rotate90Block<T>*>(make_worker<Rotate90Block8xN90<T>>(manager()))
                             : make_worker<Rotate90Block8xN270<T>>(manager());
  if (transposer_ == nullptr) return false;
  // A tile holds at most block_lines source columns (its rows) of block_lines lines each.
  uint64_t tile_bytes = 0;
  if (!checked_product({block_lines_, channels_, std::min(block_lines_, src_width_), sizeof(T)},
                       &tile_bytes)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
    return false;
  }
  tile_ = static_cast<T*>(manager()->allocate(tile_bytes));
  if (tile_ == nullptr) return false;
  tile_stride_ = block_lines_ * channels_;
  return set_units(block_lines_, kText);
}

template <class T>
bool ZOT_Rotate90_8xNEngine<T>::execute() {
  bool turned = ZOT_Rotate90PlaneEngine::execute();
  if (tile_ != nullptr) manager()->deallocate(tile_);
  tile_ = nullptr;
  return turned;
}

// Half turn: source line y is output line H - 1 - y, mirrored. Quarter turns: source lines
// first_line .. + lines - 1 become, clockwise, the output columns H - first_line - lines .. and,
// counter-clockwise, the columns from first_line on. Every output position is computed from the image's
// own size, so nothing outside the plane is addressed.
template <class T>
void ZOT_Rotate90_8xNEngine<T>::turn_band(const uint8_t* band_bytes, uint32_t first_line, uint32_t lines,
                                          uint8_t* plane_bytes) {
  const T* band = reinterpret_cast<const T*>(band_bytes);
  T* plane = reinterpret_cast<T*>(plane_bytes);
  if (angle_ == 180) {
    mirror_pixels(band, plane + std::size_t{src_height_ - 1 - first_line} * dst_samples_, src_width_,
                  channels_);
    return;
  }
  const bool clockwise = angle_ == 90;
  const uint64_t column = clockwise ? src_height_ - first_line - lines : first_line;
  const std::size_t row_samples = std::size_t{lines} * channels_;
  for (uint64_t x0 = 0; x0 < src_width_; x0 += block_lines_) {
    const uint32_t columns = static_cast<uint32_t>(std::min<uint64_t>(block_lines_, src_width_ - x0));
    transposer_->rotate(band + x0 * channels_, src_samples_, tile_, tile_stride_, columns, lines, channels_);
    // Source columns x0 .. x0 + columns - 1 become output lines x0 .. (clockwise) or, read upwards,
    // W - x0 - columns .. W - x0 - 1.
    const uint64_t line = clockwise ? x0 : src_width_ - x0 - columns;
    for (uint32_t j = 0; j < columns; ++j) {
      std::memcpy(plane + (line + j) * dst_samples_ + column * channels_,
                  tile_ + std::size_t{j} * tile_stride_, row_samples * sizeof(T));
    }
  }
}

template <class T>
bool ZOT_Rotate90_8xNEngine<T>::on_end() {
  free_buffers();
  return ZOT_Rotate90PlaneEngine::on_end();
}

template class Rotate90Block8xN90<uint8_t>;
template class Rotate90Block8xN90<uint16_t>;
template class Rotate90Block8xN270<uint8_t>;
template class Rotate90Block8xN270<uint16_t>;
template class ZOT_Rotate90_8xNEngine<uint8_t>;
template class ZOT_Rotate90_8xNEngine<uint16_t>;

}  // namespace zot
