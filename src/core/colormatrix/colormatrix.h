// The colour matrix operation: every pixel's channel vector goes through an affine map,
// out[i] = sum_j M[i][j] (in[j] + pre[j]) + post[i], in double precision or, for unsigned samples on
// request, in 12-bit fixed point.
#pragma once

#include <framework/zot_vector>

#include "core/colormatrix/matrix.h"
#include "core/scale/fixedreal.h"
#include "framework/engine/enginecreator.h"

namespace zot {

class ZOT_Engine;
class ZOT_ColorType;

class ZOT_ColorMatrix : public ZOT_EngineCreator {
 public:
  using ZOT_EngineCreator::ZOT_EngineCreator;

  // matrix: m rows, as many columns as the source has channels. pre (n) and post (m) may be null or
  // empty for none; colour null keeps the source's. The new engine, the source itself for an identity
  // without offsets or colour change, or null after a report.
  virtual ZOT_Engine* engine(ZOT_Engine* src, const ZOT_Matrix<double>& matrix, const ZOT_Vector<double>* pre,
                             const ZOT_Vector<double>* post, const ZOT_ColorType* colour, bool use_fixed);

  // Each element as int(x x 4096), truncated toward zero; false when the fixed matrix cannot be sized.
  static bool to_fixed(const ZOT_Matrix<double>& matrix, ZOT_Matrix<ZOT_FixedReal>* fixed);
};

}  // namespace zot
