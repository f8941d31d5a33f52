// Point converters: the channel values of one pixel from one colour representation to another. INT
// converters work on integer samples with rules exact in their width; DEC converters on doubles, each
// channel normalised to 0..1. This file holds the base and the RGB family (gray, inverted gray, CMY,
// CMYK, YCbCr, HSL).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "framework/base/root.h"

namespace zot {

template <class T>
class ZOT_CsPointConverter : public ZOT_Utility {
 public:
  explicit ZOT_CsPointConverter(ZOT_Manager* manager)
      : ZOT_Utility(manager), max_value(std::is_integral_v<T> ? std::numeric_limits<T>::max() : T(1)) {}

  // One pixel: in and out may be the same array.
  virtual void convert(const T* in, T* out) const = 0;
  // `pixels` pixels, in_channels() and out_channels() samples apart: one call per line, the per-pixel
  // rule inlined.
  virtual void convert_line(const T* in, T* out, uint32_t pixels) const = 0;
  virtual uint16_t in_channels() const = 0;
  virtual uint16_t out_channels() const = 0;

  // The largest sample: 255 or 65535 for the integer types, 1 for double.
  const T max_value;
};

// The virtual operations of a converter whose rule is Derived::apply(in, out), In inputs, Out outputs.
// Composed converters call their parts' apply directly.
template <class Derived, class T, int In, int Out>
class ZOT_CsPointConverterOf : public ZOT_CsPointConverter<T> {
 public:
  using ZOT_CsPointConverter<T>::ZOT_CsPointConverter;
  static constexpr int kIn = In, kOut = Out;

  void convert(const T* in, T* out) const final { static_cast<const Derived*>(this)->apply(in, out); }
  void convert_line(const T* in, T* out, uint32_t pixels) const final {
    const Derived* d = static_cast<const Derived*>(this);
    for (uint32_t p = 0; p < pixels; ++p, in += In, out += Out) d->apply(in, out);
  }
  uint16_t in_channels() const final { return In; }
  uint16_t out_channels() const final { return Out; }
};

// Helpers on normalised values.
inline constexpr double kColorEpsilon = 2.220446049250313e-16;  // 2^-52
inline double clamp01(double v) {
  return v < 0.0 ? 0.0 : std::min(v, 1.0);
}

// A normalised value v as a sample of largest value m: 0 below 0, m above m, else v x m + 0.5 truncated.
template <class T>
T round_sample(double v, double m) {
  if (!(v >= 0.0)) return 0;
  if (v > m) return static_cast<T>(m);
  return static_cast<T>(v + 0.5);
}

// ---- INT converters

template <class T>
class Gray2grayrevINT final : public ZOT_CsPointConverterOf<Gray2grayrevINT<T>, T, 1, 1> {
 public:
  using ZOT_CsPointConverterOf<Gray2grayrevINT<T>, T, 1, 1>::ZOT_CsPointConverterOf;
  void apply(const T* in, T* out) const { out[0] = static_cast<T>(this->max_value - in[0]); }
};

// Also CMY to RGB.
template <class T>
class Rgb2cmyINT final : public ZOT_CsPointConverterOf<Rgb2cmyINT<T>, T, 3, 3> {
 public:
  using ZOT_CsPointConverterOf<Rgb2cmyINT<T>, T, 3, 3>::ZOT_CsPointConverterOf;
  void apply(const T* in, T* out) const {
    for (int k = 0; k < 3; ++k) out[k] = static_cast<T>(this->max_value - in[k]);
  }
};

// Complement with black extracted: K = min(C', M', Y'), the rest what is left over, nothing rescaled.
template <class T>
class Rgb2cmykINT final : public ZOT_CsPointConverterOf<Rgb2cmykINT<T>, T, 3, 4> {
 public:
  using ZOT_CsPointConverterOf<Rgb2cmykINT<T>, T, 3, 4>::ZOT_CsPointConverterOf;
  void apply(const T* in, T* out) const {
    const int32_t m = this->max_value;
    const int32_t c = m - in[0], mg = m - in[1], y = m - in[2];
    const int32_t k = std::min(std::min(c, mg), y);
    out[3] = static_cast<T>(k);
    if (k == m) {
      out[0] = out[1] = out[2] = 0;
    } else {
      out[0] = static_cast<T>(c - k);
      out[1] = static_cast<T>(mg - k);
      out[2] = static_cast<T>(y - k);
    }
  }
};

template <class T>
class Cmyk2rgbINT final : public ZOT_CsPointConverterOf<Cmyk2rgbINT<T>, T, 4, 3> {
 public:
  using ZOT_CsPointConverterOf<Cmyk2rgbINT<T>, T, 4, 3>::ZOT_CsPointConverterOf;
  void apply(const T* in, T* out) const {
    const int32_t m = this->max_value, k = in[3];
    const int32_t r = m - std::min(m, in[0] + k), g = m - std::min(m, in[1] + k),
                  b = m - std::min(m, in[2] + k);
    out[0] = static_cast<T>(r);
    out[1] = static_cast<T>(g);
    out[2] = static_cast<T>(b);
  }
};

// ---- DEC converters

class Gray2rgbDEC final : public ZOT_CsPointConverterOf<Gray2rgbDEC, double, 1, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const { out[0] = out[1] = out[2] = in[0]; }
};

class Rgb2grayDEC final : public ZOT_CsPointConverterOf<Rgb2grayDEC, double, 3, 1> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    out[0] = clamp01(0.298992944 * in[0] + 0.587015974 * in[1] + 0.113991082 * in[2]);
  }
};

// 1 - x per channel, not clamped; also CMY to RGB.
class Rgb2cmyDEC final : public ZOT_CsPointConverterOf<Rgb2cmyDEC, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double c = 1.0 - in[0], m = 1.0 - in[1], y = 1.0 - in[2];
    out[0] = c;
    out[1] = m;
    out[2] = y;
  }
};

class Rgb2cmykDEC final : public ZOT_CsPointConverterOf<Rgb2cmykDEC, double, 3, 4> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double c = 1.0 - in[0], m = 1.0 - in[1], y = 1.0 - in[2];
    const double k = std::min(std::min(m, c), y);
    out[3] = k;
    if (std::fabs(1.0 - k) <= kColorEpsilon) {
      out[0] = out[1] = out[2] = 0.0;
    } else {
      out[0] = c - k;
      out[1] = m - k;
      out[2] = y - k;
    }
  }
};

class Cmyk2rgbDEC final : public ZOT_CsPointConverterOf<Cmyk2rgbDEC, double, 4, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double k = in[3];
    const double r = 1.0 - std::min(in[0] + k, 1.0), g = 1.0 - std::min(in[1] + k, 1.0),
                 b = 1.0 - std::min(in[2] + k, 1.0);
    out[0] = r;
    out[1] = g;
    out[2] = b;
  }
};

// Full-range YCbCr with chroma centred on 0.5, with the coefficients of the RGB-to-YCbCr matrix.
class Rgb2ycbcrDEC final : public ZOT_CsPointConverterOf<Rgb2ycbcrDEC, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double r = in[0], g = in[1], b = in[2];
    const double y = 0.298992944 * r + 0.587015974 * g + 0.113991082 * b;
    const double cb = 0.500005033 * b - (0.331273123 * g + 0.16873191 * r);
    const double cr = 0.500005033 * r - 0.418698983 * g - 0.08130605 * b;
    out[0] = clamp01(y);
    out[1] = clamp01(cb + 0.5);
    out[2] = clamp01(cr + 0.5);
  }
};

class Ycbcr2srgbDEC final : public ZOT_CsPointConverterOf<Ycbcr2srgbDEC, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double y = in[0], b = in[1] - 0.5, r = in[2] - 0.5;
    const double red = y + 0.0 * b + 1.402 * r;
    const double green = y - 0.3441 * b - 0.7141 * r;
    const double blue = y + 1.772 * b + 0.0 * r;
    out[0] = clamp01(red);
    out[1] = clamp01(green);
    out[2] = clamp01(blue);
  }
};

// The double-hexcone model; hue as a fraction of a turn.
class Rgb2hslDEC final : public ZOT_CsPointConverterOf<Rgb2hslDEC, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const;
};

// Back to RGB, with the hue rounded to whole degrees.
class Hsl2rgbDEC final : public ZOT_CsPointConverterOf<Hsl2rgbDEC, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const;
};

// Integer samples through a DEC rule: scaled to 0..1, converted, rounded back.
template <class T, class Dec>
class ZOT_CsDecToIntConverter : public ZOT_CsPointConverterOf<ZOT_CsDecToIntConverter<T, Dec>, T, 3, 3> {
 public:
  explicit ZOT_CsDecToIntConverter(ZOT_Manager* manager)
      : ZOT_CsPointConverterOf<ZOT_CsDecToIntConverter<T, Dec>, T, 3, 3>(manager), dec_(manager) {}
  void apply(const T* in, T* out) const {
    const double m = this->max_value, s = 1.0 / m;
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) x[k] = in[k] * s;
    dec_.apply(x, y);
    for (int k = 0; k < 3; ++k) out[k] = round_sample<T>(m * y[k], m);
  }

 private:
  Dec dec_;
};

template <class T>
using Rgb2hslINT = ZOT_CsDecToIntConverter<T, Rgb2hslDEC>;
template <class T>
using Hsl2rgbINT = ZOT_CsDecToIntConverter<T, Hsl2rgbDEC>;

}  // namespace zot
