// A TIFF rational field value with a flag telling a value read or given from the absent one (0/1).
#pragma once

#include <cfloat>
#include <cstdint>

namespace zot {

template <class T>
class ZOT_TIFFRational {
 public:
  // The absent value: 0/1, not set.
  ZOT_TIFFRational() = default;
  ZOT_TIFFRational(T n, T d = 1) : numerator(n), denominator(d), is_set(1) {}
  virtual ~ZOT_TIFFRational() = default;
  ZOT_TIFFRational(const ZOT_TIFFRational&) = default;
  ZOT_TIFFRational& operator=(const ZOT_TIFFRational&) = default;

  bool operator!=(const ZOT_TIFFRational& other) const {
    if (&other == this) return false;
    return numerator != other.numerator || denominator != other.denominator || is_set != other.is_set;
  }
  bool operator==(const ZOT_TIFFRational& other) const { return !(*this != other); }

  // The quotient; a zero denominator gives the largest finite double.
  double to_double() const {
    if (denominator == 0) return DBL_MAX;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  }

  T numerator = 0;
  T denominator = 1;
  uint8_t is_set = 0;
};

}  // namespace zot
