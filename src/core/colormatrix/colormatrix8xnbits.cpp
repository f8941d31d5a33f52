// The general colour matrix engines: coefficient and offset arrays in manager memory.
#include "core/colormatrix/colormatrix8xnbits.h"

#include "framework/manager/manager.h"

namespace zot {

// Sets up and tears down the engines for matrices of any size, whose arrays cannot be sized at
// compile time. After the base initiate has checked the shapes and set the channel counts,
// initiate allocates four arrays from the manager, fills them and folds pre and post into
// offsets_. process_line reads only coefficients_ and offsets_, and on_end gives all four back.
template <class C, class T>
bool ZOT_ColorMatrix8xNbitsEngine<C, T>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                                  ZOT_DstBuffer* dst, const ZOT_Matrix<C>& matrix,
                                                  const ZOT_Vector<C>* pre, const ZOT_Vector<C>* post,
                                                  const ZOT_ColorType* colour) {
  if (!ZOT_ColorMatrixEngine<C, T>::initiate(header, src, dst, matrix, pre, post, colour)) return false;
  ZOT_Manager* m = this->manager();
  const uint32_t n = this->in_channels_, rows = this->out_channels_;
  pre_ = static_cast<C*>(m->allocate(sizeof(C) * n));
  post_ = static_cast<C*>(m->allocate(sizeof(C) * rows));
  coefficients_ = static_cast<C*>(m->allocate(sizeof(C) * uint64_t{rows} * n));
  offsets_ = static_cast<C*>(m->callocate(sizeof(C) * rows));
  // After a partial failure the arrays already obtained stay in their fields, where on_end can
  // find them.
  if (pre_ == nullptr || post_ == nullptr || coefficients_ == nullptr || offsets_ == nullptr) return false;
  for (uint32_t j = 0; j < n; ++j) pre_[j] = this->offset(pre, j);
  for (uint32_t i = 0; i < rows; ++i) post_[i] = this->offset(post, i);
  for (uint32_t i = 0; i < rows; ++i) {
    // Row by row, the layout apply_matrix indexes: with 4 inputs, output 2 and input 1 use element
    // 2 x 4 + 1 = 9.
    for (uint32_t j = 0; j < n; ++j) coefficients_[uint64_t{i} * n + j] = matrix.at(i, j);
  }
  fold_offsets(pre_, post_, coefficients_, n, rows, offsets_);
  return true;
}

template <class C, class T>
bool ZOT_ColorMatrix8xNbitsEngine<C, T>::on_end() {
  // Null entries are skipped and each pointer is cleared, so on_end copes with a partly finished
  // initiate and with a second call. The base's on_end runs last, after the manager has been used.
  C** arrays[] = {&pre_, &post_, &coefficients_, &offsets_};
  for (C** a : arrays) {
    if (*a != nullptr) this->manager()->deallocate(*a);
    *a = nullptr;
  }
  return ZOT_ColorMatrixEngine<C, T>::on_end();
}

ZOT_Engine* ZOT_ColorMatrix8xNbits::engine(ZOT_Engine* src, const ZOT_Matrix<double>& matrix,
                                           const ZOT_Vector<double>* pre, const ZOT_Vector<double>* post,
                                           const ZOT_ColorType* colour, bool use_fixed) {
  return append_color_matrix<ZOT_ColorMatrix8xNbitsEngine>(*this, src, matrix, pre, post, colour, use_fixed,
                                                           "ZOT_ColorMatrix8xNbits::engine()");
}

}  // namespace zot
