// The lossless-JPEG prediction that the differencing and the reconstruction kernels share, so that one
// inverts the other bit for bit: the seven predictors of T.81 Table H.1 on unsigned 16-bit samples, and
// the prediction of a first row's first sample.
#pragma once

#include <cstdint>

#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"

namespace zot::lossless {

// The checks of a first row (precision P from 2 to 16, point transform Pt from 0) and of another row
// (predictor 1 to 7), in order: -8 for a null row, -6 for a count below 1, -5 for a value out of range.
ZOT_KERNEL_BODY kernel_status check_first_row(const uint16_t* in, const uint16_t* out, int32_t count,
                                              int32_t precision, int32_t point_transform) {
  if (in == nullptr || out == nullptr) return kernel_null_pointer;
  if (count < 1) return kernel_bad_count;
  if (precision < 2 || precision > 16 || point_transform < 0) return kernel_bad_value;
  return kernel_ok;
}
ZOT_KERNEL_BODY kernel_status check_row(const uint16_t* in, const uint16_t* above, const uint16_t* out,
                                        int32_t count, int32_t predictor) {
  if (in == nullptr || above == nullptr || out == nullptr) return kernel_null_pointer;
  if (count < 1) return kernel_bad_count;
  if (predictor < 1 || predictor > 7) return kernel_bad_value;
  return kernel_ok;
}

// Predictors 5 to 7 form their terms in signed 32-bit arithmetic on the unsigned samples, so halves
// round toward minus infinity and samples of 32768 and more count as they are; the caller keeps the low
// 16 bits.
inline uint32_t predict(int predictor, int32_t ra, int32_t rb, int32_t rc) {
  switch (predictor) {
    case 1:
      return static_cast<uint32_t>(ra);
    case 2:
      return static_cast<uint32_t>(rb);
    case 3:
      return static_cast<uint32_t>(rc);
    case 4:
      return static_cast<uint32_t>(ra + rb - rc);
    case 5:
      return static_cast<uint32_t>(ra + ((rb - rc) >> 1));
    case 6:
      return static_cast<uint32_t>(rb + ((ra - rc) >> 1));
    default:
      return static_cast<uint32_t>((ra + rb) >> 1);
  }
}

// The low 16 bits of 2^m, m = P - Pt - 1 reduced modulo 32 (so a point transform at or above the
// precision still has a defined prediction).
inline uint32_t first_prediction(int32_t precision, int32_t point_transform) {
  const int64_t m = (int64_t{precision} - point_transform - 1) & 31;
  return static_cast<uint32_t>((uint64_t{1} << m) & 0xFFFF);
}

// Whether two rows of `count` samples share any byte.
inline bool overlaps(const uint16_t* a, const uint16_t* b, int32_t count) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  const uintptr_t bytes = 2 * static_cast<uintptr_t>(count);
  return pa < pb + bytes && pb < pa + bytes;
}

}  // namespace zot::lossless
