// The HSL rules of the point converters.
#include "core/colorspace/pointconverter.h"

namespace zot {

// Converts normalised RGB to HSL and back. One way, the spread between largest and smallest
// channel gives saturation and the largest channel picks the hue sector; the other way, three
// angles 120 degrees apart read one piecewise curve.
void Rgb2hslDEC::apply(const double* in, double* out) const {
  const double r = in[0], g = in[1], b = in[2];
  const double hi = std::max(std::max(r, g), b), lo = std::min(std::min(r, g), b);
  const double l = (hi + lo) * 0.5, d = hi - lo;
  double h = 0.0, s = 0.0;
  if (std::fabs(d) > kColorEpsilon) {
    s = l <= 0.5 ? d * (1.0 / (hi + lo)) : d * (1.0 / (2.0 - hi - lo));
    double sixths;
    if (std::fabs(hi - r) <= kColorEpsilon) {
      sixths = (g - b) / d;
    } else if (std::fabs(hi - g) <= kColorEpsilon) {
      sixths = (b - r) / d + 2.0;
    } else {
      sixths = (r - g) / d + 4.0;
    }
    double degrees = sixths * 60.0;
    // Red largest with blue above green gives a negative angle: (1, 0, 0.5) yields -30, stored as
    // 330/360.
    if (degrees < 0.0) degrees += 360.0;
    h = clamp01(degrees * (1.0 / 360.0));
  }
  out[0] = h;
  out[1] = clamp01(s);
  out[2] = clamp01(l);
}

namespace {

// The value of one RGB channel at hue angle a (whole degrees).
double hue_value(int a, double m1, double m2) {
  // One wrap is enough, since the angles passed run from -120 to 480.
  if (a < 0) a += 360;
  if (a >= 360) a -= 360;
  if (a < 60) return a * (1.0 / 60.0) * (m2 - m1) + m1;
  if (a < 180) return m2;
  if (a < 240) return m1 + (m2 - m1) * (240 - a) / 60.0;
  return m1;
}

}  // namespace

void Hsl2rgbDEC::apply(const double* in, double* out) const {
  const double h = in[0], s = in[1], l = in[2];
  double r = l, g = l, b = l;
  if (s != 0.0) {
    const double m2 = l < 0.5 ? l * (1.0 + s) : s + (1.0 - s) * l;
    const double m1 = 2.0 * l - m2;
    const double hue = h * 360.0;
    // The negated test also sends NaN to 0, keeping the cast defined. With h = 1/3, hd is 120: g
    // gets m2, r and b get m1.
    const int hd = !(hue >= 0.0) ? 0 : hue > 360.0 ? 360 : static_cast<int>(hue + 0.5);
    r = hue_value(hd + 120, m1, m2);
    g = hue_value(hd, m1, m2);
    b = hue_value(hd - 120, m1, m2);
  }
  out[0] = clamp01(r);
  out[1] = clamp01(g);
  out[2] = clamp01(b);
}

}  // namespace zot
