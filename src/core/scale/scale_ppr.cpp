// Area reduction engines and their creators.
#include "core/scale/scale_ppr.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"
#include "framework/manager/manager.h"
#include "framework/utility/checkedsize.h"

namespace zot {

namespace {

// The sample limits are widened to 64 bits so that -kMin and the products with weights below
// cannot overflow.
template <class T>
constexpr int64_t kMax = std::numeric_limits<T>::max();
template <class T>
constexpr int64_t kMin = std::numeric_limits<T>::min();

// A weighted sum s to its mean: fixed point s (x) n rounded, or the double division s / 4096 / step
// when the normaliser is not trusted; the double instances always divide in double.
template <class T>
inline T normalise_fixed(int64_t s, int64_t n) {
  // Sum and normaliser each carry 12 fraction bits; product_raw drops one set and round_raw the
  // other. For step 2.5 and samples of 100, s = 1024000 and n = 1638 give 409500, which rounds to
  // 100.
  return static_cast<T>(ZOT_FixedReal::round_raw(ZOT_FixedReal::product_raw(s, n)));
}
template <class T>
inline T normalise_double(double s, double inverse_step) {
  return static_cast<T>(round_half_away(s * inverse_step));
}

}  // namespace

// Checks that full-scale samples under total weight w still normalise to full scale, that is, that
// the product lies strictly within half a unit of the limit. For uint8_t the bounds are 1042432
// and 1046528. Step 2.5 (w = 10240, n = 1638) gives 1044225 and passes; step 1000 (w = 4096000, n
// = 4) gives 1020000 and fails, because rounding 4.096 to 4 loses too much.
template <class T>
bool is_fixed_normaliser_exact(int64_t w, int64_t n) {
  int64_t p = ZOT_FixedReal::product_raw(w * kMax<T>, n);
  if (p >= (2 * kMax<T> + 1) * 2048 || p <= (2 * kMax<T> - 1) * 2048) return false;
  // Signed types need the lower limit tested as well, as its magnitude is one greater than that of
  // the upper.
  if constexpr (std::is_signed_v<T>) {
    int64_t q = ZOT_FixedReal::product_raw(w * kMin<T>, n);
    if (q >= (2 * kMin<T> + 1) * 2048 || q <= (2 * kMin<T> - 1) * 2048) return false;
  }
  return true;
}

template bool is_fixed_normaliser_exact<uint8_t>(int64_t, int64_t);
template bool is_fixed_normaliser_exact<uint16_t>(int64_t, int64_t);
template bool is_fixed_normaliser_exact<int8_t>(int64_t, int64_t);
template bool is_fixed_normaliser_exact<int16_t>(int64_t, int64_t);

ZOT_Engine* ZOT_ScaleWidthPPR::engine(ZOT_Engine* src, uint32_t width, bool use_fixed) {
  return build_axis_engine<ZOT_ScaleWidthPPREngine>(*this, src, true, width, use_fixed,
                                                    "ZOT_ScaleWidthPPR::engine()");
}

ZOT_Engine* ZOT_ScaleHeightPPR::engine(ZOT_Engine* src, uint32_t height, bool use_fixed) {
  return build_axis_engine<ZOT_ScaleHeightPPREngine>(*this, src, false, height, use_fixed,
                                                     "ZOT_ScaleHeightPPR::engine()");
}

// ---- width

template <class T, class R>
bool ZOT_ScaleWidthPPREngine<T, R>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                             uint32_t width) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(this->manager(), ZOT_StatusCode::error_version, "ZOT_ScaleWidthPPREngine::initiate()");
    return false;
  }
  if (!ZOT_ScaleWidthPPEngine<T, R>::initiate(header, src, dst, width)) return false;
  const uint32_t d = this->dst_width_, s = this->src_width_, c = this->samples_;
  // Target width + 1 indices and a (first, last) pair of weights per target pixel.
  if (!this->allocate_tables(uint64_t{d} + 1, uint64_t{2} * d)) return false;
  const double step = this->step_;
  double p = 0.0;
  // For 5 pixels to 2 the step is 2.5. Pixel 0 starts at source 0 with weights 4096 and 2048,
  // pixel 1 at source 2 with first weight 2048. The last share of a pixel falls on the source
  // pixel where the next one starts, so index_[i + 1] serves as the end of pixel i.
  for (uint32_t i = 0; i < d; ++i) {
    uint32_t k = clamp_index(p, s - 1);
    this->index_[i] = k * c;
    this->weight_[2 * i] = scale_weight<R>(k + 1 - p);
    p += step;
    this->weight_[2 * i + 1] = scale_weight<R>(p - std::trunc(p));
  }
  // The interval of the last target pixel ends at the source's right edge, where the index would
  // point past the line. It is closed on the last source pixel with full weight instead, so the
  // read at index_[i + 1] stays inside the line. In the example the indices become 0, 2, 4 and the
  // last weight pair 2048, 4096.
  this->index_[d] = (s - 1) * c;
  this->weight_[2 * d - 1] = scale_weight_one<R>();
  if constexpr (!std::is_same_v<R, double>) {
    int64_t heaviest = 0;
    for (uint32_t i = 0; i < d; ++i) {
      // The n - 1 pixels strictly between the two ends count in full. Pixel 0 of the example has n
      // = 2 and weighs 4096 + 4096 + 2048 = 10240, which is 2.5.
      int64_t n = (this->index_[i + 1] - this->index_[i]) / c;
      heaviest = std::max<int64_t>(heaviest, (n - 1) * 4096 + first(i) + last(i));
    }
    heaviest_ = heaviest;
    normaliser_ = R::from_double_round(1.0 / step).raw();
    // The heaviest pixel decides for the whole pass, so every pixel of a line is normalised the
    // same way.
    double_fallback_ = !is_fixed_normaliser_exact<T>(heaviest_, normaliser_);
    // A 32-bit sum must hold the heaviest weight times the largest sample magnitude. That allows a
    // weight of 32768, or 8 whole source pixels, for uint16_t, and a little over 2056 for uint8_t.
    wide_ = heaviest_ > INT32_MAX / std::max<int64_t>(kMax<T>, -kMin<T>);
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (!double_fallback_ && !wide_) return build_taps();
    }
  }
  return true;
}

// Rewrites the index and weight pairs as k weights for each target pixel, whole source pixels
// included, which is the form the kernels take. While kernels_ is null execute() uses the general
// loops.
template <class T, class R>
bool ZOT_ScaleWidthPPREngine<T, R>::build_taps() {
  const uint32_t d = this->dst_width_, s = this->src_width_, c = this->samples_;
  const uint32_t* index = this->index_;
  kernels_ = &area_kernels();
  uint32_t most = 0;
  for (uint32_t i = 0; i < d; ++i) most = std::max(most, (index[i + 1] - index[i]) / c);
  // Padded to the kernels' group where the line is long enough; a pixel's taps then start early
  // enough that the last one is still inside the line.
  const uint32_t group = area_tap_group(c);
  // One tap more than the largest index distance, as both end pixels count. With 5 source pixels,
  // indices 0, 2, 4 and a group of 4, k goes from 3 to 4; pixel 1 then starts at source 1 instead
  // of 2 and its taps are 0, 2048, 4096, 4096.
  uint32_t k = most + 1;
  const uint32_t padded = (k + group - 1) / group * group;
  if (padded <= s) k = padded;
  uint64_t weight_bytes = 0;
  if (!checked_product({uint64_t{d}, uint64_t{k}, sizeof(int16_t)}, &weight_bytes)) {
    // Out of the allocator's reach: the general loops serve instead.
    kernels_ = nullptr;
    return true;
  }
  tap_start_ = static_cast<uint32_t*>(this->manager()->allocate(uint64_t{d} * sizeof(uint32_t)));
  tap_weights_ = static_cast<int16_t*>(this->manager()->allocate(weight_bytes));
  if (tap_start_ == nullptr || tap_weights_ == nullptr) return false;
  // The taps added as padding must weigh nothing, and the shares below are added to what is there.
  std::fill_n(tap_weights_, uint64_t{d} * k, int16_t{0});
  for (uint32_t i = 0; i < d; ++i) {
    const uint32_t pixel = index[i] / c, count = (index[i + 1] - index[i]) / c;
    // s - k cannot wrap: the padded count is taken only when it fits the line, and most + 1 is at
    // most s.
    const uint32_t start = std::min(pixel, s - k);
    tap_start_[i] = start;
    // Added rather than set: a pixel whose first and last source pixel coincide takes both shares.
    int16_t* w = tap_weights_ + uint64_t{i} * k + (pixel - start);
    // Even when both shares land on one tap they add up to at most 8192, well within int16_t.
    w[0] = static_cast<int16_t>(w[0] + first(i));
    for (uint32_t t = 1; t < count; ++t) w[t] = static_cast<int16_t>(w[t] + 4096);
    w[count] = static_cast<int16_t>(w[count] + last(i));
  }
  taps_ = {tap_start_, tap_weights_, d, k, c, s};
  return true;
}

// The tap tables belong to this class and go first; the index and weight tables are left to the
// base. Initiate may have ended without tap tables, in which case both pointers are still null.
template <class T, class R>
bool ZOT_ScaleWidthPPREngine<T, R>::on_end() {
  this->manager()->deallocate(tap_start_);
  this->manager()->deallocate(tap_weights_);
  tap_start_ = nullptr;
  tap_weights_ = nullptr;
  return ZOT_ScaleWidthPPEngine<T, R>::on_end();
}

namespace {

// One line of the fixed-point width pass with the normaliser trusted, C samples per pixel (0: c of
// them), sums of type S: 32 bits where the heaviest pixel of full-scale samples fits them.
template <class T, class S, int C>
void reduce_line(const T* src, const uint32_t* index, const int32_t* weight, uint32_t d, uint32_t c,
                 int32_t n, T* out) {
  // With C given, the pixel size is a compile-time constant and the inner loops can be unrolled.
  const uint32_t k = C != 0 ? C : c;
  for (uint32_t i = 0; i < d; ++i, out += k) {
    const T* pa = src + index[i];
    const T* pb = src + index[i + 1];
    const S f = weight[2 * i], l = weight[2 * i + 1];
    for (uint32_t j = 0; j < k; ++j) {
      S whole = 0;
      // Whole pixels are summed unweighted and multiplied by 4096 once. If both ends are the same
      // pixel the loop does not run.
      for (const T* p = pa + k; p < pb; p += k) whole += p[j];
      // Samples 10, 20, 30 with weights 4096, 4096, 2048 add up to 184320; with n = 1638 the
      // result is 18, the same as 45 / 2.5.
      S sum = static_cast<S>(pa[j]) * f + whole * 4096 + static_cast<S>(pb[j]) * l;
      if constexpr (sizeof(S) == 4) {
        out[j] = static_cast<T>(normalise_split(sum, n));
      } else {
        out[j] = normalise_fixed<T>(sum, n);
      }
    }
  }
}

// Pixels of 1, 3 and 4 samples get a loop of their own size; other counts pass c at run time.
template <class T, class S>
void reduce_line_any(const T* src, const uint32_t* index, const int32_t* weight, uint32_t d, uint32_t c,
                     int32_t n, T* out) {
  switch (c) {
    case 1:
      return reduce_line<T, S, 1>(src, index, weight, d, c, n, out);
    case 3:
      return reduce_line<T, S, 3>(src, index, weight, d, c, n, out);
    case 4:
      return reduce_line<T, S, 4>(src, index, weight, d, c, n, out);
    default:
      return reduce_line<T, S, 0>(src, index, weight, d, c, n, out);
  }
}

}  // namespace

// Tries the fastest route that initiate() allowed: kernels with tap tables, then the fixed-point
// loops in 32 or 64 bits, and last the division in double. Each route releases both buffers
// itself.
template <class T, class R>
bool ZOT_ScaleWidthPPREngine<T, R>::execute() {
  const uint8_t* in = this->src_->get();
  if (in == nullptr) return false;
  uint8_t* out = this->dst_->get();
  if (out == nullptr) {
    this->src_->release_unit();
    return false;
  }
  const T* src = reinterpret_cast<const T*>(in);
  T* o = reinterpret_cast<T*>(out);
  const uint32_t c = this->samples_, d = this->dst_width_;
  const uint32_t* index = this->index_;
  if constexpr (!std::is_same_v<R, double>) {
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (kernels_ != nullptr) {
        kernels_->reduce(in, taps_, normaliser_, 0, d, out);
        bool in_released = this->src_->release_unit();
        return this->dst_->release(this->dst_line_bytes_) && in_released;
      }
    }
    if (!double_fallback_) {
      if (wide_) {
        reduce_line_any<T, int64_t>(src, index, this->weight_, d, c, normaliser_, o);
      } else {
        reduce_line_any<T, int32_t>(src, index, this->weight_, d, c, normaliser_, o);
      }
      bool in_released = this->src_->release_unit();
      return this->dst_->release(this->dst_line_bytes_) && in_released;
    }
  }
  // Reached by the double instances, and by fixed-point ones whose rounded normaliser failed the
  // test. The latter still sum exactly in integers, and only the division is done in double.
  const double inverse_step = 1.0 / this->step_;
  for (uint32_t i = 0; i < d; ++i, o += c) {
    const uint32_t a = index[i], b = index[i + 1];
    const W f = first(i), l = last(i);
    for (uint32_t j = 0; j < c; ++j) {
      int64_t whole = 0;
      for (uint32_t m = a + c; m < b; m += c) whole += src[m + j];
      if constexpr (std::is_same_v<R, double>) {
        o[j] =
            normalise_double<T>(src[a + j] * f + static_cast<double>(whole) + src[b + j] * l, inverse_step);
      } else {
        int64_t sum = int64_t{src[a + j]} * f + whole * 4096 + int64_t{src[b + j]} * l;
        // 1 / 4096 is a power of two, so taking the weight scale out adds no rounding error.
        o[j] = normalise_double<T>(static_cast<double>(sum) * (1.0 / 4096.0), inverse_step);
      }
    }
  }
  bool in_released = this->src_->release_unit();
  return this->dst_->release(this->dst_line_bytes_) && in_released;
}

// ---- height

template <class T, class R>
bool ZOT_ScaleHeightPPREngine<T, R>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                              ZOT_DstBuffer* dst, uint32_t height) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(this->manager(), ZOT_StatusCode::error_version, "ZOT_ScaleHeightPPREngine::initiate()");
    return false;
  }
  if (!ZOT_ScaleHeightPPEngine<T, R>::initiate(header, src, dst, height)) return false;
  size_t element = sizeof(double);
  if constexpr (!std::is_same_v<R, double>) {
    // A line's weights add up to at most (trunc(step) + 2) x 4096.
    uint64_t extreme = std::max<uint64_t>(kMax<T>, static_cast<uint64_t>(-kMin<T>));
    // An interval of length step touches at most trunc(step) + 2 lines. For uint16_t a step of 6.5
    // gives 8 x 4096 = 32768 and still fits 32 bits, while a step of 7 gives 36864 and needs 64.
    uint64_t heaviest = (static_cast<uint64_t>(this->step_) + 2) * 4096;
    wide_ = heaviest > uint64_t{INT32_MAX} / extreme;
    element = wide_ ? sizeof(int64_t) : sizeof(int32_t);
    if constexpr (std::is_same_v<T, uint8_t>) {
      if (!wide_) kernels_ = &area_kernels();
    }
  }
  // One sum per sample of a line. The element size chosen above has to match the type execute()
  // casts this memory to.
  accumulator_ = this->manager()->allocate(size_t{this->samples_per_line_} * element);
  return accumulator_ != nullptr;
}

template <class T, class R>
template <class A>
bool ZOT_ScaleHeightPPREngine<T, R>::accumulate(A* acc, T* out) {
  constexpr bool kDouble = std::is_same_v<R, double>;
  // 8-bit samples with 32-bit sums: the kernels do the loops.
  constexpr bool kKernels = std::is_same_v<T, uint8_t> && std::is_same_v<A, int32_t> && !kDouble;
  const uint32_t n = this->samples_per_line_, height = this->src_height_;
  const double position = this->position_, step = this->step_;
  const uint32_t k0 = clamp_index(position, height - 1);
  // Clamped to height and not height - 1, because k1 is the exclusive end of the whole lines.
  const uint32_t k1 = clamp_index(position + step, height);
  bool ok = true;
  // Brings line k0 into the window. When the previous target line ended partway through k0,
  // consumed_ is already k0 + 1 and both steps are passed by: the window still holds the line, and
  // its remaining share is used now.
  while (ok && this->consumed_ + 1 <= k0) {
    ok = this->ring_->advance();
    ++this->consumed_;
  }
  if (ok && this->consumed_ <= k0) {
    ok = this->ring_->update();
    ++this->consumed_;
  }
  if (!ok) return false;
  // First, partly covered line.
  const T* s = this->window();
  A total;
  // A start exactly on a line boundary needs its own case, since ceil(position) - position would
  // be 0 where the line counts in full.
  if (position == static_cast<double>(k0)) {
    total = kDouble ? A(1) : A(4096);
    if constexpr (kKernels) {
      kernels_->weigh(acc, s, n, 4096);
    } else {
      for (uint32_t j = 0; j < n; ++j) acc[j] = kDouble ? A(s[j]) : A(s[j]) * 4096;
    }
  } else {
    const A w = static_cast<A>(scale_weight<R>(std::ceil(position) - position));
    total = w;
    if constexpr (kKernels) {
      kernels_->weigh(acc, s, n, w);
    } else {
      for (uint32_t j = 0; j < n; ++j) acc[j] = A(s[j]) * w;
    }
  }
  // Whole lines.
  for (uint32_t line = k0 + 1; line < k1 && this->consumed_ < height; ++line) {
    if (!this->ring_->update()) return false;
    ++this->consumed_;
    s = this->window();
    // total follows the weights actually applied, for the normaliser test at the end.
    total += kDouble ? A(1) : A(4096);
    if constexpr (kDouble) {
      for (uint32_t j = 0; j < n; ++j) acc[j] += s[j];
    } else if constexpr (kKernels) {
      kernels_->add_weighted(acc, s, n, 4096);
    } else {
      for (uint32_t j = 0; j < n; ++j) acc[j] += A(s[j]) << 12;
    }
  }
  // Last, partly covered line, when it exists.
  if (position + step > static_cast<double>(k1) && this->consumed_ < height) {
    if (!this->ring_->update()) return false;
    ++this->consumed_;
    s = this->window();
    const A w = static_cast<A>(scale_weight<R>(position + step - k1));
    total += w;
    if constexpr (kKernels) {
      kernels_->add_weighted(acc, s, n, w);
    } else {
      for (uint32_t j = 0; j < n; ++j) acc[j] += A(s[j]) * w;
    }
  }
  const double inverse_step = 1.0 / step;
  if constexpr (kDouble) {
    for (uint32_t j = 0; j < n; ++j) out[j] = normalise_double<T>(acc[j], inverse_step);
  } else {
    const int64_t normaliser = R::from_double_round(inverse_step).raw();
    // Tested for each line with its own total, where the width pass settles it once in initiate().
    // Lines of one image may therefore be normalised by different routes.
    if (is_fixed_normaliser_exact<T>(total, normaliser)) {
      if constexpr (kKernels) {
        kernels_->normalise(acc, out, n, static_cast<int32_t>(normaliser));
      } else if constexpr (sizeof(A) == 4) {
        const int32_t n32 = static_cast<int32_t>(normaliser);
        for (uint32_t j = 0; j < n; ++j) out[j] = static_cast<T>(normalise_split(acc[j], n32));
      } else {
        for (uint32_t j = 0; j < n; ++j) out[j] = normalise_fixed<T>(acc[j], normaliser);
      }
    } else if constexpr (kKernels) {
      kernels_->normalise_double(acc, out, n, inverse_step);
    } else {
      for (uint32_t j = 0; j < n; ++j) {
        out[j] = normalise_double<T>(static_cast<double>(acc[j]) * (1.0 / 4096.0), inverse_step);
      }
    }
  }
  return true;
}

template <class T, class R>
bool ZOT_ScaleHeightPPREngine<T, R>::execute() {
  if (this->produced_ >= this->dst_height_) return false;
  ++this->produced_;
  uint8_t* out = this->dst_->get();
  if (out == nullptr) return false;
  T* o = reinterpret_cast<T*>(out);
  bool ok;
  if constexpr (std::is_same_v<R, double>) {
    ok = accumulate(static_cast<double*>(accumulator_), o);
  } else {
    // wide_ also fixed the element size of the accumulator, so the cast and the allocation agree.
    ok = wide_ ? accumulate(static_cast<int64_t*>(accumulator_), o)
               : accumulate(static_cast<int32_t*>(accumulator_), o);
  }
  if (!ok) {
    // Gives the output buffer back with no bytes written.
    this->dst_->release(0);
    return false;
  }
  this->position_ += this->step_;
  return this->dst_->release(this->line_bytes_);
}

// Passes over the source lines of one target line without summing them. Line k1 must stay unread,
// because the next target line may begin inside it and needs it in the window.
template <class T, class R>
bool ZOT_ScaleHeightPPREngine<T, R>::skip() {
  if (this->produced_ >= this->dst_height_) return false;
  ++this->produced_;
  const uint32_t k0 = clamp_index(this->position_, this->src_height_ - 1);
  const uint32_t k1 = clamp_index(this->position_ + this->step_, this->src_height_);
  // Does nothing if the previous target line has already taken line k0.
  while (this->consumed_ <= k0) {
    if (!this->ring_->advance()) return false;
    ++this->consumed_;
  }
  // Line k1 - 1 may stay for the next execute, which passes over it before it reads line k1.
  for (uint32_t i = k0 + 2; i < k1; ++i) {
    if (!this->ring_->advance()) return false;
    ++this->consumed_;
  }
  this->position_ += this->step_;
  return true;
}

// The accumulator is freed here, and the ring is left to the base.
template <class T, class R>
bool ZOT_ScaleHeightPPREngine<T, R>::on_end() {
  this->manager()->deallocate(accumulator_);
  accumulator_ = nullptr;
  return ZOT_ScaleHeightPPEngine<T, R>::on_end();
}

ZOT_SCALE_SAMPLE_INSTANCES(ZOT_ScaleWidthPPREngine)
ZOT_SCALE_SAMPLE_INSTANCES(ZOT_ScaleHeightPPREngine)

}  // namespace zot
