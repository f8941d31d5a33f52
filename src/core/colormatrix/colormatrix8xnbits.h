// The general colour matrix: any m x n matrix; the creator and its engines.
#pragma once

#include "core/colormatrix/colormatrix.h"
#include "core/colormatrix/colormatrixengine.h"

namespace zot {

// Applies a colour matrix of any size to lines of samples, with coefficients in double or fixed
// point. The engine owns arrays that initiate allocates and on_end releases, so process_line may
// run only between the two. The creator below chooses the instance for the source.
template <class C, class T>
class ZOT_ColorMatrix8xNbitsEngine final : public ZOT_ColorMatrixEngine<C, T> {
 public:
  using ZOT_ColorMatrixEngine<C, T>::ZOT_ColorMatrixEngine;

  bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst, const ZOT_Matrix<C>& matrix,
                const ZOT_Vector<C>* pre, const ZOT_Vector<C>* post, const ZOT_ColorType* colour) override;
  bool on_end() override;
  bool process_line(const uint8_t* in, uint8_t* out) override {
    // The zeros make apply_matrix take its loop counts from the channel counts passed at run time.
    apply_matrix<C, T, 0, 0>(reinterpret_cast<const T*>(in), reinterpret_cast<T*>(out), this->width_,
                             this->in_channels_, this->out_channels_, coefficients_, offsets_,
                             this->max_value_);
    return true;
  }

 private:
  // Null until initiate; the manager that allocated them must also free them.
  C* pre_ = nullptr;
  C* post_ = nullptr;
  C* coefficients_ = nullptr;
  C* offsets_ = nullptr;
};

class ZOT_ColorMatrix8xNbits : public ZOT_ColorMatrix {
 public:
  using ZOT_ColorMatrix::ZOT_ColorMatrix;
  ZOT_Engine* engine(ZOT_Engine* src, const ZOT_Matrix<double>& matrix, const ZOT_Vector<double>* pre,
                     const ZOT_Vector<double>* post, const ZOT_ColorType* colour, bool use_fixed) override;
};

}  // namespace zot
