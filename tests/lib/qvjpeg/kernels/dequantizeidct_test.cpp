// Dequantisation with inverse DCT: both fixed-point forms (slot 0 the generic one, slots 1 to 5 the
// SSE2 vector one, compiled for each level into the same machine code) against scalar models written
// out from their definitions (random, extreme, in-place and unaligned blocks, every runnable slot),
// their listed edge values, and both forms against an exact inverse DCT on the coefficients of
// cjpeg-made streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "lib/qvjpeg/kernels/kernels.h"
#include "support/cjpeg_fixture.h"
#include "support/libjpeg_oracle.h"
#include "support/temp_dir.h"
#include "support/tool.h"
#include "variants.h"

namespace zot {
namespace {

using block = std::array<int16_t, 64>;

// Goes through unsigned types so that the value is reduced modulo 2^32 rather than clamped: 2^31
// becomes -2^31, as a 32-bit register would hold it.
int32_t wrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
int16_t wrap16(int64_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v)));
}
int16_t saturate16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// ---- the generic form, written with the multiplications spelled out (modulo 2^32)

void generic_1d(const int32_t x[8], int32_t y[8]) {
  // The odd half. Some constants come in pairs that are close but not equal, 32139 beside 32138
  // here and 42814 beside 42813 below; the differences belong to the form, and evening them out
  // would change results.
  const int64_t a = wrap32(27246LL * x[3] + 18205LL * x[5]);
  const int64_t b = wrap32(27246LL * x[5] - 18205LL * x[3]);
  const int64_t c = wrap32(32139LL * x[1] + 6393LL * x[7]);
  const int64_t d = wrap32(6393LL * x[1] - 32138LL * x[7]);
  const int64_t f = wrap32(42814LL * x[2] + 17734LL * x[6]);
  const int64_t g = wrap32(17734LL * x[2] - 42813LL * x[6]);
  // The sum loses twelve bits, with 2048 for rounding, before it is multiplied by 5793, about the
  // square root of two times 2^12. Multiplying first would keep low bits that this form drops, and
  // the results would differ.
  const int64_t o0 = wrap32(static_cast<int64_t>(wrap32(a + c + 2048) >> 12) * 5793);
  const int64_t o1 = wrap32(c + d - a - b);
  const int64_t o2 = wrap32(c + b - a - d);
  const int64_t o3 = wrap32(static_cast<int64_t>(wrap32(b + d + 2048) >> 12) * 5793);
  const int64_t s = wrap32(32768LL * x[0] + 32768LL * x[4]);
  const int64_t e = wrap32(32768LL * x[0] - 32768LL * x[4]);
  // These sums may stay in 64 bits: the wrap at each output gives the same value modulo 2^32 as
  // wrapping every step.
  const int64_t e0 = s + f, e3 = s - f, e1 = e + g, e2 = e - g;
  y[0] = wrap32(e0 + o0);
  y[7] = wrap32(e0 - o0);
  y[1] = wrap32(e1 + o1);
  y[6] = wrap32(e1 - o1);
  y[2] = wrap32(e2 + o2);
  y[5] = wrap32(e2 - o2);
  y[3] = wrap32(e3 + o3);
  y[4] = wrap32(e3 - o3);
}

block generic_dequantise(const block& coefficients, const block& q) {
  block out;
  // Saturates where the vector form wraps: 300 x 200 = 60000 becomes 32767 here and -5536 there.
  for (int k = 0; k < 64; ++k) out[k] = saturate16(int64_t{coefficients[k]} * q[k]);
  return out;
}

block generic_model(const block& coefficients, const block& q) {
  const block d = generic_dequantise(coefficients, q);
  int32_t work[64];
  for (int k = 0; k < 64; ++k) work[k] = d[k];
  // Columns first, then rows. Each pass multiplies by 2^15, and the shifts by 12 and 21 take out
  // those 30 bits and the transform's factor of 8. DC 4 becomes 4 x 32768 >> 12 = 32, then (32 x
  // 32768 + 1048576) >> 21 = 1, so an exact half is rounded up.
  for (int c = 0; c < 8; ++c) {
    int32_t x[8], y[8];
    for (int r = 0; r < 8; ++r) x[r] = work[c + 8 * r];
    generic_1d(x, y);
    // The column result is cut to 16 bits without saturation. DC 4096 gives 32768 here, which
    // wraps to -32768 and ends as -512, while DC 4095 gives 32760 and ends as 512.
    for (int r = 0; r < 8; ++r) work[c + 8 * r] = wrap16(int64_t{wrap32(int64_t{y[r]} + 2048)} >> 12);
  }
  block out;
  for (int r = 0; r < 8; ++r) {
    int32_t y[8];
    generic_1d(work + 8 * r, y);
    for (int k = 0; k < 8; ++k) out[8 * r + k] = static_cast<int16_t>(wrap32(int64_t{y[k]} + 1048576) >> 21);
  }
  return out;
}

// ---- the vector form

block vector_dequantise(const block& coefficients, const block& q) {
  block out;
  for (int k = 0; k < 64; ++k) out[k] = wrap16(int64_t{coefficients[k]} * q[k]);
  return out;
}

// The upper 16 bits of a 16-bit product, rounded down. C++ division rounds toward zero, hence the
// separate branch: a product of -1 must give -1, not 0.
int64_t hi(int64_t p, int64_t q) {
  const int64_t product = p * q;
  return product >= 0 ? product / 65536 : -((-product + 65535) / 65536);
}

block vector_model(const block& coefficients, const block& q) {
  // Rows first here, the reverse of the generic form. Each row has its own coefficient group,
  // since a factor that depends on the row is already worked into it: row 1 has 22725 where row 0
  // has 16384. Rows r and 8 - r share a group.
  static const int64_t groups[4][7] = {{16384, 21407, 8867, 22725, 19266, 12873, 4520},
                                       {22725, 29692, 12299, 31521, 26722, 17855, 6270},
                                       {21407, 27969, 11585, 29692, 25172, 16819, 5906},
                                       {19266, 25172, 10426, 26722, 22654, 15137, 5315}};
  static const int group_of_row[8] = {0, 1, 2, 3, 0, 3, 2, 1};
  // Added before the shift by 11. Row 0's 65536 leaves 32 after it, half of the final shift by 6,
  // so the column pass needs no rounding of its own. DC 4 gives (4 x 16384 + 65536) >> 11 = 64,
  // and the constants of rows 1 and 2 leave 1 each; the column pass then yields 66, 64, 64, 63,
  // 63, 64, 64, 64, which the shift by 6 turns into 1 except for 0 in rows 3 and 4.
  static const int64_t rounding[8] = {65536, 2901, 2260, 1704, 1024, 455, 512, 373};
  block w = vector_dequantise(coefficients, q);
  for (int r = 0; r < 8; ++r) {
    const int64_t* k = groups[group_of_row[r]];
    const int64_t c4 = k[0], c2 = k[1], c6 = k[2], c1 = k[3], c3 = k[4], c5 = k[5], c7 = k[6];
    int64_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = w[8 * r + i];
    const int64_t a0 = c4 * x[0] + c2 * x[2] + c4 * x[4] + c6 * x[6];
    const int64_t a1 = c4 * x[0] + c6 * x[2] - c4 * x[4] - c2 * x[6];
    const int64_t a2 = c4 * x[0] - c6 * x[2] - c4 * x[4] + c2 * x[6];
    const int64_t a3 = c4 * x[0] - c2 * x[2] + c4 * x[4] - c6 * x[6];
    const int64_t b0 = c1 * x[1] + c3 * x[3] + c5 * x[5] + c7 * x[7];
    const int64_t b1 = c3 * x[1] - c7 * x[3] - c1 * x[5] - c5 * x[7];
    const int64_t b2 = c5 * x[1] - c1 * x[3] + c7 * x[5] + c3 * x[7];
    const int64_t b3 = c7 * x[1] - c5 * x[3] + c3 * x[5] - c1 * x[7];
    const int64_t sums[8] = {a0 + b0, a1 + b1, a2 + b2, a3 + b3, a3 - b3, a2 - b2, a1 - b1, a0 - b0};
    // Order counts: the sum wraps at 32 bits, is shifted and only then saturates to 16. DC 4095
    // reaches 32792 here, is held at 32767 and ends as 511.
    for (int i = 0; i < 8; ++i) w[8 * r + i] = saturate16(wrap32(sums[i] + rounding[r]) >> 11);
  }
  const auto add = [](int64_t p, int64_t q) { return int64_t{saturate16(p + q)}; };
  const auto sub = [](int64_t p, int64_t q) { return int64_t{saturate16(p - q)}; };
  // Factors over 65536. t1 and t2 are the tangents of pi/16 and 2pi/16. t3 and k4 stand for
  // tan(3pi/16) and cos(pi/4), whose scaled values 43790 and 46341 exceed a signed 16-bit number,
  // so 65536 is taken off and the code adds the operand back after hi.
  constexpr int64_t t1 = 13036, t2 = 27146, t3 = -21746, k4 = -19195;
  block out;
  for (int c = 0; c < 8; ++c) {
    int64_t x[8];
    for (int r = 0; r < 8; ++r) x[r] = w[c + 8 * r];
    const int64_t p35 = add(add(hi(x[5], t3), x[5]), x[3]);
    const int64_t m35 = sub(x[5], add(hi(x[3], t3), x[3]));
    const int64_t p17 = add(hi(x[7], t1), x[1]);
    const int64_t m17 = sub(hi(x[1], t1), x[7]);
    const int64_t b0 = add(p35, p17), t = sub(p17, p35), b3 = sub(m17, m35), u = add(m17, m35);
    const int64_t s = add(t, b3);
    const int64_t b1 = add(s, hi(s, k4));
    const int64_t d = sub(t, b3);
    const int64_t b2 = add(hi(d, k4), d);
    const int64_t p26 = add(hi(x[6], t2), x[2]);
    const int64_t m26 = sub(hi(x[2], t2), x[6]);
    const int64_t p04 = add(x[4], x[0]), m04 = sub(x[0], x[4]);
    const int64_t a0 = add(p04, p26), a3 = sub(p04, p26), a1 = add(m04, m26), a2 = sub(m04, m26);
    const int64_t rows[8] = {add(a0, b0), add(a1, b1), add(a2, b2), add(u, a3),
                             sub(a3, u),  sub(a2, b2), sub(a1, b1), sub(a0, b0)};
    for (int r = 0; r < 8; ++r) out[c + 8 * r] = static_cast<int16_t>(rows[r] >> 6);
  }
  return out;
}

// Slots 1 to 5 share one model, since they compute the same values; in a generic-only build every
// slot follows the generic model.
block model(int variant, const block& coefficients, const block& q) {
#if defined(__x86_64__) && !defined(ZOT_JPEG_GENERIC_ONLY)
  if (variant > 0) return vector_model(coefficients, q);
#else
  static_cast<void>(variant);
#endif
  return generic_model(coefficients, q);
}

block run(int variant, const block& coefficients, const block& q) {
  block out;
  // A pattern that shows up in the comparison if a kernel leaves part of the output unwritten.
  out.fill(0x5A5A);
  EXPECT_EQ(dequantize_idct_table[variant](coefficients.data(), out.data(), q.data()), kernel_ok);
  return out;
}

block ones() {
  block q;
  q.fill(1);
  return q;
}

block only(int index, int value) {
  block b{};
  b[index] = static_cast<int16_t>(value);
  return b;
}

block uniform(int value) {
  block b;
  b.fill(static_cast<int16_t>(value));
  return b;
}

block rows_of(std::array<int, 8> values) {
  block b;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) b[8 * r + c] = static_cast<int16_t>(values[r]);
  return b;
}

struct edge_case {
  const char* name;
  block coefficients, q, generic, vector;
};

TEST(DequantizeIdct, EdgeValuesOfBothForms) {
  block wave_row, wave_column;
  // A coefficient of 50 at frequency 1 gives 50 / (4 x sqrt 2) x cos((2x + 1)pi/16): 8.67, 7.35,
  // 4.91 and 1.72, rounded to 9, 7, 5 and 2, then mirrored with the sign changed.
  const int wave[8] = {9, 7, 5, 2, -2, -5, -7, -9};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      wave_row[8 * r + c] = static_cast<int16_t>(wave[c]);
      wave_column[8 * r + c] = static_cast<int16_t>(wave[r]);
    }
  block q8 = ones();
  q8[0] = 8;
  block q200 = ones();
  q200[0] = 200;
  const std::vector<edge_case> cases = {
      {"all zero", block{}, ones(), uniform(0), uniform(0)},
      {"DC 80", only(0, 80), ones(), uniform(10), uniform(10)},
      {"DC 8", only(0, 8), ones(), uniform(1), uniform(1)},
      {"DC -8", only(0, -8), ones(), uniform(-1), uniform(-1)},
      {"DC -1024", only(0, -1024), ones(), uniform(-128), uniform(-128)},
      {"DC 1016", only(0, 1016), ones(), uniform(127), uniform(127)},
      {"DC 4 (one half)", only(0, 4), ones(), uniform(1), rows_of({1, 1, 1, 0, 0, 1, 1, 1})},
      {"coefficient 50 at u = 1", only(1, 50), ones(), wave_row, wave_row},
      {"coefficient 50 at v = 1", only(8, 50), ones(), wave_column, wave_column},
      {"DC 4095", only(0, 4095), ones(), uniform(512), uniform(511)},
      {"DC 4096", only(0, 4096), ones(), uniform(-512), uniform(511)},
      {"DC 1000 x 8", only(0, 1000), q8, uniform(-24), uniform(511)},
      {"DC 300 x 200", only(0, 300), q200, generic_model(only(0, 32767), ones()), uniform(-512)},
  };
  // The models are held to the listed values first, so that the comparison of the kernels with
  // their model rests on numbers given outside both.
  for (const edge_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(generic_model(c.coefficients, c.q), c.generic);
    EXPECT_EQ(vector_model(c.coefficients, c.q), c.vector);
    for (int v : test::runnable_variants())
      EXPECT_EQ(run(v, c.coefficients, c.q), model(v, c.coefficients, c.q)) << v;
  }
  EXPECT_EQ(generic_dequantise(only(0, 300), q200)[0], 32767);
  EXPECT_EQ(vector_dequantise(only(0, 300), q200)[0], -5536);
  // DC -4: the generic form gives 0 everywhere, the vector form -1 or 0 by position.
  EXPECT_EQ(generic_model(only(0, -4), ones()), uniform(0));
  for (int16_t s : vector_model(only(0, -4), ones())) EXPECT_TRUE(s == 0 || s == -1);
}

TEST(DequantizeIdct, EverySlotComputesItsForm) {
  std::mt19937 rng(5);
  const std::vector<int> variants = test::runnable_variants();
  std::vector<int16_t> in_buffer(72), q_buffer(72), out_buffer(72);
  for (int round = 0; round < 20000; ++round) {
    block c{}, q{};
    // Five kinds of input: sparse small coefficients, arbitrary 16-bit values with arbitrary
    // quantisers (zero and negative included), the two extremes, the range -2048 to 2048, and a
    // lone DC. The arbitrary and extreme kinds reach the wrapping and saturating steps.
    const int kind = round % 5;
    for (int k = 0; k < 64; ++k) {
      switch (kind) {
        case 0:
          c[k] = static_cast<int16_t>(rng() % 64 < 8 ? static_cast<int>(rng() % 401) - 200 : 0);
          break;
        case 1:
          c[k] = static_cast<int16_t>(rng());
          break;
        case 2:
          c[k] = static_cast<int16_t>(rng() % 2 ? INT16_MIN : INT16_MAX);
          break;
        case 3:
          c[k] = static_cast<int16_t>(static_cast<int>(rng() % 4097) - 2048);
          break;
        default:
          c[k] = static_cast<int16_t>(k == 0 ? static_cast<int>(rng() % 8192) - 4096 : 0);
          break;
      }
      q[k] = static_cast<int16_t>(kind == 1 ? rng() : 1 + rng() % 255);
    }
    for (int v : variants) {
      const block expected = model(v, c, q);
      ASSERT_EQ(run(v, c, q), expected) << "round " << round << ", variant " << v;
      // In place, and at addresses off 16-byte alignment by 2 to 14 bytes.
      int16_t* in = in_buffer.data() + 1 + rng() % 7;
      std::copy(c.begin(), c.end(), in);
      ASSERT_EQ(dequantize_idct_table[v](in, in, q.data()), kernel_ok);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), in)) << "in place, round " << round;
      std::copy(c.begin(), c.end(), in);
      int16_t* out = out_buffer.data() + 1 + rng() % 7;
      int16_t* qq = q_buffer.data() + 1 + rng() % 7;
      std::copy(q.begin(), q.end(), qq);
      ASSERT_EQ(dequantize_idct_table[v](in, out, qq), kernel_ok);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out)) << "unaligned, round " << round;
    }
  }
}

TEST(DequantizeIdct, NullPointersWriteNothing) {
  block c = only(0, 8), q = ones(), out = uniform(77);
  for (int v : test::runnable_variants()) {
    EXPECT_EQ(dequantize_idct_table[v](nullptr, out.data(), q.data()), kernel_null_pointer);
    EXPECT_EQ(dequantize_idct_table[v](c.data(), nullptr, q.data()), kernel_null_pointer);
    EXPECT_EQ(dequantize_idct_table[v](c.data(), out.data(), nullptr), kernel_null_pointer);
    EXPECT_EQ(out, uniform(77));
  }
}

// The exact two-dimensional inverse DCT of T.81 A.3.3, rounded to the nearest sample.
block exact_idct(const double* f) {
  // Filled on the first call and kept. basis[x][u] already holds the factor sqrt(1/2) for u = 0,
  // so a DC of 8 gives 8 x 1/2 / 4 = 1.
  static double basis[8][8];
  static bool ready = false;
  if (!ready) {
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u)
        basis[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16);
    ready = true;
  }
  block out;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) s += basis[y][v] * basis[x][u] * f[8 * v + u];
      out[8 * y + x] = static_cast<int16_t>(std::lround(s / 4));
    }
  return out;
}

// On the coefficients of real streams both forms stay within one level of the exact transform (after
// the level shift's clamping), and a difference of one is rare; a systematic error cannot hide there.
TEST(DequantizeIdct, BothFormsStayWithinOneOfTheExactTransform) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs (cjpeg) is not installed";
  test::temp_dir dir;
  std::vector<int> forms = {0};
  // One vector slot is enough, as they are held to the same model bit for bit in the tests above.
  if (test::runnable_variants().size() > 1) forms.push_back(test::runnable_variants().back());
  for (int v : forms) {
    int64_t samples = 0, off_by_one = 0, signed_sum = 0;
    for (const test::cjpeg_case& c : test::cjpeg_cases()) {
      const auto oracle = test::read_libjpeg_coefficients(test::make_cjpeg_stream(c, dir.path()));
      ASSERT_TRUE(oracle.has_value()) << c.name;
      for (const test::libjpeg_component& comp : oracle->components) {
        block q;
        for (int k = 0; k < 64; ++k) q[k] = static_cast<int16_t>(oracle->quant[comp.quant_table][k]);
        for (size_t b = 0; b * 64 < comp.coefficients.size(); ++b) {
          block coefficients;
          double f[64];
          for (int k = 0; k < 64; ++k) {
            coefficients[k] = comp.coefficients[b * 64 + k];
            // Dequantised in double, so the reference neither wraps nor saturates.
            f[k] = static_cast<double>(coefficients[k]) * q[k];
          }
          const block exact = exact_idct(f);
          const block ours = run(v, coefficients, q);
          for (int k = 0; k < 64; ++k) {
            const int a = std::clamp<int>(ours[k], -128, 127), e = std::clamp<int>(exact[k], -128, 127);
            ASSERT_LE(std::abs(a - e), 1)
                << c.name << ", variant " << v << ", block " << b << ", sample " << k;
            off_by_one += a != e;
            // Summed with its sign to catch a bias. If 2 % of the samples were all one too high,
            // the share would pass its 3 % limit, but the mean of 0.02 would fail the limit of
            // 0.01.
            signed_sum += a - e;
            ++samples;
          }
        }
      }
    }
    const double share = static_cast<double>(off_by_one) / static_cast<double>(samples);
    const double mean = static_cast<double>(signed_sum) / static_cast<double>(samples);
    std::printf("variant %d: %lld samples, %.3f %% off by one, mean signed difference %.4f\n", v,
                static_cast<long long>(samples), 100 * share, mean);
    EXPECT_LT(share, 0.03) << "variant " << v;
    EXPECT_LT(std::abs(mean), 0.01) << "variant " << v;
  }
}

}  // namespace
}  // namespace zot
