// Cubic convolution engines and their creators. Position i of the target maps to
// (i + 0.5) x step - 0.5 on the source, taken here on the axis padded by two samples on each side.
#include "core/scale/scale_cc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"

namespace zot {

namespace {

template <class T>
void clamp_range(const ZOT_Header& header, uint16_t significant_bits, T* maximum, T* minimum) {
  int shift = 0;
  uint16_t bits = header.bits_per_sample();
  if (significant_bits != 0 && significant_bits < bits) shift = bits - significant_bits;
  *maximum = static_cast<T>(std::numeric_limits<T>::max() >> shift);
  *minimum = static_cast<T>(std::numeric_limits<T>::min() >> shift);
}

// A sum to a sample: rounded (halves away from zero) and clamped. For unsigned data the minimum is 0,
// so a negative sum gives 0 as it should. A double is clamped before rounding, which gives the same
// result and keeps the conversion defined (NaN too).
template <class T, class S>
inline T store(S s, S lo, S hi) {
  if constexpr (std::is_floating_point_v<S>) {
    if (!(s >= lo)) s = lo;
    if (s > hi) s = hi;
    return static_cast<T>(round_half_away(s));
  } else {
    // Halves away from zero without a branch: (s + 2047 + (s >= 0)) >> 12.
    S v = (s + S(2047) + S(s >= 0 ? 1 : 0)) >> 12;
    return static_cast<T>(v < lo ? lo : v > hi ? hi : v);
  }
}

// The largest sum of |weights| times the largest |sample| must fit 31 bits for 32-bit sums.
template <class T>
bool needs_wide_sums(int64_t weight_abs_sum) {
  int64_t extreme = std::max<int64_t>(std::numeric_limits<T>::max(), -int64_t{std::numeric_limits<T>::min()});
  return weight_abs_sum > INT32_MAX / extreme;
}

// The width pass over one padded line, C samples per pixel (0: any number, given as c).
template <class T, class A, class Taps, int C>
inline void cubic_line(const T* padded, const Taps* taps, uint32_t d, uint32_t c, T* out, int64_t low,
                       int64_t high) {
  const uint32_t n = C != 0 ? C : c;
  const A lo = static_cast<A>(low), hi = static_cast<A>(high);
  for (uint32_t i = 0; i < d; ++i, out += n) {
    const Taps& t = taps[i];
    const T* p = padded + t.first;
    for (uint32_t j = 0; j < n; ++j) {
      A s = static_cast<A>(p[j]) * t.weight[0] + static_cast<A>(p[n + j]) * t.weight[1] +
            static_cast<A>(p[2 * n + j]) * t.weight[2] + static_cast<A>(p[3 * n + j]) * t.weight[3];
      out[j] = store<T>(s, lo, hi);
    }
  }
}

template <class T, class A, class Taps>
void cubic_line_any(const T* padded, const Taps* taps, uint32_t d, uint32_t c, T* out, int64_t lo,
                    int64_t hi) {
  switch (c) {
    case 1:
      return cubic_line<T, A, Taps, 1>(padded, taps, d, c, out, lo, hi);
    case 3:
      return cubic_line<T, A, Taps, 3>(padded, taps, d, c, out, lo, hi);
    case 4:
      return cubic_line<T, A, Taps, 4>(padded, taps, d, c, out, lo, hi);
    default:
      return cubic_line<T, A, Taps, 0>(padded, taps, d, c, out, lo, hi);
  }
}

// The height pass over whole lines: L1 + (L0 - L1) w0 + (L2 - L1) w2 + (L3 - L1) w3, which is the
// four-weight sum with w1 = 1 - w0 - w2 - w3.
template <class T, class A, class W>
void cubic_lines(const T* l0, const T* l1, const T* l2, const T* l3, const W w[4], uint32_t n, T* out,
                 int64_t low, int64_t high) {
  const A lo = static_cast<A>(low), hi = static_cast<A>(high);
  const A w0 = static_cast<A>(w[0]), w2 = static_cast<A>(w[2]), w3 = static_cast<A>(w[3]);
  const A one = std::is_floating_point_v<A> ? A(1) : A(4096);
  for (uint32_t j = 0; j < n; ++j) {
    const A b = static_cast<A>(l1[j]);
    A s = b * one + (static_cast<A>(l0[j]) - b) * w0 + (static_cast<A>(l2[j]) - b) * w2 +
          (static_cast<A>(l3[j]) - b) * w3;
    out[j] = store<T>(s, lo, hi);
  }
}

// The same for 8-bit samples and weights that fit 16 bits: differences and weights as 16-bit values,
// whose products the compiler turns into 16-bit vector multiplies.
template <class T>
void cubic_lines_narrow(const T* l0, const T* l1, const T* l2, const T* l3, const int32_t w[4], uint32_t n,
                        T* out, int32_t lo, int32_t hi) {
  static_assert(sizeof(T) == 1);
  const int16_t w0 = static_cast<int16_t>(w[0]), w2 = static_cast<int16_t>(w[2]),
                w3 = static_cast<int16_t>(w[3]);
  for (uint32_t j = 0; j < n; ++j) {
    const int16_t b = l1[j];
    int32_t s = int32_t{b} * 4096 + int32_t{static_cast<int16_t>(l0[j] - b)} * w0 +
                int32_t{static_cast<int16_t>(l2[j] - b)} * w2 + int32_t{static_cast<int16_t>(l3[j] - b)} * w3;
    out[j] = store<T, int32_t>(s, lo, hi);
  }
}

// What both engines check after their base initiate: samples of T without a palette, and a usable
// coefficient; reported with the engine's text.
template <class T>
bool accepts_cubic(ZOT_Manager* m, const ZOT_Header& header, double coefficient, const char* text) {
  if (!is_sample_scalable(header, 8 * sizeof(T))) {
    ZOT_REPORT(m, ZOT_StatusCode::error_unsupported, text);
    return false;
  }
  if (!is_cubic_coefficient_usable(coefficient)) {
    ZOT_REPORT(m, ZOT_StatusCode::error_invalid_argument, text);
    return false;
  }
  return true;
}

}  // namespace

bool is_cubic_coefficient_usable(double a) {
  return std::isfinite(a) && std::fabs(a) <= 64.0;
}

template <class R>
void cubic_weights(double a, double f, ZOT_ScaleWeight<R> w[4]) {
  const double t = 1.0 - f;
  const double w0 = a * f * (f - 1.0) * (f - 1.0);
  const double w2 = ((a + 2.0) * t * t - t - 1.0) * (t - 1.0);
  const double w3 = a * f * f * t;
  w[0] = scale_weight<R>(w0);
  w[2] = scale_weight<R>(w2);
  w[3] = scale_weight<R>(w3);
  w[1] = scale_weight_one<R>() - w[0] - w[2] - w[3];
}

template void cubic_weights<ZOT_FixedReal>(double, double, int32_t[4]);
template void cubic_weights<double>(double, double, double[4]);

ZOT_Engine* ZOT_ScaleWidthCC::engine(ZOT_Engine* src, uint32_t width, bool use_fixed,
                                     double cubic_coefficient) {
  return build_axis_engine<ZOT_ScaleWidthCCEngine>(
      *this, src, true, width, use_fixed, "ZOT_ScaleWidthCC::engine()", cubic_coefficient, uint16_t{0});
}

ZOT_Engine* ZOT_ScaleHeightCC::engine(ZOT_Engine* src, uint32_t height, bool use_fixed,
                                      double cubic_coefficient) {
  return build_axis_engine<ZOT_ScaleHeightCCEngine>(
      *this, src, false, height, use_fixed, "ZOT_ScaleHeightCC::engine()", cubic_coefficient, uint16_t{0});
}

// ---- width

template <class T, class R>
bool ZOT_ScaleWidthCCEngine<T, R>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                            uint32_t width, double cubic_coefficient,
                                            uint16_t significant_bits) {
  const char* text = "ZOT_ScaleWidthCCEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, text);
    return false;
  }
  if (!ZOT_ScaleWidthEngine::initiate(header, src, dst, width)) return false;
  if (!accepts_cubic<T>(manager(), *header, cubic_coefficient, text)) return false;
  const uint32_t s = src_width_, d = dst_width_, c = samples_;
  padded_ = static_cast<T*>(manager()->allocate((size_t{s} + 4) * c * sizeof(T)));
  taps_ = static_cast<Taps*>(manager()->allocate(size_t{d} * sizeof(Taps)));
  if (padded_ == nullptr || taps_ == nullptr) return false;
  const double step = static_cast<double>(s) / static_cast<double>(d);
  double pos = 0.5 * step + 1.5;
  int64_t heaviest = 0;
  for (uint32_t i = 0; i < d; ++i) {
    // n stays within [1, s + 1], so the taps n - 1 .. n + 2 lie inside the padded line.
    uint32_t n = std::max<uint32_t>(1, clamp_index(pos, s + 1));
    double f = std::min(std::max(pos - n, 0.0), 1.0);
    taps_[i].first = (n - 1) * c;
    cubic_weights<R>(cubic_coefficient, f, taps_[i].weight);
    if constexpr (!std::is_same_v<R, double>) {
      int64_t sum = 0;
      for (int k = 0; k < 4; ++k) sum += std::llabs(taps_[i].weight[k]);
      heaviest = std::max(heaviest, sum);
    }
    pos += step;
  }
  wide_ = needs_wide_sums<T>(heaviest);
  unsigned_data_ = header->data_type() == ZOT_DataType::u_integer;
  clamp_range(*header, significant_bits, &maximum_, &minimum_);
  return true;
}

template <class T, class R>
bool ZOT_ScaleWidthCCEngine<T, R>::execute() {
  const uint32_t c = samples_, s = src_width_;
  if (!src_->get(reinterpret_cast<uint8_t*>(padded_ + size_t{2} * c), nullptr)) return false;
  bool in_released = src_->release_unit();
  for (uint32_t j = 0; j < c; ++j) {
    padded_[j] = padded_[c + j] = padded_[2 * c + j];
    const T last = padded_[(size_t{s} + 1) * c + j];
    padded_[(size_t{s} + 2) * c + j] = padded_[(size_t{s} + 3) * c + j] = last;
  }
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  T* o = reinterpret_cast<T*>(out);
  if constexpr (std::is_same_v<R, double>) {
    cubic_line_any<T, double>(padded_, taps_, dst_width_, c, o, minimum_, maximum_);
  } else if (wide_) {
    cubic_line_any<T, int64_t>(padded_, taps_, dst_width_, c, o, minimum_, maximum_);
  } else {
    cubic_line_any<T, int32_t>(padded_, taps_, dst_width_, c, o, minimum_, maximum_);
  }
  return dst_->release(dst_line_bytes_) && in_released;
}

template <class T, class R>
bool ZOT_ScaleWidthCCEngine<T, R>::on_end() {
  manager()->deallocate(padded_);
  manager()->deallocate(taps_);
  padded_ = nullptr;
  taps_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

// ---- height

template <class T, class R>
bool ZOT_ScaleHeightCCEngine<T, R>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                             uint32_t height, double cubic_coefficient,
                                             uint16_t significant_bits) {
  const char* text = "ZOT_ScaleHeightCCEngine::initiate()";
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(manager(), ZOT_StatusCode::error_version, text);
    return false;
  }
  if (!ZOT_ScaleHeightEngine::initiate(header, src, dst, height)) return false;
  if (!accepts_cubic<T>(manager(), *header, cubic_coefficient, text)) return false;
  samples_per_line_ = header->width() * header->samples_per_pixel();
  position_ = 0.5 * step_ + 1.5;
  coefficient_ = cubic_coefficient;
  ring_ = ZOT_RingBufferOutlineCopy::create(manager(), src_, header, ZOT_KernelAttr(1, 5, 0, 2));
  if (ring_ == nullptr) return false;
  unsigned_data_ = header->data_type() == ZOT_DataType::u_integer;
  clamp_range(*header, significant_bits, &maximum_, &minimum_);
  return true;
}

template <class T, class R>
bool ZOT_ScaleHeightCCEngine<T, R>::execute() {
  if (produced_ >= dst_height_) return false;
  ++produced_;
  // The window's middle line becomes m, the padded line nearest the position (never past the last
  // source line, which is padded line height + 1).
  const uint32_t padded_last = src_height_ + 1;
  const uint32_t m = std::max<uint32_t>(2, clamp_index(position_ + 0.5, padded_last));
  while (consumed_ + 2 < m) {
    if (!ring_->advance()) return false;
    ++consumed_;
  }
  if (consumed_ + 1 < m) {
    if (!ring_->update()) return false;
    ++consumed_;
  }
  uint8_t* out = dst_->get();
  if (out == nullptr) return false;
  const uint32_t n = std::min(std::max<uint32_t>(m - 1, clamp_index(position_, padded_last)), m);
  const double f = std::min(std::max(position_ - n, 0.0), 1.0);
  ZOT_ScaleWeight<R> w[4];
  cubic_weights<R>(coefficient_, f, w);
  // Window rows hold padded lines m - 2 .. m + 2; the taps are n - 1 .. n + 2.
  const uint32_t r = n + 1 - m;
  const uint32_t margin = ring_->left_margin_bytes();
  auto row = [&](uint32_t k) { return reinterpret_cast<const T*>(ring_->rows()[r + k] + margin); };
  T* o = reinterpret_cast<T*>(out);
  if constexpr (std::is_same_v<R, double>) {
    cubic_lines<T, double>(row(0), row(1), row(2), row(3), w, samples_per_line_, o, minimum_, maximum_);
  } else {
    int64_t sum = std::llabs(w[0]) + std::llabs(w[1]) + std::llabs(w[2]) + std::llabs(w[3]);
    bool narrow_weights = std::max({std::llabs(w[0]), std::llabs(w[2]), std::llabs(w[3])}) <= INT16_MAX;
    if (sizeof(T) == 1 && narrow_weights && !needs_wide_sums<T>(2 * sum)) {
      if constexpr (sizeof(T) == 1) {
        cubic_lines_narrow<T>(row(0), row(1), row(2), row(3), w, samples_per_line_, o, minimum_, maximum_);
      }
    } else if (needs_wide_sums<T>(2 * sum)) {
      cubic_lines<T, int64_t>(row(0), row(1), row(2), row(3), w, samples_per_line_, o, minimum_, maximum_);
    } else {
      cubic_lines<T, int32_t>(row(0), row(1), row(2), row(3), w, samples_per_line_, o, minimum_, maximum_);
    }
  }
  position_ += step_;
  return dst_->release(line_bytes_);
}

template <class T, class R>
bool ZOT_ScaleHeightCCEngine<T, R>::skip() {
  if (produced_ >= dst_height_) return false;
  ++produced_;
  const uint32_t m = clamp_index(position_ + 0.5, src_height_ + 1);
  while (consumed_ + 2 < m) {
    if (!ring_->advance()) return false;
    ++consumed_;
  }
  position_ += step_;
  return true;
}

template <class T, class R>
bool ZOT_ScaleHeightCCEngine<T, R>::on_end() {
  if (ring_ != nullptr) ring_->release();
  ring_ = nullptr;
  return ZOT_ProcessEngine::on_end();
}

ZOT_SCALE_SAMPLE_INSTANCES(ZOT_ScaleWidthCCEngine)
ZOT_SCALE_SAMPLE_INSTANCES(ZOT_ScaleHeightCCEngine)

}  // namespace zot
