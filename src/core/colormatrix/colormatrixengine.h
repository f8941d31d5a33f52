// The base of the colour matrix engines over coefficient type C (double or 12-bit fixed point) and
// sample type T: out[i] = sum_j M[i][j] (in[j] + pre[j]) + post[i], rounded and clamped to T.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include <framework/zot_vector>

#include "core/colormatrix/matrix.h"
#include "core/operation/appendengine.h"
#include "core/operation/versiongate.h"
#include "core/scale/fixedreal.h"
#include "framework/engine/processengine.h"

namespace zot {

// How an instance computes: the accumulator, a coefficient and a sample in it, and the stored sample.
template <class C, class T>
struct ZOT_MatrixArithmetic;

template <class T>
struct ZOT_MatrixArithmetic<double, T> {
  using Acc = double;
  static double coefficient(double c) { return c; }
  static T store(double x, T max) {
    if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(x);
    } else {
      if (!(x >= 0.0)) return 0;  // negative, or not a number
      if (x > max) return max;
      return static_cast<T>(x + 0.5);
    }
  }
};

// Fixed point: integer samples times raw coefficients give sums with 12 fractional bits. The sums are
// 64-bit, so coefficients too large for 32-bit sums give clamped samples instead of overflowing.
template <class T>
struct ZOT_MatrixArithmetic<ZOT_FixedReal, T> {
  using Acc = int64_t;
  static int64_t coefficient(ZOT_FixedReal c) { return c.raw(); }
  static T store(int64_t acc, T max) {
    if (acc < 0) return 0;
    if (acc <= int64_t{max} * 4096) return static_cast<T>((acc + 2048) >> 12);
    return max;
  }
};

// One line: N inputs and M outputs per pixel, compile-time constants for the 3 x 3 engines and 0 (take
// n and m) for the general engine.
template <class C, class T, int N, int M>
void apply_matrix(const T* in, T* out, uint32_t width, int n, int m, const C* coefficients, const C* offsets,
                  T max) {
  using A = ZOT_MatrixArithmetic<C, T>;
  using Acc = typename A::Acc;
  const int nn = N != 0 ? N : n, mm = M != 0 ? M : m;
  for (uint32_t x = 0; x < width; ++x, in += nn, out += mm) {
    for (int i = 0; i < mm; ++i) {
      Acc acc = A::coefficient(offsets[i]);
      for (int j = 0; j < nn; ++j) acc += static_cast<Acc>(in[j]) * A::coefficient(coefficients[i * nn + j]);
      out[i] = A::store(acc, max);
    }
  }
}

// pre and post folded into one offset per output: offsets[i] = post[i] + sum_j pre[j] M[i][j], the
// products of fixed values taken as the fixed-point product.
template <class C>
void fold_offsets(const C* pre, const C* post, const C* coefficients, uint32_t n, uint32_t m, C* offsets) {
  for (uint32_t i = 0; i < m; ++i) {
    C sum{};
    for (uint32_t j = 0; j < n; ++j) sum = sum + pre[j] * coefficients[uint64_t{i} * n + j];
    offsets[i] = post[i] + sum;
  }
}

template <class C, class T>
class ZOT_ColorMatrixEngine : public ZOT_ProcessLineToLineWSEngine {
 public:
  using ZOT_ProcessLineToLineWSEngine::ZOT_ProcessLineToLineWSEngine;

  // The base part of every instance's initiate; an empty offset vector counts as none.
  virtual bool initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                        const ZOT_Matrix<C>& matrix, const ZOT_Vector<C>* pre, const ZOT_Vector<C>* post,
                        const ZOT_ColorType* colour) {
    static constexpr const char* kText = "ZOT_ColorMatrixEngine::initiate()";
    if (!ZOT_VERSION_GATE(manager(), kText)) return false;
    if (!ZOT_ProcessLineToLineWSEngine::initiate(header, src, dst)) return false;
    const bool floating = std::is_floating_point_v<T>;
    if (header->data_type() != (floating ? ZOT_DataType::floating : ZOT_DataType::u_integer) ||
        !header->palette().empty() || header->bits_per_sample() != 8 * sizeof(T)) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_unsupported, kText);
      return false;
    }
    in_channels_ = header->samples_per_pixel();
    width_ = header->width();
    if constexpr (!floating) max_value_ = std::numeric_limits<T>::max();
    if (pre != nullptr && !pre->empty() && pre->size() != in_channels_) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
      return false;
    }
    if (matrix.rows() == 0 || matrix.rows() > UINT16_MAX || matrix.columns() != in_channels_) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
      return false;
    }
    out_channels_ = static_cast<uint16_t>(matrix.rows());
    header_.samples_per_pixel(out_channels_);
    if ((post != nullptr && !post->empty() && post->size() != out_channels_) ||
        (colour != nullptr && !header_.color_type(colour)) || !header_.is_valid()) {
      ZOT_REPORT(manager(), ZOT_StatusCode::error_invalid_argument, kText);
      return false;
    }
    return set_output_line();
  }

  uint16_t in_channels() const { return in_channels_; }
  uint16_t out_channels() const { return out_channels_; }

 protected:
  // The offset vector's element k, or 0 when the vector is absent or empty.
  static C offset(const ZOT_Vector<C>* v, uint32_t k) { return v != nullptr && !v->empty() ? (*v)[k] : C{}; }

  uint16_t in_channels_ = 0;
  uint16_t out_channels_ = 0;
  uint32_t width_ = 0;
  T max_value_{};
};

// The creators' step, shared by the general and the 3 x 3 creator: the instance of Engine by data type,
// bits and arithmetic, with the matrix and offsets converted to fixed point for the fixed instances.
template <template <class, class> class Engine>
ZOT_Engine* append_color_matrix(ZOT_EngineCreator& creator, ZOT_Engine* src, const ZOT_Matrix<double>& matrix,
                                const ZOT_Vector<double>* pre, const ZOT_Vector<double>* post,
                                const ZOT_ColorType* colour, bool use_fixed, const char* text) {
  ZOT_Manager* m = creator.manager();
  if (src == nullptr || src->header() == nullptr) {
    ZOT_REPORT(m, ZOT_StatusCode::error_invalid_argument, text);
    return nullptr;
  }
  const ZOT_Header* h = src->header();
  const bool u = h->data_type() == ZOT_DataType::u_integer, f = h->data_type() == ZOT_DataType::floating;
  if (!u && !f) {
    ZOT_REPORT(m, ZOT_StatusCode::error_unsupported, text);
    return nullptr;
  }
  if (!use_fixed || f) {
    if (f) {
      return h->bits_per_sample() == 32
                 ? append_engine<Engine<double, float>>(creator, src, matrix, pre, post, colour)
                 : append_engine<Engine<double, double>>(creator, src, matrix, pre, post, colour);
    }
    return h->bits_per_sample() == 8
               ? append_engine<Engine<double, uint8_t>>(creator, src, matrix, pre, post, colour)
               : append_engine<Engine<double, uint16_t>>(creator, src, matrix, pre, post, colour);
  }
  ZOT_Matrix<ZOT_FixedReal> fixed(m);
  ZOT_Vector<ZOT_FixedReal> fixed_pre(m), fixed_post(m);
  if (!ZOT_ColorMatrix::to_fixed(matrix, &fixed)) return nullptr;
  const ZOT_Vector<double>* given[2] = {pre, post};
  ZOT_Vector<ZOT_FixedReal>* made[2] = {&fixed_pre, &fixed_post};
  for (int k = 0; k < 2; ++k) {
    if (given[k] == nullptr) continue;
    if (!made[k]->assign(given[k]->size(), ZOT_FixedReal())) return nullptr;
    for (std::size_t i = 0; i < given[k]->size(); ++i)
      (*made[k])[i] = ZOT_FixedReal::from_double_trunc((*given[k])[i]);
  }
  const ZOT_Vector<ZOT_FixedReal>* fp = pre != nullptr ? &fixed_pre : nullptr;
  const ZOT_Vector<ZOT_FixedReal>* fq = post != nullptr ? &fixed_post : nullptr;
  return h->bits_per_sample() == 8
             ? append_engine<Engine<ZOT_FixedReal, uint8_t>>(creator, src, fixed, fp, fq, colour)
             : append_engine<Engine<ZOT_FixedReal, uint16_t>>(creator, src, fixed, fp, fq, colour);
}

}  // namespace zot
