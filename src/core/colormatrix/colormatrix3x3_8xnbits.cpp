// The 3 x 3 colour matrix engines: nine coefficients and three offsets held in the engine.
#include "core/colormatrix/colormatrix3x3_8xnbits.h"

#include <cstdlib>

namespace zot {

// Prepares the 3 x 3 engines: the base initiate checks the request, then the coefficients and
// offsets are copied into the engine and the offsets folded into one per output. For fixed point
// on 8-bit samples it also decides whether 32-bit sums suffice and picks a kernel. process_line
// uses that kernel when narrow_ is set and the general arithmetic otherwise.
template <class C, class T>
bool ZOT_ColorMatrix3x3_8xNbitsEngine<C, T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                                      ZOT_DstBuffer* dst, const ZOT_Matrix<C>& matrix,
                                                      const ZOT_Vector<C>* pre, const ZOT_Vector<C>* post,
                                                      const ZOT_ColorType* colour) {
  if (!ZOT_ColorMatrixEngine<C, T>::initiate(header, src, dst, matrix, pre, post, colour)) return false;
  for (uint32_t k = 0; k < 3; ++k) {
    pre_[k] = this->offset(pre, k);
    post_[k] = this->offset(post, k);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t j = 0; j < 3; ++j) coefficients_[3 * i + j] = matrix.at(i, j);
  }
  // Needs all three arrays filled. M (in + pre) + post equals M in + (M pre + post), so the pixel
  // loop adds one constant per output.
  fold_offsets(pre_, post_, coefficients_, 3, 3, offsets_);
  if constexpr (kMayNarrow) {
    // The largest sum any pixel can make must leave room for the rounding in 32 bits; the vector form
    // also needs coefficients of 16 bits.
    bool fits = true, short_coefficients = true;
    for (uint32_t i = 0; i < 3; ++i) {
      int64_t bound = std::abs(int64_t{offsets_[i].raw()});
      for (uint32_t j = 0; j < 3; ++j) {
        const int32_t c = coefficients_[3 * i + j].raw();
        // Absolute values at the largest sample, 255, bound every partial sum whatever the signs.
        // Three coefficients of 1.0 (raw 4096) without an offset give 3 x 255 x 4096 = 3133440,
        // far below the limit.
        bound += 255 * std::abs(int64_t{c});
        short_coefficients = short_coefficients && c >= INT16_MIN && c <= INT16_MAX;
        raw_coefficients_[3 * i + j] = c;
      }
      fits = fits && bound < INT32_MAX - 4096;
      raw_offsets_[i] = offsets_[i].raw();
    }
    static const ZOT_Matrix3x3Kernel vector = matrix_3x3_narrow_sse41();
    // If one row does not fit, narrow_ stays null and process_line keeps the 64-bit sums. A
    // coefficient of 8.0 is raw 32768, one past INT16_MAX, so it takes the scalar kernel.
    if (fits) narrow_ = short_coefficients && vector != nullptr ? vector : matrix_3x3_narrow_scalar;
  }
  return true;
}

ZOT_Engine* ZOT_ColorMatrix3x3_8xNbits::engine(ZOT_Engine* src, const ZOT_Matrix<double>& matrix,
                                               const ZOT_Vector<double>* pre, const ZOT_Vector<double>* post,
                                               const ZOT_ColorType* colour, bool use_fixed) {
  return append_color_matrix<ZOT_ColorMatrix3x3_8xNbitsEngine>(
      *this, src, matrix, pre, post, colour, use_fixed, "ZOT_ColorMatrix3x3_8xNbits::engine()");
}

}  // namespace zot
