// A TIFF rational as it lies in a file: numerator, then denominator (int for SRATIONAL, unsigned int
// for RATIONAL).
#pragma once

namespace zot {

template <class T>
struct QVTIFF_Rational_T {
  T numerator;
  T denominator;
};

}  // namespace zot
