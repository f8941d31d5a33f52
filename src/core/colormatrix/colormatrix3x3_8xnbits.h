// The 3 x 3 colour matrix, the common colour case: coefficients inline and the pixel loop unrolled;
// the creator and its engines.
#pragma once

#include <algorithm>
#include <type_traits>

#include "core/colormatrix/colormatrix.h"
#include "core/colormatrix/colormatrixengine.h"

namespace zot {

// 8-bit samples through a fixed-point 3 x 3 matrix whose sums stay within 32 bits: the sums, rounding
// and clamping of apply_matrix, in 32-bit arithmetic and without branches.
inline void apply_matrix_3x3_narrow(const uint8_t* in, uint8_t* out, uint32_t width, const int32_t* coefficients,
                                    const int32_t* offsets) {
  for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
    const int32_t s0 = in[0], s1 = in[1], s2 = in[2];
    for (int i = 0; i < 3; ++i) {
      const int32_t acc =
          offsets[i] + coefficients[3 * i] * s0 + coefficients[3 * i + 1] * s1 + coefficients[3 * i + 2] * s2;
      out[i] = static_cast<uint8_t>((std::clamp(acc, 0, 255 * 4096) + 2048) >> 12);
    }
  }
}

template <class C, class T>
class ZOT_ColorMatrix3x3_8xNbitsEngine final : public ZOT_ColorMatrixEngine<C, T> {
 public:
  using ZOT_ColorMatrixEngine<C, T>::ZOT_ColorMatrixEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, const ZOT_Matrix<C>& matrix,
                const ZOT_Vector<C>* pre, const ZOT_Vector<C>* post, const ZOT_ColorType* colour) override;
  bool process_line(const uint8_t* in, uint8_t* out) override {
    if constexpr (kMayNarrow) {
      if (narrow_) {
        apply_matrix_3x3_narrow(in, out, this->width_, raw_coefficients_, raw_offsets_);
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
  bool narrow_ = false;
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
