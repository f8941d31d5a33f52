// Fixed-point numbers for integer arithmetic on samples: a signed integer holding the value times
// 2^F (ZOT_FixedRealImpl<int, 12>: 4096 is 1.0). Two conversions from double exist on purpose.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace zot {

template <class I, int F>
class ZOT_FixedRealImpl {
  static_assert(std::is_integral_v<I> && std::is_signed_v<I> && sizeof(I) <= 4 && F > 0 && F < 16);

 public:
  using raw_type = I;
  static constexpr int fraction_bits = F;
  static constexpr I one_raw = I{1} << F;
  static constexpr I half_raw = I{1} << (F - 1);

  constexpr ZOT_FixedRealImpl() = default;

  static constexpr ZOT_FixedRealImpl from_raw(I raw) { return ZOT_FixedRealImpl(raw); }
  static constexpr ZOT_FixedRealImpl from_int(I n) { return ZOT_FixedRealImpl(static_cast<I>(n * one_raw)); }

  // Rounds halves away from zero: the scalers' weights and normalisers, so that a weight of 2/3
  // becomes 2731 and the weights of a pixel keep their sum.
  static ZOT_FixedRealImpl from_double_round(double x) {
    double scaled = x * static_cast<double>(one_raw);
    return ZOT_FixedRealImpl(saturate(x > 0 ? std::trunc(scaled + 0.5) : std::trunc(scaled - 0.5)));
  }
  // Truncates toward zero: the colour matrix coefficients and offsets (0.7 becomes 2867).
  static ZOT_FixedRealImpl from_double_trunc(double x) {
    return ZOT_FixedRealImpl(saturate(std::trunc(x * static_cast<double>(one_raw))));
  }

  constexpr I raw() const { return value_; }
  // Floor of the value (an arithmetic shift).
  constexpr I integer_part() const { return static_cast<I>(value_ >> F); }
  // Nearest integer, halves away from zero.
  constexpr I rounded() const { return round_raw(value_); }
  constexpr double to_double() const { return value_ * (1.0 / static_cast<double>(one_raw)); }

  // Nearest integer of a raw sum, halves away from zero; exact for every 64-bit sum that the
  // shift keeps in range. (v + half - 1 + (v >= 0)) >> F is the same rule without branches.
  static constexpr I round_raw(int64_t v) {
    return static_cast<I>((v + (half_raw - 1) + (v >= 0 ? 1 : 0)) >> F);
  }

  friend constexpr ZOT_FixedRealImpl operator+(ZOT_FixedRealImpl a, ZOT_FixedRealImpl b) {
    return ZOT_FixedRealImpl(
        static_cast<I>(static_cast<uint32_t>(a.value_) + static_cast<uint32_t>(b.value_)));
  }
  friend constexpr ZOT_FixedRealImpl operator-(ZOT_FixedRealImpl a, ZOT_FixedRealImpl b) {
    return ZOT_FixedRealImpl(
        static_cast<I>(static_cast<uint32_t>(a.value_) - static_cast<uint32_t>(b.value_)));
  }
  // Value times an integer sample.
  friend constexpr ZOT_FixedRealImpl operator*(ZOT_FixedRealImpl a, I s) {
    return ZOT_FixedRealImpl(static_cast<I>(static_cast<int64_t>(a.value_) * s));
  }
  // floor(a x b / 2^F), wrapped to the raw width. The 64-bit product gives the same bits as the
  // classic 32-bit evaluation from 16-bit halves, including where that one wraps.
  friend constexpr ZOT_FixedRealImpl operator*(ZOT_FixedRealImpl a, ZOT_FixedRealImpl b) {
    return ZOT_FixedRealImpl(static_cast<I>((static_cast<int64_t>(a.value_) * b.value_) >> F));
  }
  static constexpr int64_t product_raw(int64_t a, int64_t b) { return (a * b) >> F; }

  constexpr bool operator==(const ZOT_FixedRealImpl&) const = default;

 private:
  constexpr explicit ZOT_FixedRealImpl(I raw) : value_(raw) {}

  // Out-of-range and NaN inputs never reach an undefined conversion: they saturate (NaN gives 0).
  static I saturate(double v) {
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
    if (!(v == v)) return 0;
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
  }

  I value_ = 0;
};

// The number of the scaling and colour engines.
using ZOT_FixedReal = ZOT_FixedRealImpl<int, 12>;

}  // namespace zot
