// The 3 x 3 colour matrix, the common colour case: coefficients inline and the pixel loop unrolled;
// the creator and its engines.
#pragma once

#include "core/colormatrix/colormatrix.h"
#include "core/colormatrix/colormatrixengine.h"

namespace zot {

template <class C, class T>
class ZOT_ColorMatrix3x3_8xNbitsEngine final : public ZOT_ColorMatrixEngine<C, T> {
 public:
  using ZOT_ColorMatrixEngine<C, T>::ZOT_ColorMatrixEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, const ZOT_Matrix<C>& matrix,
                const ZOT_Vector<C>* pre, const ZOT_Vector<C>* post, const ZOT_ColorType* colour) override;
  bool process_line(const uint8_t* in, uint8_t* out) override {
    apply_matrix<C, T, 3, 3>(reinterpret_cast<const T*>(in), reinterpret_cast<T*>(out), this->width_, 3, 3,
                             coefficients_, offsets_, this->max_value_);
    return true;
  }

 private:
  C pre_[3]{};
  C post_[3]{};
  C coefficients_[9]{};
  C offsets_[3]{};
};

class ZOT_ColorMatrix3x3_8xNbits : public ZOT_ColorMatrix {
 public:
  using ZOT_ColorMatrix::ZOT_ColorMatrix;
  ZOT_Engine* engine(ZOT_Engine* src, const ZOT_Matrix<double>& matrix, const ZOT_Vector<double>* pre,
                     const ZOT_Vector<double>* post, const ZOT_ColorType* colour, bool use_fixed) override;
};

}  // namespace zot
