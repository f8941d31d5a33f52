// The fixed-point number: both conversions from double, the rounding of sums and the floor product.
#include "core/scale/fixedreal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace zot {
namespace {

using F = ZOT_FixedReal;

TEST(FixedReal, ConvertsFromDoubleByRoundingOrTruncating) {
  struct Case {
    double x;
    int32_t rounded, truncated;
  };
  // One is 4096 raw units. 2/3 is 2730.67, so the two conversions part at 2731 and 2730. 0.000122
  // is 0.4997 units and 0.0001221 is 0.5001, on either side of the rounding threshold.
  const Case cases[] = {
      {0.5, 2048, 2048},       {-0.5, -2048, -2048}, {2.0 / 3.0, 2731, 2730},
      {1.0 / 3.0, 1365, 1365}, {0.7, 2867, 2867},    {-0.7, -2867, -2867},
      {0.299, 1225, 1224},     {0.587, 2404, 2404},  {0.114, 467, 466},
      {1.0, 4096, 4096},       {0.0, 0, 0},          {-0.046875, -192, -192},
      {0.000122, 0, 0},        {0.0001221, 1, 0},    {-0.0001221, -1, 0},
      {1.0 / 21.5, 191, 190},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(F::from_double_round(c.x).raw(), c.rounded) << c.x;
    EXPECT_EQ(F::from_double_trunc(c.x).raw(), c.truncated) << c.x;
  }
}

TEST(FixedReal, SaturatesInsteadOfAnUndefinedConversion) {
  const double bad[] = {1e300, -1e300, std::numeric_limits<double>::infinity(), std::nan("")};
  // Casting a double outside the range of int32_t is undefined in C++, so out-of-range values must
  // stop at the nearest limit and NaN must give 0.
  const int32_t want[] = {INT32_MAX, INT32_MIN, INT32_MAX, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(F::from_double_round(bad[i]).raw(), want[i]);
    EXPECT_EQ(F::from_double_trunc(bad[i]).raw(), want[i]);
  }
}

TEST(FixedReal, RoundsSumsHalfAwayFromZeroAndTakesFloorAsIntegerPart) {
  struct Case {
    int32_t raw, rounded, floor;
  };
  // -6144 is -1.5: rounding gives -2 and so does the floor. At INT32_MAX, adding the half unit of
  // 2048 in 32 bits would overflow, yet the answer must be 524288.
  const Case cases[] = {{6144, 2, 1},
                        {-6144, -2, -2},
                        {2047, 0, 0},
                        {2048, 1, 0},
                        {-2048, -1, -1},
                        {-2047, 0, -1},
                        {0, 0, 0},
                        {4095, 1, 0},
                        {-4096, -1, -1},
                        {-6145, -2, -2},
                        {INT32_MAX, 524288, 524287},
                        {INT32_MIN, -524288, -524288}};
  for (const Case& c : cases) {
    EXPECT_EQ(F::from_raw(c.raw).rounded(), c.rounded) << c.raw;
    EXPECT_EQ(F::from_raw(c.raw).integer_part(), c.floor) << c.raw;
    // The plain rule with branches, in 64 bits.
    int64_t v = c.raw;
    // Negative values are negated before the shift so that halves move away from zero: -2048 gives
    // 4096 >> 12 = 1, hence -1, while -2047 gives 4095 >> 12 = 0.
    int64_t plain = v == 0 ? 0 : v > 0 ? (v + 2048) >> 12 : -((2048 - v) >> 12);
    EXPECT_EQ(F::from_raw(c.raw).rounded(), plain) << c.raw;
  }
  EXPECT_EQ(F::from_int(3).raw(), 12288);
  EXPECT_DOUBLE_EQ(F::from_raw(6144).to_double(), 1.5);
}

// The product as 32-bit arithmetic from 16-bit halves: ((a bh + ah bl) << 4) + ((al bl) >> 12).
int32_t split_product(int32_t a, int32_t b) {
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  // The high halves carry the sign through the arithmetic shift. From here on the arithmetic is
  // unsigned, so it wraps modulo 2^32 where signed overflow would be undefined.
  uint32_t ah = static_cast<uint32_t>(a >> 16), bh = static_cast<uint32_t>(b >> 16);
  uint32_t al = ua & 0xFFFF, bl = ub & 0xFFFF;
  uint32_t high = (ua * bh + ah * bl) << 4;
  // Only al * bl has bits below the 12 that are dropped, so flooring this term alone floors the
  // whole product.
  return static_cast<int32_t>(high + ((al * bl) >> 12));
}

TEST(FixedReal, ProductEqualsTheSplitHalvesFormulaEvenWhereItWraps) {
  // -786432 * 2731 = -2147745792 is just below INT32_MIN, so the full product does not fit 32 bits
  // although the result does.
  EXPECT_EQ((F::from_raw(6144 * -128) * F::from_raw(2731)).raw(), -524352);
  EXPECT_EQ(split_product(6144 * -128, 2731), -524352);
  EXPECT_EQ((F::from_raw(88064 * 255) * F::from_raw(191)).raw(), split_product(88064 * 255, 191));
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    int32_t a = static_cast<int32_t>(rng()), b = static_cast<int32_t>(rng());
    // Every third b is cut to 16 bits, which leaves its high half as pure sign, 0 or -1.
    if (i % 3 == 0) b >>= 16;
    ASSERT_EQ((F::from_raw(a) * F::from_raw(b)).raw(), split_product(a, b)) << a << " " << b;
  }
}

}  // namespace
}  // namespace zot
