// Simplex interpolation in grid tables, 8-bit samples with 14-bit integer weights and 16-bit samples
// in double precision.
#include "core/dlut/dluttetrahedron.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "core/operation/appendengine.h"
#include "core/operation/versiongate.h"
#include "framework/manager/manager.h"

namespace zot {

// Maps each pixel through the grid by blending n + 1 table points instead of all 2^n corners of
// its cell. initiate lets the base class check and copy the table, then fills two lookups indexed
// by sample value, the cell and the fraction within it. process_line picks a version of
// interpolate_line for the channel counts, which reads those lookups, the strides and the table
// for each pixel. ZOT_DLutTetrahedron::engine chooses the sample and weight types from the
// source's bit depth, so initiate must succeed before any line is run.
template <class T, class W>
bool ZOT_DLutTetrahedronEngine<T, W>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                               ZOT_DstBuffer* dst, uint16_t table_bits, uint16_t out_channels,
                                               uint16_t grid_points, bool first_channel_major,
                                               const void* table, const ZOT_ColorType* colour) {
  if (!ZOT_VERSION_GATE(manager(), "ZOT_DLutTetrahedronEngine::initiate()")) return false;
  if (!ZOT_DLutEngine::initiate(header, src, dst, table_bits, out_channels, grid_points, first_channel_major,
                                table, colour)) {
    return false;
  }
  // process_line and the table lookups reinterpret raw bytes as T, so the sample width must match
  // it.
  if (header->bits_per_sample() != 8 * sizeof(T)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, "ZOT_DLutTetrahedronEngine::initiate()");
    return false;
  }
  fraction_ = static_cast<W*>(manager()->allocate(sizeof(W) * (uint64_t{max_value_} + 1)));
  if (fraction_ == nullptr) return false;
  // Integer weights are fixed point with 0x4000 as one; the half is added before the shift so that
  // results round to nearest.
  if constexpr (std::is_integral_v<W>) {
    weight_shift_ = 14;
    weight_one_ = 0x4000;
    weight_half_ = 0x2000;
  } else {
    weight_shift_ = 0;
    weight_one_ = 1.0;
    weight_half_ = 0.5;
  }
  // Stops before the top value, which is set separately below. With 17 points and 8-bit samples,
  // value 128 gives x = 8.03, so cell 8 and a fraction of about 0.03.
  for (uint32_t v = 0; v < max_value_; ++v) {
    const double x = v * scale_, cell = std::floor(x);
    grid_index_[v] = static_cast<uint32_t>(cell);
    if constexpr (std::is_integral_v<W>) {
      fraction_[v] = static_cast<W>(std::round((x - cell) * 16384.0));
    } else {
      fraction_[v] = x - cell;
    }
  }
  // The top value lies on the far edge of the last cell, so cell + 1 is a grid point for every value.
  grid_index_[max_value_] = grid_points_ - 2;
  // Full weight on the upper point makes the top value hit the last grid point exactly: with 17
  // points it is cell 15 plus 1, point 16.
  fraction_[max_value_] = weight_one_;
  return true;
}

template <class T, class W>
bool ZOT_DLutTetrahedronEngine<T, W>::on_end() {
  if (fraction_ != nullptr) manager()->deallocate(fraction_);
  fraction_ = nullptr;
  return ZOT_DLutEngine::on_end();
}

// One line with N inputs and M outputs known at compile time (0: the engine's counts).
template <class T, class W>
template <uint32_t N, uint32_t M>
void ZOT_DLutTetrahedronEngine<T, W>::interpolate_line(const T* in, T* out) const {
  const uint32_t n = N != 0 ? N : in_channels_, m = M != 0 ? M : out_channels_;
  const T* table = static_cast<const T*>(table_);
  // Fixed counts get arrays of exact size; the general version reserves room for the maximum
  // number of channels.
  constexpr uint32_t S = N != 0 ? N : kMaxChannels;
  for (uint32_t x = 0; x < width_; ++x, in += n, out += m) {
    // A pixel equal to the one before it has its result already.
    if (x != 0 && std::equal(in, in + n, in - n)) {
      std::copy(out - m, out, out);
      continue;
    }
    uint32_t order[S] = {};
    W f[S] = {};
    uint32_t base = 0;
    for (uint32_t k = 0; k < n; ++k) {
      // The sum is the table index of the cell's lowest corner, at output 0.
      base += strides_[k] * grid_index_[in[k]];
      f[k] = fraction_[in[k]];
      order[k] = k;
    }
    // Channels by fraction, largest first. Equal fractions may come in either order: the weight
    // between them is 0. Integer fractions sort as keys (fraction, channel) with min and max, free of
    // branches the noise of real pages would mispredict.
    if constexpr (std::is_integral_v<W> && (N == 3 || N == 4)) {
      uint32_t key[S];
      // A fraction is at most 0x4000, so the shifted key fits easily, and the low four bits hold
      // the channel number, at most 3 here.
      for (uint32_t k = 0; k < N; ++k) key[k] = (f[k] << 4) | k;
      auto order_pair = [&](uint32_t a, uint32_t b) {
        const uint32_t hi = std::max(key[a], key[b]), lo = std::min(key[a], key[b]);
        key[a] = hi;
        key[b] = lo;
      };
      // Each step puts the larger key first. Keys 5, 9, 7 become 9, 5, 7, then 9, 7, 5, and the
      // last step changes nothing.
      order_pair(0, 1);
      if constexpr (N == 3) {
        order_pair(1, 2);
        order_pair(0, 1);
      } else {
        order_pair(2, 3);
        order_pair(0, 2);
        order_pair(1, 3);
        order_pair(1, 2);
      }
      for (uint32_t k = 0; k < N; ++k) order[k] = key[k] & 15;
    } else {
      // Insertion sort, largest first, for floating fractions and other channel counts.
      for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = i; j > 0 && f[order[j - 1]] < f[order[j]]; --j) std::swap(order[j - 1], order[j]);
      }
    }
    // The path starts at the lowest corner and steps along one axis at a time, largest fraction
    // first, until it reaches the opposite corner. With strides 867, 51, 3 and order 1, 2, 0 the
    // corners are base, +51, +54 and +921.
    uint32_t corner[S + 1];
    W weight[S + 1];
    corner[0] = base;
    weight[0] = weight_one_ - f[order[0]];
    for (uint32_t i = 1; i < n; ++i) {
      corner[i] = corner[i - 1] + strides_[order[i - 1]];
      // The descending order keeps this difference from going negative, which would wrap in the
      // unsigned type. The weights always add up to weight_one_: fractions 0.75, 0.5 and 0.25 give
      // four weights of 0.25.
      weight[i] = f[order[i - 1]] - f[order[i]];
    }
    corner[n] = corner[n - 1] + strides_[order[n - 1]];
    weight[n] = f[order[n - 1]];
    for (uint32_t o = 0; o < m; ++o) {
      W acc = weight_half_;
      // With 8-bit samples the sum is at most 16384 * 255 + 8192 = 4186112, well within 32 bits.
      for (uint32_t i = 0; i <= n; ++i) acc += weight[i] * table[corner[i] + o];
      if constexpr (std::is_integral_v<W>) {
        out[o] = static_cast<T>(std::min<W>(acc >> 14, max_value_));
      } else {
        // The half added at the start turns this truncating cast into rounding.
        out[o] = static_cast<T>(std::min<W>(acc, max_value_));
      }
    }
  }
}

template <class T, class W>
bool ZOT_DLutTetrahedronEngine<T, W>::process_line(const uint8_t* in_line, uint8_t* out_line) {
  const T* in = reinterpret_cast<const T*>(in_line);
  T* out = reinterpret_cast<T*>(out_line);
  // Output counts stay at 16 or below, so multiplying the input count by 32 gives each pair its
  // own case value. Pairs without a case use the general version, which takes its counts from the
  // engine.
  switch (in_channels_ * 32 + out_channels_) {
    case 1 * 32 + 3:
      interpolate_line<1, 3>(in, out);
      break;
    case 3 * 32 + 1:
      interpolate_line<3, 1>(in, out);
      break;
    case 3 * 32 + 3:
      interpolate_line<3, 3>(in, out);
      break;
    case 3 * 32 + 4:
      interpolate_line<3, 4>(in, out);
      break;
    case 4 * 32 + 1:
      interpolate_line<4, 1>(in, out);
      break;
    case 4 * 32 + 3:
      interpolate_line<4, 3>(in, out);
      break;
    default:
      interpolate_line<0, 0>(in, out);
      break;
  }
  return true;
}

ZOT_Engine* ZOT_DLutTetrahedron::engine(ZOT_Engine* src, uint16_t table_bits, uint16_t out_channels,
                                        uint16_t grid_points, bool first_channel_major, const void* table,
                                        const ZOT_ColorType* colour) {
  static constexpr const char* kText = "ZOT_DLutTetrahedron::engine()";
  if (src == nullptr || src->header() == nullptr) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
    return nullptr;
  }
  // The source's depth fixes both template types: 8-bit samples use integer weights, 16-bit
  // samples double ones. Other depths yield null after a report.
  switch (src->header()->bits_per_sample()) {
    case 8:
      return append_engine<ZOT_DLutTetrahedronEngine<uint8_t, uint32_t>>(
          *this, src, table_bits, out_channels, grid_points, first_channel_major, table, colour);
    case 16:
      return append_engine<ZOT_DLutTetrahedronEngine<uint16_t, double>>(
          *this, src, table_bits, out_channels, grid_points, first_channel_major, table, colour);
    default:
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
      return nullptr;
  }
}

}  // namespace zot
