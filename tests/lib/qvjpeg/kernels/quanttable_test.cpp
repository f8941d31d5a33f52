// Quantisation table preparation: reciprocals round(32768 / q) in natural order from DQT step sizes in
// zig-zag order, the zero step size, argument checks, the helper steps, and every variant giving the
// same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "lib/qvjpeg/kernels/encode/quanttable.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "lib/qvjpeg/kernels/zigzag.h"
#include "variants.h"

namespace zot {
namespace {

using table8 = std::array<uint8_t, 64>;
using table16 = std::array<uint16_t, 64>;

TEST(QuantTablePrepare, ReciprocalsInNaturalOrder) {
  // Every step size 1 to 255 (with the zero) over four tables, each at every zig-zag position in turn.
  for (int v : test::runnable_variants()) {
    // For a given shift the four tables hold 256 consecutive values modulo 256, so each step size
    // from 0 to 255 occurs once among them. The shifts move the values to other positions.
    for (int shift = 0; shift < 64; shift += 7) {
      for (int t = 0; t < 4; ++t) {
        table8 q;
        for (int k = 0; k < 64; ++k) q[k] = static_cast<uint8_t>((64 * t + k + shift) % 256);
        table16 out;
        // 0x1234 is 4660, between the reciprocals of 8 (4096) and 7 (4681), so an entry left
        // unwritten cannot pass for a right one.
        out.fill(0x1234);
        // Just one of the four tables holds the zero. It must report the error and still fill the
        // whole table, which the loop below checks whatever the status.
        const bool has_zero = std::find(q.begin(), q.end(), 0) != q.end();
        EXPECT_EQ(quant_table_prepare_table[v](q.data(), out.data()),
                  has_zero ? kernel_zero_divisor : kernel_ok);
        for (int n = 0; n < 64; ++n) {
          const int step = q[natural_to_zigzag[n]];
          // No step from 1 to 255 gives an exact half, so the way lround breaks ties does not
          // affect the expected value.
          const uint16_t expected = step == 0 ? 0xFFFF : static_cast<uint16_t>(std::lround(32768.0 / step));
          ASSERT_EQ(out[n], expected) << "step " << step << " at natural index " << n << ", variant " << v;
        }
      }
    }
  }
}

TEST(QuantTablePrepare, ListedValuesPlacesAndChecks) {
  for (int v : test::runnable_variants()) {
    table8 ones;
    ones.fill(1);
    table16 out;
    EXPECT_EQ(quant_table_prepare_table[v](ones.data(), out.data()), kernel_ok);
    // A step of 1 gives 32768, which fits only because the reciprocals are unsigned.
    for (uint16_t r : out) EXPECT_EQ(r, 0x8000);

    table8 steps;
    steps.fill(1);
    // The steps include values that round up and down: 32768 / 3 = 10922.67 gives 10923, 32768 / 7
    // = 4681.14 gives 4681, and 32768 / 255 = 128.502 gives 129. Positions 1 and 2 get different
    // steps, so a transposed order would swap natural indices 1 and 8 and fail.
    const int listed[6] = {1, 2, 3, 7, 16, 255};
    const uint16_t reciprocals[6] = {32768, 16384, 10923, 4681, 2048, 129};
    const int natural[6] = {0, 1, 8, 16, 2, 63};  // of zig-zag positions 0, 1, 2, 3, 5 and 63
    const int position[6] = {0, 1, 2, 3, 5, 63};
    for (int i = 0; i < 6; ++i) steps[position[i]] = static_cast<uint8_t>(listed[i]);
    EXPECT_EQ(quant_table_prepare_table[v](steps.data(), out.data()), kernel_ok);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[natural[i]], reciprocals[i]) << "step " << listed[i];

    steps[5] = 0;  // zig-zag position 5 is natural index 2
    EXPECT_EQ(quant_table_prepare_table[v](steps.data(), out.data()), kernel_zero_divisor);
    EXPECT_EQ(out[2], 0xFFFF);
    EXPECT_EQ(out[63], 129) << "the others are computed as usual";

    out.fill(7);
    EXPECT_EQ(quant_table_prepare_table[v](nullptr, out.data()), kernel_null_pointer);
    EXPECT_EQ(quant_table_prepare_table[v](steps.data(), nullptr), kernel_null_pointer);
    EXPECT_EQ(out[0], 7) << "nothing written";
  }
  // The entry and the library's forwarder run the same family.
  table8 q;
  q.fill(16);
  table16 a, b;
  EXPECT_EQ(quant_table_prepare(q.data(), a.data()), kernel_ok);
  EXPECT_EQ(jdl_quant_table_prepare(q.data(), b.data()), kernel_ok);
  EXPECT_EQ(a, b);
}

TEST(QuantTablePrepare, HelperSteps) {
  const int first_row[8] = {0, 1, 5, 6, 14, 15, 27, 28};
  const int last_row[8] = {35, 36, 48, 49, 57, 58, 62, 63};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(natural_to_zigzag[c], first_row[c]);
    EXPECT_EQ(natural_to_zigzag[56 + c], last_row[c]);
  }
  int16_t zigzag[64], natural[64];
  // The values name their zig-zag position, so a misplaced one tells where it came from.
  for (int k = 0; k < 64; ++k) zigzag[k] = static_cast<int16_t>(1000 + k);
  EXPECT_EQ(zigzag_to_natural_16s(zigzag, natural), kernel_ok);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(natural[kernel_zigzag_natural[k]], 1000 + k);
  EXPECT_EQ(zigzag_to_natural_16s(nullptr, natural), kernel_null_pointer);
  EXPECT_EQ(zigzag_to_natural_16s(zigzag, nullptr), kernel_null_pointer);

  // Widening: one run when the rows are contiguous, row by row with steps otherwise.
  std::vector<uint8_t> source(5 * 9);
  // The bytes run from 250 to 255 and then wrap to 0 to 38. Those from 250 up would turn negative
  // if the widening extended the sign.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(250 + i);
  std::vector<int16_t> wide(5 * 12, -1);
  // Steps count bytes, so 24 is a row of 12 int16_t values. Only 7 are written per row and the
  // other five must keep -1, which no widened byte can equal.
  EXPECT_EQ(convert_8u16s_2d(source.data(), 9, wide.data(), 24, 7, 5), kernel_ok);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(wide[12 * y + x], x < 7 ? source[9 * y + x] : -1) << x << ", " << y;
  std::vector<int16_t> run(45, -1);
  // Nine bytes in and 18 bytes out per row leave no gaps, so this is the contiguous case.
  EXPECT_EQ(convert_8u16s_2d(source.data(), 9, run.data(), 18, 9, 5), kernel_ok);
  for (size_t i = 0; i < 45; ++i) EXPECT_EQ(run[i], source[i]);
  struct check_case {
    kernel_status got, expected;
  };
  // The calls run while the list is being built. Their combined bad arguments fix the order of the
  // checks: pointers, then width and height, then steps.
  for (const check_case& c : std::vector<check_case>{
           {convert_8u16s_2d(nullptr, 0, run.data(), 0, 0, 0), kernel_null_pointer},
           {convert_8u16s_2d(source.data(), 0, nullptr, 0, 0, 0), kernel_null_pointer},
           {convert_8u16s_2d(source.data(), 0, run.data(), 0, 0, 1), kernel_bad_count},
           {convert_8u16s_2d(source.data(), 0, run.data(), 0, 1, -1), kernel_bad_count},
           {convert_8u16s_2d(source.data(), 0, run.data(), 2, 1, 1), kernel_bad_step},
           {convert_8u16s_2d(source.data(), 1, run.data(), 0, 1, 1), kernel_bad_step},
       })
    EXPECT_EQ(c.got, c.expected);

  // The divisors are replaced by round(30000 / divisor). The zero gives 0xFFFF and an error status
  // without stopping the loop, so the last entry is still computed: 30000 / 65535 is below a half
  // and rounds to 0.
  uint16_t divisors[4] = {1, 3, 0, 65535};
  EXPECT_EQ(reciprocal_16_inplace(30000, divisors, 4), kernel_zero_divisor);
  EXPECT_EQ(divisors[0], 30000);
  EXPECT_EQ(divisors[1], 10000);
  EXPECT_EQ(divisors[2], 0xFFFF);
  EXPECT_EQ(divisors[3], 0);
  EXPECT_EQ(reciprocal_16_inplace(1, nullptr, 4), kernel_null_pointer);
  EXPECT_EQ(reciprocal_16_inplace(1, divisors, 0), kernel_bad_count);
}

}  // namespace
}  // namespace zot
