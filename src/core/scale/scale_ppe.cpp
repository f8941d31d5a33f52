// Area enlargement engines and their creators.
#include "core/scale/scale_ppe.h"

#include <cmath>
#include <cstring>

#include "framework/buffer/dstbuffer.h"
#include "framework/buffer/srcbuffer.h"

namespace zot {

namespace {

// w a + (1 - w) b, rounded: (w a + (4096 - w) b + 2048) >> 12 in fixed point (halves away from zero
// for signed data), trunc(x + 0.5) or trunc(x - 0.5) in double.
template <class T>
inline T blend(T a, T b, int32_t w) {
  // With a = 10, b = 20 and w = 1024 the sum is 10240 + 61440 = 71680, which is 17.5 x 4096 and
  // rounds to 18.
  return static_cast<T>(ZOT_FixedReal::round_raw(int64_t{w} * a + int64_t{4096 - w} * b));
}
template <class T>
inline T blend(T a, T b, double w) {
  return static_cast<T>(round_half_away(w * a + (1.0 - w) * b));
}

}  // namespace

ZOT_Engine* ZOT_ScaleWidthPPE::engine(ZOT_Engine* src, uint32_t width, bool use_fixed) {
  return build_axis_engine<ZOT_ScaleWidthPPEEngine>(*this, src, true, width, use_fixed,
                                                    "ZOT_ScaleWidthPPE::engine()");
}

ZOT_Engine* ZOT_ScaleHeightPPE::engine(ZOT_Engine* src, uint32_t height, bool use_fixed) {
  return build_axis_engine<ZOT_ScaleHeightPPEEngine>(*this, src, false, height, use_fixed,
                                                     "ZOT_ScaleHeightPPE::engine()");
}

// ---- width

template <class T, class R>
bool ZOT_ScaleWidthPPEEngine<T, R>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src, ZOT_DstBuffer* dst,
                                             uint32_t width) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(this->manager(), ZOT_StatusCode::error_version, "ZOT_ScaleWidthPPEEngine::initiate()");
    return false;
  }
  if (!ZOT_ScaleWidthPPEngine<T, R>::initiate(header, src, dst, width)) return false;
  const uint32_t d = this->dst_width_, s = this->src_width_, c = this->samples_;
  if (!this->allocate_tables(d, d)) return false;
  const double step = this->step_;
  double p = 0.0;
  // For 3 pixels to 5 the step is 0.6. Pixel 0 covers 0 to 0.6 and copies source 0; pixel 1 covers
  // 0.6 to 1.2 and takes 0.4 / 0.6 of source 0, raw weight 2731, and the rest of source 1; pixel 2
  // copies source 1; pixel 3 takes a third of source 1, raw 1365.
  for (uint32_t i = 0; i + 1 < d; ++i) {
    uint32_t k = clamp_index(p, s - 1);
    // Counted in samples rather than pixels, so that execute() can add it straight to a sample
    // pointer.
    this->index_[i] = k * c;
    // Wholly inside pixel k (or at the last pixel, which has no right neighbour): a copy.
    if (k == s - 1 || clamp_index(p + step, s - 1) == k) {
      this->weight_[i] = scale_weight_one<R>();
    } else {
      // A whole p would give weight 0 here, but with a step below 1 its interval ends inside pixel
      // k and has been made a copy above.
      this->weight_[i] = scale_weight<R>((std::ceil(p) - p) / step);
    }
    p += step;
  }
  // The last target pixel is set apart from the running sum p, whose rounding error has grown by
  // then. Weight one also keeps execute() from reading a right neighbour past the end of the line.
  this->index_[d - 1] = (s - 1) * c;
  this->weight_[d - 1] = scale_weight_one<R>();
  return true;
}

template <class T, class R>
bool ZOT_ScaleWidthPPEEngine<T, R>::execute() {
  const uint8_t* in = this->src_->get();
  if (in == nullptr) return false;
  uint8_t* out = this->dst_->get();
  if (out == nullptr) {
    // The source line is already taken at this point and has to be given back before leaving.
    this->src_->release_unit();
    return false;
  }
  const T* s = reinterpret_cast<const T*>(in);
  T* o = reinterpret_cast<T*>(out);
  const uint32_t c = this->samples_;
  const auto one = scale_weight_one<R>();
  for (uint32_t i = 0; i < this->dst_width_; ++i, o += c) {
    const T* a = s + this->index_[i];
    const auto w = this->weight_[i];
    // An exact comparison works even for doubles, because copies were stored as this same
    // constant. It also guards the read of a[c + j], which for the last source pixel would lie
    // beyond the line.
    if (w == one) {
      for (uint32_t j = 0; j < c; ++j) o[j] = a[j];
    } else {
      for (uint32_t j = 0; j < c; ++j) o[j] = blend<T>(a[j], a[c + j], w);
    }
  }
  // The source is released first and its result kept, so that a failure on one side does not leave
  // the other buffer held.
  bool in_released = this->src_->release_unit();
  return this->dst_->release(this->dst_line_bytes_) && in_released;
}

// ---- height

template <class T, class R>
bool ZOT_ScaleHeightPPEEngine<T, R>::initiate(const ZOT_Header* header, ZOT_SrcBuffer* src,
                                              ZOT_DstBuffer* dst, uint32_t height) {
  if (!is_compatible_version(ZOT_INTERFACE_VERSION)) {
    ZOT_REPORT(this->manager(), ZOT_StatusCode::error_version, "ZOT_ScaleHeightPPEEngine::initiate()");
    return false;
  }
  return ZOT_ScaleHeightPPEngine<T, R>::initiate(header, src, dst, height);
}

template <class T, class R>
bool ZOT_ScaleHeightPPEEngine<T, R>::execute() {
  if (this->produced_ >= this->dst_height_) return false;
  ++this->produced_;
  uint8_t* out = this->dst_->get();
  if (out == nullptr) return false;
  const uint32_t last = this->src_height_ - 1;
  const double position = this->position_, step = this->step_;
  const uint32_t k0 = clamp_index(position, last), k1 = clamp_index(position + step, last);
  bool ok = true;
  while (ok && this->consumed_ + 1 <= k0) {
    ok = this->ring_->advance();
    ++this->consumed_;
  }
  if (ok && this->consumed_ <= k0) {
    ok = this->ring_->update();
    ++this->consumed_;
  }
  if (!ok) {
    this->dst_->release(0);
    return false;
  }
  const uint32_t n = this->samples_per_line_;
  T* o = reinterpret_cast<T*>(out);
  // Line k0 is copied out before anything else is read, because the next update replaces the
  // window's one line. The blend below then takes its first operand from the output.
  std::memcpy(o, this->window(), size_t{n} * sizeof(T));
  // The last line, and a line whose interval ends on a source boundary, stay plain copies.
  if (k0 < k1 && position + step != static_cast<double>(k1) && this->produced_ != this->dst_height_) {
    if (!this->ring_->update()) {
      this->dst_->release(0);
      return false;
    }
    ++this->consumed_;
    const T* next = this->window();
    const auto w = scale_weight<R>((std::ceil(position) - position) / step);
    for (uint32_t j = 0; j < n; ++j) o[j] = blend<T>(o[j], next[j], w);
  }
  // The position moves on by repeated addition, in step with produced_, so execute() and skip()
  // can be mixed freely.
  this->position_ += step;
  return this->dst_->release(this->line_bytes_);
}

// Counts a target line without producing it. It stops short of line k0 and leaves it unread, since
// the following target line may start in the same source line and needs it in the window.
template <class T, class R>
bool ZOT_ScaleHeightPPEEngine<T, R>::skip() {
  if (this->produced_ >= this->dst_height_) return false;
  ++this->produced_;
  const uint32_t k0 = clamp_index(this->position_, this->src_height_ - 1);
  while (this->consumed_ + 1 <= k0) {
    if (!this->ring_->advance()) return false;
    ++this->consumed_;
  }
  this->position_ += this->step_;
  return true;
}

ZOT_SCALE_SAMPLE_INSTANCES(ZOT_ScaleWidthPPEEngine)
ZOT_SCALE_SAMPLE_INSTANCES(ZOT_ScaleHeightPPEEngine)

}  // namespace zot
