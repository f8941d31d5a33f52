// The 3 x 3 colour matrix, the common colour case: coefficients inline and the pixel loop unrolled;
// the creator and its engines.
#pragma once

#include <type_traits>

#include "core/colormatrix/colormatrix.h"
#include "core/colormatrix/colormatrix3x3_kernels.h"
#include "core/colormatrix/colormatrixengine.h"

namespace zot {

template <class C, class T>
class ZOT_ColorMatrix3x3_8xNbitsEngine final : public ZOT_ColorMatrixEngine<C, T> {
 public:
  using ZOT_ColorMatrixEngine<C, T>::ZOT_ColorMatrixEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, const ZOT_Matrix<C>& matrix,
                const ZOT_Vector<C>* pre, const ZOT_Vector<C>* post, const ZOT_ColorType* colour) override;
  bool process_line(const uint8_t* in, uint8_t* out) override {
    if constexpr (kMayNarrow) {
      if (narrow_ != nullptr) {
        narrow_(in, out, this->width_, raw_coefficients_, raw_offsets_);
        return true;
      }
    }
    apply_matrix<C, T, 3, 3>(reinterpret_cast<const T*>(in), reinterpret_cast<T*>(out), this->width_, 3, 3,
                             coefficients_, offsets_, this->max_value_);
    return true;
  }

 private:
  // Fixed point on 8-bit samples, the colour conversions' case, may take the 32-bit form.
  static constexpr bool kMayNarrow = std::is_same_v<C, ZOT_FixedReal> && std::is_same_v<T, uint8_t>;

  C pre_[3]{};
  C post_[3]{};
  C coefficients_[9]{};
  C offsets_[3]{};
  // The 32-bit kernel, when the matrix's sums fit 32 bits.
  ZOT_Matrix3x3Kernel narrow_ = nullptr;
  int32_t raw_coefficients_[9]{};
  int32_t raw_offsets_[3]{};
};

class ZOT_ColorMatrix3x3_8xNbits : public ZOT_ColorMatrix {
 public:
  using ZOT_ColorMatrix::ZOT_ColorMatrix;
  ZOT_Engine* engine(ZOT_Engine* src, const ZOT_Matrix<double>& matrix, const ZOT_Vector<double>* pre,
                     const ZOT_Vector<double>* post, const ZOT_ColorType* colour, bool use_fixed) override;
};

}  // namespace zot
