// Converters to and from CIE XYZ (relative to the white of the RGB matrices, Y = 1 for white) and the
// CIE L*a*b* converters they are built from. The colour-space planner chains one of each and samples
// the chain into a table, so none of this runs per pixel.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/colorspace/pointconverter.h"

namespace zot {

// The XYZ white of the sRGB and Adobe RGB matrices below: their row sums.
inline constexpr double kWhiteX = 0.9643, kWhiteZ = 0.8251;

// sRGB-encoded R, G, B to XYZ: the tone curve decoded, the D50 sRGB matrix, clamped to 0..1.
class Srgb2xyz final : public ZOT_CsPointConverterOf<Srgb2xyz, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    double lin[3];
    for (int k = 0; k < 3; ++k) {
      const double v = in[k];
      lin[k] = v <= 0.0392768 ? v * 0.07739938080495357
                              : std::pow(v * 0.9478672985781991 + 0.05213270142180095, 2.4);
      lin[k] = std::min(lin[k], 1.0);
    }
    const double x = 0.4361 * lin[0] + 0.3851 * lin[1] + 0.1431 * lin[2];
    const double y = 0.2225 * lin[0] + 0.7169 * lin[1] + 0.0606 * lin[2];
    const double z = 0.0139 * lin[0] + 0.0971 * lin[1] + 0.7141 * lin[2];
    out[0] = clamp01(x);
    out[1] = clamp01(y);
    out[2] = clamp01(z);
  }
};

// XYZ to sRGB: the inverse matrix, negative and excess light clamped, then the tone curve encoded.
class Xyz2srgb final : public ZOT_CsPointConverterOf<Xyz2srgb, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double x = in[0], y = in[1], z = in[2];
    const double lin[3] = {clamp01(3.133602571 * x - 1.616821401 * y - 0.490742404 * z),
                           clamp01(-0.978650316 * x + 1.916061004 * y + 0.033512902 * z),
                           clamp01(0.072076558 * x - 0.229065545 * y + 1.405359497 * z)};
    for (int k = 0; k < 3; ++k) {
      const double v = lin[k];
      out[k] = std::min(v <= 0.00304 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055, 1.0);
    }
  }
};

// Adobe RGB (1998), exponent 2.2, matrix adapted to D50; not clamped.
class Adobergb2xyz final : public ZOT_CsPointConverterOf<Adobergb2xyz, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    double lin[3];
    for (int k = 0; k < 3; ++k) lin[k] = in[k] > 0.0 ? std::pow(in[k], 2.2) : in[k];
    out[0] = 0.6097 * lin[0] + 0.2053 * lin[1] + 0.1492 * lin[2];
    out[1] = 0.3111 * lin[0] + 0.6257 * lin[1] + 0.0632 * lin[2];
    out[2] = 0.0195 * lin[0] + 0.0609 * lin[1] + 0.7446 * lin[2];
  }
};

class Xyz2adobergb final : public ZOT_CsPointConverterOf<Xyz2adobergb, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double x = in[0], y = in[1], z = in[2];
    const double v[3] = {1.962711 * x - 0.610757 * y - 0.34144 * z,
                         -0.97876 * x + 1.916094 * y + 0.033486 * z,
                         0.028651 * x - 0.14072 * y + 1.349206 * z};
    for (int k = 0; k < 3; ++k) out[k] = v[k] <= 0.0 ? 0.0 : clamp01(std::pow(v[k], 0.45454545454545453));
  }
};

// CIE 1976 L*a*b* with the white above, eps = (6/29)^3 and kappa' just below 841/108.
inline constexpr double kLabEpsilon = 0.008856451679035631, kLabKappa = 7.787037037037036;
inline constexpr double kLab16 = 0.13793103448275862, kLabBreak = 0.20689655172413793;

inline double lab_g(double f) {
  return f > kLabBreak ? f * f * f : (f - kLab16) / kLabKappa;
}
inline double lab_f(double t) {
  return t > kLabEpsilon ? std::pow(t, 1.0 / 3.0) : kLabKappa * t + kLab16;
}

// L* (0..100), a*, b* in CIE units to XYZ; not clamped.
class Cielab2xyz final : public ZOT_CsPointConverterOf<Cielab2xyz, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double fy = in[0] * 0.008620689655172414 + kLab16;
    const double fx = in[1] * 0.002 + fy, fz = fy - in[2] * 0.005;
    out[0] = kWhiteX * lab_g(fx);
    out[1] = lab_g(fy);
    out[2] = kWhiteZ * lab_g(fz);
  }
};

class Xyz2cielab final : public ZOT_CsPointConverterOf<Xyz2cielab, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double fx = lab_f(in[0] * 1.0370216737529814), fy = lab_f(in[1]),
                 fz = lab_f(in[2] * 1.21197430614471);
    out[0] = 116.0 * fy - 16.0;
    out[1] = 500.0 * (fx - fy);
    out[2] = 200.0 * (fy - fz);
  }
};

// L* / 100 to the neutral XYZ of that lightness.
class Lstar2xyz final : public ZOT_CsPointConverterOf<Lstar2xyz, double, 1, 3> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double c = lab_g(in[0] * 0.8620689655172413 + kLab16);
    out[0] = kWhiteX * c;
    out[1] = c;
    out[2] = kWhiteZ * c;
  }
};

class Xyz2lstar final : public ZOT_CsPointConverterOf<Xyz2lstar, double, 3, 1> {
 public:
  using ZOT_CsPointConverterOf::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const { out[0] = (116.0 * lab_f(in[1]) - 16.0) * 0.01; }
};

// The 8-bit CIELAB encoding of ICC profiles: L*/100, (a* + 128)/255, (b* + 128)/255.
class Icclab2xyz final : public ZOT_CsPointConverterOf<Icclab2xyz, double, 3, 3> {
 public:
  explicit Icclab2xyz(ZOT_Manager* manager) : ZOT_CsPointConverterOf(manager), lab_(manager) {}
  void apply(const double* in, double* out) const {
    const double lab[3] = {100.0 * in[0], 255.0 * in[1] - 128.0, 255.0 * in[2] - 128.0};
    lab_.apply(lab, out);
  }

 private:
  Cielab2xyz lab_;
};

class Xyz2icclab final : public ZOT_CsPointConverterOf<Xyz2icclab, double, 3, 3> {
 public:
  explicit Xyz2icclab(ZOT_Manager* manager) : ZOT_CsPointConverterOf(manager), lab_(manager) {}
  void apply(const double* in, double* out) const {
    double lab[3];
    lab_.apply(in, lab);
    out[0] = lab[0] * 0.01;
    out[1] = lab[1] * 0.00392156862745098 + 0.5019607843137255;
    out[2] = lab[2] * 0.00392156862745098 + 0.5019607843137255;
  }

 private:
  Xyz2cielab lab_;
};

// The ITU-T T.42 L*a*b* encoding with its default ranges (100, 170, 200) and offsets (a* = 0 at
// 2^(n-1), b* = 0 at 0.375 x 2^n) for n-bit samples (n from T).
template <class T>
class Itulab2cielabDEC final : public ZOT_CsPointConverterOf<Itulab2cielabDEC<T>, double, 3, 3> {
 public:
  explicit Itulab2cielabDEC(ZOT_Manager* manager)
      : ZOT_CsPointConverterOf<Itulab2cielabDEC<T>, double, 3, 3>(manager) {
    const double c = sizeof(T) == 1 ? -0.00392156862745098 : -1.5259021896696422e-05;
    const double codes = sizeof(T) == 1 ? 256.0 : 65536.0;
    const double range[3] = {100.0, 170.0, 200.0}, fraction[3] = {0.0, 0.5, 0.375};
    for (int k = 0; k < 3; ++k) offset_[k] = range[k] * fraction[k] * codes * c;
  }
  void apply(const double* in, double* out) const {
    const double l = 100.0 * in[0] + offset_[0], a = 170.0 * in[1] + offset_[1],
                 b = 200.0 * in[2] + offset_[2];
    out[0] = l;
    out[1] = a;
    out[2] = b;
  }

 private:
  double offset_[3];
};

template <class T>
class Cielab2itulabDEC final : public ZOT_CsPointConverterOf<Cielab2itulabDEC<T>, double, 3, 3> {
 public:
  using ZOT_CsPointConverterOf<Cielab2itulabDEC<T>, double, 3, 3>::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    const double scale = sizeof(T) == 1 ? 1.003921568627451 : 1.0000152590218967;
    const double l = in[0] * 0.01, a = in[1] / 170.0 + 0.5 * scale, b = in[2] * 0.005 + 0.375 * scale;
    out[0] = l;
    out[1] = a;
    out[2] = b;
  }
};

// First then Second, through a work vector of the converter's own (on the stack).
template <class First, class Second>
class ZOT_CsChain final
    : public ZOT_CsPointConverterOf<ZOT_CsChain<First, Second>, double, First::kIn, Second::kOut> {
 public:
  explicit ZOT_CsChain(ZOT_Manager* manager)
      : ZOT_CsPointConverterOf<ZOT_CsChain<First, Second>, double, First::kIn, Second::kOut>(manager),
        first_(manager),
        second_(manager) {}
  void apply(const double* in, double* out) const {
    double work[4];
    first_.apply(in, work);
    second_.apply(work, out);
  }

 private:
  First first_;
  Second second_;
};

// 1 - x on every channel: gray to inverted gray and back.
template <int N>
class ZOT_CsComplement final : public ZOT_CsPointConverterOf<ZOT_CsComplement<N>, double, N, N> {
 public:
  using ZOT_CsPointConverterOf<ZOT_CsComplement<N>, double, N, N>::ZOT_CsPointConverterOf;
  void apply(const double* in, double* out) const {
    for (int k = 0; k < N; ++k) out[k] = 1.0 - in[k];
  }
};

template <class T>
using Itulab2xyz = ZOT_CsChain<Itulab2cielabDEC<T>, Cielab2xyz>;
template <class T>
using Xyz2itulab = ZOT_CsChain<Xyz2cielab, Cielab2itulabDEC<T>>;
using Gray2xyz = ZOT_CsChain<Gray2rgbDEC, Srgb2xyz>;
using Grayrev2xyz = ZOT_CsChain<ZOT_CsComplement<1>, Gray2xyz>;
using Ycbcr2xyz = ZOT_CsChain<Ycbcr2srgbDEC, Srgb2xyz>;
using Hsl2xyz = ZOT_CsChain<Hsl2rgbDEC, Srgb2xyz>;
using Cmy2xyz = ZOT_CsChain<Rgb2cmyDEC, Srgb2xyz>;
using Cmyk2xyz = ZOT_CsChain<Cmyk2rgbDEC, Srgb2xyz>;
using Xyz2gray = ZOT_CsChain<Xyz2srgb, Rgb2grayDEC>;
using Xyz2grayrev = ZOT_CsChain<Xyz2gray, ZOT_CsComplement<1>>;
using Xyz2ycbcr = ZOT_CsChain<Xyz2srgb, Rgb2ycbcrDEC>;
using Xyz2hsl = ZOT_CsChain<Xyz2srgb, Rgb2hslDEC>;
using Xyz2cmy = ZOT_CsChain<Xyz2srgb, Rgb2cmyDEC>;
using Xyz2cmyk = ZOT_CsChain<Xyz2srgb, Rgb2cmykDEC>;

}  // namespace zot
