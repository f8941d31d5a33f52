// Forward DCT with quantisation: the listed values of both forms, the vector form against a scalar
// model written out from its definition (random, extreme, unaligned blocks, every vector variant), both
// forms within one of an exact double-precision transform, and the quantiser's rounding (ties to even)
// and clamping in every variant against the scalar rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "lib/qvjpeg/kernels/encode/fdctquantize.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "variants.h"

namespace zot {
namespace {

using block = std::array<int16_t, 64>;
using table = std::array<uint16_t, 64>;

#if defined(__x86_64__) && !defined(ZOT_JPEG_GENERIC_ONLY)
// Slot 0 is the generic form in every build; in a generic-only build the other slots are generic
// too, which the second definition reflects.
bool vector_form(int variant) {
  return variant != 0;
}
#else
bool vector_form(int) {
  return false;
}
#endif

// Entries are multipliers over 2^15: 0x8000 is a factor of exactly 1 and 2048 divides by 16.
table flat(uint16_t entry) {
  table t;
  t.fill(entry);
  return t;
}

// The kernel works in place, so the block is taken by value and returned. With the default table
// the result is the transform's own coefficients, unquantised.
block transformed(int variant, block b, const table& t = flat(0x8000)) {
  EXPECT_EQ(fdct_quantize_table[variant](b.data(), t.data()), kernel_ok);
  return b;
}

// ---- the vector form, written out from its definition

int16_t sat(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}
// Keeps the low 16 bits where sat would clamp, like a 16-bit left shift: 8 x 5000 = 40000 becomes
// -25536.
int16_t keep(int64_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v)));
}
int16_t mulhi(int16_t a, int k) {
  return static_cast<int16_t>((int32_t{a} * k) >> 16);
}

// K_r[j][i] for the row multiplier of row r.
struct row_coefficients {
  int k[8][8][4];
  row_coefficients() {
    const double pi = std::acos(-1.0);
    for (int r = 0; r < 8; ++r) {
      // Rows r and 8 - r share a multiplier; row 4 folds to sqrt 2 x cos(pi/4) = 1, the same as
      // row 0. It makes up for a scale the column pass leaves in its rows.
      const int fold = r < 4 ? r : 8 - r;
      const double m = fold == 0 ? 1.0 : std::sqrt(2.0) * std::cos(fold * pi / 16);
      // Scaled by 2^14 and rounded. Row 0 gets 16384 for j = 0, and 16384 x 1.38704 = 22725 for j
      // = 1, i = 0. Only i = 0 to 3 is needed, as the row pass folds the eight values into four.
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 4; ++i)
          k[r][j][i] = static_cast<int>(std::floor(
              (j == 0 ? m * 16384 : m * 16384 * std::sqrt(2.0) * std::cos((2 * i + 1) * j * pi / 16)) + 0.5));
    }
  }
};

int row_coefficient(int r, int j, int i) {
  static const row_coefficients table;
  return table.k[r][j][i];
}

// Variant 1 forms e10 and e13 from 8 a0 and 8 a3 kept to 16 bits each.
block vector_model(const block& in, bool split_products) {
  block b = in;
  // Columns first, at eight times the scale. A constant block c gives a0 = 2c and w[0] = 64c; the
  // row pass sums s = 128c four times 16384, which is c x 2^23, and the shift by 20 leaves 8c.
  for (int c = 0; c < 8; ++c) {
    int16_t x[8];
    for (int k = 0; k < 8; ++k) x[k] = b[8 * k + c];
    const int16_t a0 = sat(x[0] + x[7]), a7 = sat(x[0] - x[7]), a1 = sat(x[1] + x[6]), a6 = sat(x[1] - x[6]);
    const int16_t a2 = sat(x[2] + x[5]), a5 = sat(x[2] - x[5]), a3 = sat(x[3] + x[4]), a4 = sat(x[3] - x[4]);
    const int16_t e1 = keep(8 * a1), e2 = keep(8 * a2), e11 = sat(e1 + e2), e12 = sat(e1 - e2);
    // The two ways agree while the values are small. With a0 = a3 = 2100 the split one saturates
    // 16800 + 16800 to 32767, while the other keeps the low bits of 33600, which is -31936.
    const int16_t e10 = split_products ? sat(keep(8 * a0) + keep(8 * a3)) : keep(8 * sat(a0 + a3));
    const int16_t e13 = split_products ? sat(keep(8 * a0) - keep(8 * a3)) : keep(8 * sat(a0 - a3));
    int16_t w[8];
    w[0] = sat(e10 + e11);
    w[4] = sat(e10 - e11);
    // mulhi rounds down, so its results lean low; setting the last bit raises even ones by one and
    // leaves odd ones alone. A zero block therefore leaves ones in this pass, small enough for the
    // row pass to round away.
    w[2] = static_cast<int16_t>(sat(mulhi(e12, 27146) + e13) | 1);
    w[6] = static_cast<int16_t>(sat(mulhi(e13, 27146) - e12) | 1);
    // Doubling the input to 16 a lets the factor be 23170, half of cos(pi/4) x 65536 = 46341,
    // which would not fit a signed 16-bit number. The products end at the same scale as 8 a4 and 8
    // a7.
    const int16_t f = static_cast<int16_t>(mulhi(sat(keep(16 * a6) + keep(16 * a5)), 23170) | 1);
    const int16_t g = mulhi(sat(keep(16 * a6) - keep(16 * a5)), 23170);
    const int16_t p = sat(keep(8 * a4) + g), q = sat(keep(8 * a4) - g);
    const int16_t s = sat(keep(8 * a7) - f), t = sat(keep(8 * a7) + f);
    w[1] = static_cast<int16_t>(sat(mulhi(p, 13036) + t) | 1);
    w[7] = sat(mulhi(t, 13036) - p);
    w[3] = sat(s - sat(mulhi(q, -21746) + q));
    w[5] = sat(sat(mulhi(s, -21746) + s) + q);
    for (int k = 0; k < 8; ++k) b[8 * k + c] = w[k];
  }
  for (int r = 0; r < 8; ++r) {
    int16_t s[4], d[4];
    for (int i = 0; i < 4; ++i) {
      s[i] = sat(b[8 * r + i] + b[8 * r + 7 - i]);
      d[i] = sat(b[8 * r + i] - b[8 * r + 7 - i]);
    }
    for (int j = 0; j < 8; ++j) {
      int32_t acc = 0;  // the multiply-add sums wrap in 32 bits
      for (int i = 0; i < 4; ++i)
        acc = static_cast<int32_t>(
            static_cast<uint32_t>(acc) +
            static_cast<uint32_t>(row_coefficient(r, j, i) * (j % 2 == 0 ? s[i] : d[i])));
      // Adds half of 2^20 and shifts, so a tie goes up; sat comes last, after the 32-bit wrap.
      b[8 * r + j] = sat(static_cast<int32_t>(static_cast<uint32_t>(acc) + (1u << 19)) >> 20);
    }
  }
  return b;
}

// Applies the scalar rule on its own, coefficient x entry / 2^15, so the transform and the
// rounding can be modelled separately.
block quantized(const block& coefficients, const table& t) {
  block out;
  EXPECT_EQ(quantize_mul_shift_16s(t.data(), coefficients.data(), out.data(), 64, 15), kernel_ok);
  return out;
}

// The exact transform of T.81 A.3.3.
std::array<double, 64> exact_fdct(const block& b) {
  const double pi = std::acos(-1.0);
  std::array<double, 64> out;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          sum += b[8 * y + x] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
      out[8 * v + u] = 0.25 * (u == 0 ? std::sqrt(0.5) : 1) * (v == 0 ? std::sqrt(0.5) : 1) * sum;
    }
  return out;
}

TEST(FdctQuantize, ListedValuesOfBothForms) {
  block ramp, single{}, zero{};
  for (int i = 0; i < 64; ++i) ramp[i] = static_cast<int16_t>(16 * (i % 8) - 64);
  single[0] = 100;
  for (int v : test::runnable_variants()) {
    const bool vec = vector_form(v);
    EXPECT_EQ(transformed(v, zero), zero);
    for (int c = -128; c <= (vec ? 128 : 127); ++c) {
      block constant;
      constant.fill(static_cast<int16_t>(c));
      block expected{};
      expected[0] = static_cast<int16_t>(8 * c);
      ASSERT_EQ(transformed(v, constant), expected) << "constant " << c << ", variant " << v;
    }
    block dark;
    dark.fill(-128);
    table step16 = flat(0x8000);
    step16[0] = 2048;
    // The DC is 8 x -128 = -1024, and -1024 x 2048 / 32768 = -64.
    EXPECT_EQ(transformed(v, dark, step16)[0], -64);
    EXPECT_EQ(transformed(v, ramp)[1], vec ? -292 : -291) << "variant " << v;  // exactly -291.55
    EXPECT_EQ(transformed(v, single)[8], vec ? 18 : 17) << "variant " << v;    // exactly 17.34

    block b = ramp;
    const table t = flat(0x8000);
    EXPECT_EQ(fdct_quantize_table[v](nullptr, t.data()), kernel_null_pointer);
    EXPECT_EQ(fdct_quantize_table[v](b.data(), nullptr), kernel_null_pointer);
    EXPECT_EQ(b, ramp) << "unchanged";
  }
  EXPECT_EQ(fdct_8x8_16s(nullptr), kernel_null_pointer);
}

TEST(FdctQuantize, QuantiserRoundsTiesToEvenAndClamps) {
  struct tie_case {
    int16_t coefficient;
    uint16_t reciprocal;
    int16_t expected;
  };
  // The value is coefficient x reciprocal / 2^15. 48 x 1024 gives 1.5 and 80 x 1024 gives 2.5,
  // both rounded to the even 2, while 49 and 47 lie off the tie and go to the nearest. The
  // reciprocal is unsigned: 0xFFFF is almost 2, so 32767 is clamped and -1 becomes -2.
  const std::vector<tie_case> cases = {
      {48, 1024, 2},
      {80, 1024, 2},
      {-48, 1024, -2},
      {16, 1024, 0},
      {-16, 1024, 0},
      {-80, 1024, -2},
      {49, 1024, 2},
      {47, 1024, 1},
      {32767, 0xFFFF, 32767},
      {-32768, 0xFFFF, -32768},
      {-32768, 0x8000, -32768},
      {1234, 0x8000, 1234},
      {-1, 0xFFFF, -2},
      {1, 0x4000, 0},
      {3, 0x4000, 2},
  };
  for (const tie_case& c : cases) {
    int16_t out;
    EXPECT_EQ(quantize_mul_shift_16s(&c.reciprocal, &c.coefficient, &out, 1, 15), kernel_ok);
    EXPECT_EQ(out, c.expected) << c.coefficient << " x " << c.reciprocal;
  }
  // The same through the whole kernel: a constant block of c gives 8c at index 0 before quantisation.
  for (int v : test::runnable_variants())
    for (const auto& [c, expected] : {std::pair{6, 2}, {10, 2}, {-6, -2}, {2, 0}, {-2, 0}, {-10, -2}}) {
      block constant;
      constant.fill(static_cast<int16_t>(c));
      EXPECT_EQ(transformed(v, constant, flat(1024))[0], expected) << "constant " << c << ", variant " << v;
    }
  int16_t x = 5, y;
  const uint16_t t = 3;
  // A count of 0 and a shift of 32 are refused, each with its own status; a shift of 0 is allowed
  // and leaves the bare product, 5 x 3 = 15.
  EXPECT_EQ(quantize_mul_shift_16s(&t, &x, &y, 0, 15), kernel_bad_count);
  EXPECT_EQ(quantize_mul_shift_16s(&t, &x, &y, 1, 32), kernel_bad_value);
  EXPECT_EQ(quantize_mul_shift_16s(nullptr, &x, &y, 1, 15), kernel_null_pointer);
  EXPECT_EQ(quantize_mul_shift_16s(&t, &x, &y, 1, 0), kernel_ok);
  EXPECT_EQ(y, 15);
}

// Random blocks (uniform, extreme, smooth) in the designed range [-128, 128] with random tables: each
// vector variant equals the model followed by the scalar quantiser, unaligned blocks included.
TEST(FdctQuantize, VectorVariantsComputeTheirForm) {
  std::mt19937 rng(77);
  std::vector<int16_t> arena(64 + 8);
  for (int round = 0; round < 4000; ++round) {
    block b;
    for (int i = 0; i < 64; ++i) {
      switch (round % 4) {
        case 0:
          b[i] = static_cast<int16_t>(static_cast<int>(rng() % 257) - 128);
          break;
        case 1:
          b[i] = rng() % 2 == 0 ? int16_t{-128} : int16_t{128};
          break;
        case 2:
          b[i] = static_cast<int16_t>(std::clamp(
              static_cast<int>(40 * std::sin(0.3 * i + round)) + static_cast<int>(rng() % 9) - 4, -128, 128));
          break;
        default:
          b[i] = static_cast<int16_t>(static_cast<int>(rng() % 3) - 1);
          break;
      }
    }
    // Every third round takes arbitrary entries, the others 32768 divided by a step of 1 to 255.
    // Three and the four kinds of block have no common factor, so in twelve rounds each kind meets
    // both sorts of table.
    table t;
    for (uint16_t& e : t)
      e = round % 3 == 0 ? static_cast<uint16_t>(rng()) : static_cast<uint16_t>(32768 / (1 + rng() % 255));
    // One model serves variant 1 as well: with samples of at most 128 in size, a0 + a3 stays
    // within 512 and eight times that within 4096, so the split products change nothing.
    const block expected = quantized(vector_model(b, false), t);
    for (int v : test::runnable_variants()) {
      if (!vector_form(v)) continue;
      const size_t offset = round % 5;  // 2-byte steps: aligned and not
      std::copy(b.begin(), b.end(), arena.begin() + static_cast<long>(offset));
      ASSERT_EQ(fdct_quantize_table[v](arena.data() + offset, t.data()), kernel_ok);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), arena.begin() + static_cast<long>(offset)))
          << "variant " << v << ", round " << round;
    }
  }
}

// Outside the designed range the vector variants still agree: 2 to 5 on any block, 1 on [-1024, 1023].
TEST(FdctQuantize, VectorVariantsAgreeOutsideTheDesignedRange) {
  std::mt19937 rng(78);
  const table t = flat(0x8000);
  for (int round = 0; round < 3000; ++round) {
    block b;
    const bool moderate = round % 2 == 0;
    for (int16_t& s : b)
      s = moderate ? static_cast<int16_t>(static_cast<int>(rng() % 2048) - 1024)
                   : static_cast<int16_t>(rng());
    for (int v : test::runnable_variants()) {
      if (!vector_form(v) || (v == 1 && !moderate)) continue;
      ASSERT_EQ(transformed(v, b, t), quantized(vector_model(b, v == 1), t))
          << "variant " << v << ", round " << round;
    }
    // The generic form is defined for such blocks too (no overflow to trip over).
    transformed(0, b, t);
  }
}

// Both forms against the exact transform on blocks in the designed range: every coefficient within
// one, few off by one, no bias.
TEST(FdctQuantize, BothFormsStayWithinOneOfTheExactTransform) {
  std::mt19937 rng(79);
  std::vector<block> blocks(3000);
  for (size_t n = 0; n < blocks.size(); ++n) {
    // Every third block is plain noise over the full sample range; the rest are waves of random
    // slope and amplitude with noise on top, clamped back to the sample range.
    const double fx = 0.1 + (rng() % 100) / 60.0, fy = (rng() % 100) / 60.0, phase = rng() % 100;
    const int amplitude = static_cast<int>(rng() % 129), noise = static_cast<int>(rng() % 40);
    for (int i = 0; i < 64; ++i) {
      const int smooth = static_cast<int>(amplitude * std::sin(fx * (i % 8) + fy * (i / 8) + phase));
      blocks[n][i] = static_cast<int16_t>(
          std::clamp(n % 3 == 0 ? static_cast<int>(rng() % 256) - 128
                                : smooth + static_cast<int>(rng() % (2 * noise + 1)) - noise,
                     -128, 127));
    }
  }
  for (int v : test::runnable_variants()) {
    if (v > 1) continue;  // the vector variants are equal to variant 1 here
    int64_t samples = 0, off_by_one = 0;
    double signed_sum = 0, worst = 0;
    for (const block& b : blocks) {
      const block got = transformed(v, b);
      const std::array<double, 64> exact = exact_fdct(b);
      for (int i = 0; i < 64; ++i) {
        // Measured against the unrounded value, where perfect rounding would still be off by up to
        // 0.5; the count below compares with the rounded value instead.
        const double d = got[i] - exact[i];
        worst = std::max(worst, std::abs(d));
        signed_sum += d;
        off_by_one += got[i] != std::lround(exact[i]);
        ++samples;
      }
    }
    EXPECT_LT(worst, 1.0) << "variant " << v;
    EXPECT_LT(static_cast<double>(off_by_one) / samples, 0.04) << "variant " << v;
    EXPECT_LT(std::abs(signed_sum / samples), 0.01) << "variant " << v;
    std::printf(
        "variant %d: %lld coefficients, %.3f %% not the rounded exact value, worst %.3f, mean signed %.4f\n",
        v, static_cast<long long>(samples), 100.0 * off_by_one / samples, worst, signed_sum / samples);
  }
}

}  // namespace
}  // namespace zot
