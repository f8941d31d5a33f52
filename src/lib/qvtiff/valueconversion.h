// Conversion of one tag value between the nine C types a caller may ask for and the six types a tag
// stores: integers by their own signedness, doubles truncated toward zero, rationals through their
// quotient, and doubles made rationals by a power-of-two denominator.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "lib/qvtiff/rational.h"

namespace zot {

template <class T>
inline constexpr bool qvtiff_is_rational = false;
template <class T>
inline constexpr bool qvtiff_is_rational<QVTIFF_Rational_T<T>> = true;

// A double truncated toward zero into I; values beyond I's range saturate and NaN gives 0, where a
// plain conversion would be undefined.
template <class I>
I qvtiff_saturate(double x) {
  if (std::isnan(x)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
  if (x <= lo) return std::numeric_limits<I>::min();
  if (x >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(x);
}

// The quotient of a rational; a zero denominator gives the largest finite double.
template <class T>
double qvtiff_quotient(const QVTIFF_Rational_T<T>& r) {
  if (r.denominator == 0) return DBL_MAX;
  return static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
}

// x as a rational of I (int or unsigned int): exact when x is a whole number within range, else
// n / 2^m reduced, with 2^m as large as the integer part of x leaves room for. The signed variant keeps
// its denominator below 2^31, so that it never turns negative.
template <class I>
QVTIFF_Rational_T<I> qvtiff_double_to_rational(double x) {
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
  if (x >= lo && x <= hi && std::trunc(x) == x) return {static_cast<I>(x), 1};
  if (!std::isfinite(x)) return {0, 1};
  double whole = std::fabs(std::trunc(x));
  int bits = whole > 1.0 ? static_cast<int>(std::trunc(std::log(whole) * 1.4426950408889634 + 0.5)) + 1 : 1;
  int shift = (std::is_signed_v<I> ? 31 : 32) - bits;
  if (shift < 0) return {0, 1};
  int64_t d = int64_t{1} << shift;
  I n = qvtiff_saturate<I>(x * static_cast<double>(d));
  if (n == 0) return {0, 1};
  int64_t a = static_cast<int64_t>(n);
  if (a < 0) a = -a;
  int64_t b = d;
  while (b != 0) {
    int64_t r = a % b;
    a = b;
    b = r;
  }
  return {static_cast<I>(static_cast<int64_t>(n) / a), static_cast<I>(d / a)};
}

// One value of type S as type D.
template <class D, class S>
D qvtiff_convert(const S& value) {
  if constexpr (qvtiff_is_rational<S>) {
    if constexpr (qvtiff_is_rational<D>) {
      using T = decltype(D::numerator);
      return D{static_cast<T>(value.numerator), static_cast<T>(value.denominator)};
    } else {
      return qvtiff_convert<D>(qvtiff_quotient(value));
    }
  } else if constexpr (std::is_floating_point_v<S>) {
    if constexpr (qvtiff_is_rational<D>) {
      return qvtiff_double_to_rational<decltype(D::numerator)>(value);
    } else if constexpr (std::is_floating_point_v<D>) {
      return static_cast<D>(value);
    } else if constexpr (sizeof(D) < 4) {
      // Narrow integers take the low bits of the signed 32-bit truncation.
      return static_cast<D>(qvtiff_saturate<int32_t>(value));
    } else {
      return qvtiff_saturate<D>(value);
    }
  } else {
    // Integers: widening extends by the signedness of S, narrowing keeps the low bits.
    if constexpr (qvtiff_is_rational<D>) {
      using T = decltype(D::numerator);
      return D{static_cast<T>(value), 1};
    } else {
      return static_cast<D>(value);
    }
  }
}

}  // namespace zot
