// Plans a colour-space conversion: a direct route for the common pairs (a colour matrix, an inversion
// table, a grid sampled from an integer converter, a header rewrite, a per-pixel converter), and for
// every other pair a converter to CIE XYZ chained with one from XYZ, sampled once into a table.
#pragma once

#include <cstdint>

#include "core/colorspace/csutility.h"
#include "core/colorspace/pointconverter.h"

namespace zot {

// T: the sample type of the tables, uint8_t (also for 1-bit images) or uint16_t.
template <class T>
class ZOT_CsUtilityMaker : public ZOT_Utility {
 public:
  explicit ZOT_CsUtilityMaker(ZOT_Manager* manager) : ZOT_Utility(manager), plan(manager) {}
  ZOT_CsUtilityMaker(const ZOT_CsUtilityMaker&) = delete;
  ZOT_CsUtilityMaker& operator=(const ZOT_CsUtilityMaker&) = delete;
  ~ZOT_CsUtilityMaker() override;

  // Fills plan for source, target and bits; false only when memory could not be had (reported).
  bool make();
  // The route through XYZ.
  bool make_via_xyz();
  // plan.matrix := rows x columns doubles of data, row-major.
  bool set_matrix(const double* data, uint32_t rows, uint32_t columns);

  ZOT_CsUtility plan;
  const ZOT_ColorType* source = nullptr;
  const ZOT_ColorType* target = nullptr;
  uint32_t bits = 0;
  // The grid step in normalised units.
  double step = 0.03125;
  ZOT_CsPointConverter<double>* to_xyz = nullptr;
  ZOT_CsPointConverter<double>* from_xyz = nullptr;
  uint32_t max_value = sizeof(T) == 1 ? 255 : 65535;

 private:
  bool inversion_table(uint32_t channels);
  template <class Converter>
  bool sample_integer_grid(uint32_t in, uint32_t out);
  bool xyz_line_table();
  bool xyz_grid_table(uint32_t in, uint32_t out);
  bool matrix_plan(int32_t kind, const double* data, uint32_t rows, uint32_t columns);
};

}  // namespace zot
