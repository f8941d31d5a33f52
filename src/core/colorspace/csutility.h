// A colour-space conversion plan: how one (source, target, bits) triple is converted, with the data
// of that decision (a matrix, a one-dimensional table, a grid table) ready for the converter routes.
#pragma once

#include <cstdint>

#include "core/colormatrix/matrix.h"
#include "framework/base/root.h"
#include "framework/base/types.h"

namespace zot {

class ZOT_CsUtility : public ZOT_Utility {
 public:
  enum Kind : int32_t {
    plan_lut = 0,               // one-dimensional table
    plan_matrix = 1,            // colour matrix
    plan_dlut = 2,              // grid table
    plan_matrix_lut = 3,        // matrix to `intermediate`, then the table
    plan_lut_matrix = 4,        // table to `intermediate`, then the matrix
    plan_rewrite_not = 5,       // new colour type in the header, then bitwise NOT
    plan_point = 6,             // per-pixel point converter
    plan_rewrite = 7,           // new colour type in the header only
    plan_point_colorspace = 8,  // point converter to `intermediate`, then a conversion to the target
    plan_colorspace_point = 9,  // a conversion to `intermediate`, then the point converter
    plan_gray_to_rgb = 10,      // gray copied into three channels
  };

  // Grid points per input axis of every grid table; point n of an axis stands for n / 32 of the range.
  static constexpr uint16_t dlut_grid_points = 33;

  explicit ZOT_CsUtility(ZOT_Manager* manager) : ZOT_Utility(manager), matrix(manager) {}
  ZOT_CsUtility(const ZOT_CsUtility&) = delete;
  ZOT_CsUtility& operator=(const ZOT_CsUtility&) = delete;
  ~ZOT_CsUtility() override;

  // 2^bits entries per channel, channel after channel, max(1, bits / 8) bytes each.
  bool allocate_lut(uint32_t bits, uint32_t channels);
  // 33^in_channels points, first input channel slowest, out_channels entries of max(1, bits / 8) bytes
  // per point.
  bool allocate_dlut(uint32_t bits, uint32_t in_channels, uint32_t out_channels);

  int32_t kind = plan_dlut;
  uint8_t* lut_table = nullptr;
  uint32_t lut_entries = 0;
  uint32_t lut_bytes = 0;
  uint8_t* dlut_table = nullptr;
  uint32_t dlut_points = 0;
  uint32_t dlut_bytes = 0;
  ZOT_Matrix<double> matrix;
  const ZOT_ColorType* intermediate = nullptr;
};

}  // namespace zot
