// Chooses between the source itself (identity), the 3 x 3 engines and the general engines.
#include "core/colormatrix/colormatrix.h"

#include <cmath>

#include "core/colormatrix/colormatrix3x3_8xnbits.h"
#include "core/colormatrix/colormatrix8xnbits.h"
#include "framework/engine/engine.h"
#include "framework/manager/manager.h"

namespace zot {
namespace {

// Decides how a colour matrix request is carried out and converts matrices to fixed point. engine
// checks the source and the matrix's column count, returns the source when the map would change
// nothing, and otherwise hands the unchanged arguments to the 3 x 3 creator or the general one.
// Those creators derive from this class and override engine, while to_fixed serves their shared
// creation step.
constexpr double kEpsilon = 2.220446049250313e-16;

bool is_absent(const ZOT_Vector<double>* v) {
  return v == nullptr || v->empty();
}

// A matrix that is not square is never an identity; otherwise each element may differ from 0 or 1
// by at most kEpsilon.
bool is_identity(const ZOT_Matrix<double>& matrix) {
  if (matrix.rows() != matrix.columns()) return false;
  for (uint32_t i = 0; i < matrix.rows(); ++i) {
    for (uint32_t j = 0; j < matrix.columns(); ++j) {
      // Written so that an element that is not a number is not taken for the identity's.
      if (!(std::fabs(matrix.at(i, j) - (i == j ? 1.0 : 0.0)) <= kEpsilon)) return false;
    }
  }
  return true;
}

}  // namespace

bool ZOT_ColorMatrix::to_fixed(const ZOT_Matrix<double>& matrix, ZOT_Matrix<ZOT_FixedReal>* fixed) {
  if (!fixed->resize(matrix.rows(), matrix.columns())) return false;
  for (uint32_t i = 0; i < matrix.rows(); ++i) {
    // Truncation goes toward zero for both signs: 1.402 x 4096 = 5742.59 becomes 5742, and -1.402
    // becomes -5742.
    for (uint32_t j = 0; j < matrix.columns(); ++j)
      fixed->set(i, j, ZOT_FixedReal::from_double_trunc(matrix.at(i, j)));
  }
  return true;
}

ZOT_Engine* ZOT_ColorMatrix::engine(ZOT_Engine* src, const ZOT_Matrix<double>& matrix,
                                    const ZOT_Vector<double>* pre, const ZOT_Vector<double>* post,
                                    const ZOT_ColorType* colour, bool use_fixed) {
  if (src == nullptr || src->header() == nullptr || matrix.columns() != src->header()->samples_per_pixel()) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, "ZOT_ColorMatrix::engine()");
    return nullptr;
  }
  // Colour types are compared by address, so an equal description held in another object counts as
  // a change and gets an engine.
  const bool same_colour = colour == nullptr || colour == src->header()->color_type();
  if (is_absent(pre) && is_absent(post) && same_colour && is_identity(matrix)) return src;
  if (matrix.rows() == 3 && matrix.columns() == 3) {
    return ZOT_ColorMatrix3x3_8xNbits(manager()).engine(src, matrix, pre, post, colour, use_fixed);
  }
  return ZOT_ColorMatrix8xNbits(manager()).engine(src, matrix, pre, post, colour, use_fixed);
}

}  // namespace zot
