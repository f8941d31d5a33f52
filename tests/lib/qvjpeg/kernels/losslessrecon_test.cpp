// Lossless-JPEG reconstruction: the first-row seed and running sum, the seven predictors on unsigned
// samples modulo 2^16, argument checks; every variant against variant 0 over predictors, precisions,
// point transforms, lengths, alignments and overlapping rows; and whole images coded by the tests' own
// lossless encoder coming back sample for sample through the Huffman row kernel and reconstruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "lib/qvjpeg/kernels/kernels.h"
#include "support/entropywriter.h"
#include "variants.h"

namespace zot {
namespace {

using samples = std::vector<uint16_t>;

// The output gets one spare sample past n, preset to 0x5A5A, so a caller that compares the whole
// vector also sees a write beyond the row. EXPECT_EQ does not stop the test, so the row is
// returned even when the status is wrong.
samples first_row(int variant, const samples& d, int precision, int point_transform,
                  kernel_status expect = 0) {
  samples out(d.size() + 1, 0x5A5A);
  EXPECT_EQ(lossless_recon_first_row_table[variant](d.data(), out.data(), static_cast<int32_t>(d.size()),
                                                    precision, point_transform),
            expect);
  return out;
}

// As in first_row, one guard sample follows the output. The count comes from d alone, so above
// must hold at least as many samples as d.
samples row(int variant, const samples& d, const samples& above, int predictor, kernel_status expect = 0) {
  samples out(d.size() + 1, 0x5A5A);
  EXPECT_EQ(lossless_recon_row_table[variant](d.data(), above.data(), out.data(),
                                              static_cast<int32_t>(d.size()), predictor),
            expect);
  return out;
}

TEST(LosslessRecon, FirstRowSeedAndRunningSum) {
  struct seed_case {
    int precision, point_transform;
    samples differences, expected;
  };
  // The seed is 2^(P - Pt - 1), added to the first difference; later samples add their difference
  // to the sample on their left, modulo 2^16. With P 8 and Pt 0 the seed is 128, giving 128, 129,
  // 130, and then 130 + 65535 wraps to 129. With P 8 and Pt 8 the exponent -1 reduces to 31, so
  // the low 16 bits are zero and 5 stays 5.
  const std::vector<seed_case> cases = {
      {8, 0, {0, 1, 1, 65535}, {128, 129, 130, 129}},
      {12, 2, {0}, {512}},
      {16, 0, {0}, {32768}},
      {8, 8, {5}, {5}},
      {8, 23, {5}, {5}},          // P - Pt - 1 = -16: 2^16 keeps no low bits
      {8, 24, {5}, {5 + 32768}},  // -17 reduced modulo 32 is 15
      {2, 0, {65535}, {1}},
      {16, 15, {3, 65535}, {4, 3}},
  };
  for (const seed_case& c : cases)
    for (int v : test::runnable_variants()) {
      samples expected = c.expected;
      expected.push_back(0x5A5A);  // nothing past n is written
      EXPECT_EQ(first_row(v, c.differences, c.precision, c.point_transform), expected)
          << "P " << c.precision << " Pt " << c.point_transform << " variant " << v;
    }
}

TEST(LosslessRecon, PredictorsOnUnsignedSamples) {
  struct predictor_case {
    const char* name;
    int predictor;
    samples differences, above, expected;
  };
  // The first sample is predicted from the one above it, whatever the predictor, so its difference
  // is chosen to set up Ra for the second. In the first case 87 + 13 gives Ra 100, then 100 + ((10
  // - 13) >> 1) = 98, as the halving rounds towards minus infinity. The predictor 7 cases fail if
  // samples are taken as signed or if Ra + Rb is cut to 16 bits before halving: 65535 + 65535
  // needs 17 bits.
  const std::vector<predictor_case> cases = {
      {"predictor 5: Ra 100, Rb 10, Rc 13 predicts 98", 5, {87, 0}, {13, 10}, {100, 98}},
      {"predictor 7: Ra 40000, Rb 0 predicts 20000", 7, {40000, 0}, {0, 0}, {40000, 20000}},
      {"predictor 7: Ra and Rb 65535 predict 65535", 7, {0, 0}, {65535, 65535}, {65535, 65535}},
      {"predictor 6: Rb + (Ra - Rc) / 2 rounds down", 6, {3, 0}, {0, 10}, {3, 11}},
      {"predictor 5 with Rb - Rc = -3 adds -2", 5, {50, 0}, {13, 10}, {63, 61}},
      {"predictor 4 wraps", 4, {65535, 2}, {0, 65535}, {65535, 0}},
      {"predictor 2 and the first sample", 2, {1, 2, 3}, {10, 20, 30}, {11, 22, 33}},
      {"predictor 3", 3, {1, 2, 3}, {10, 20, 30}, {11, 12, 23}},
      {"predictor 1", 1, {1, 2, 65535}, {10, 20, 30}, {11, 13, 12}},
  };
  for (const predictor_case& c : cases)
    for (int v : test::runnable_variants()) {
      samples expected = c.expected;
      expected.push_back(0x5A5A);
      EXPECT_EQ(row(v, c.differences, c.above, c.predictor), expected) << c.name << ", variant " << v;
    }
  // n = 1 writes only difference + above, whatever the predictor.
  for (int p = 1; p <= 7; ++p)
    for (int v : test::runnable_variants()) EXPECT_EQ(row(v, {7}, {65530}, p), (samples{1, 0x5A5A}));
}

TEST(LosslessRecon, ArgumentsAreCheckedInOrderAndNothingIsWritten) {
  const samples d = {1, 2}, above = {3, 4};
  samples out = {9, 9};
  for (int v : test::runnable_variants()) {
    // Several arguments are bad at once, so the status shows which check runs first: null
    // pointers, then the count, then the values.
    EXPECT_EQ(lossless_recon_first_row_table[v](nullptr, out.data(), 0, 0, -1), kernel_null_pointer);
    EXPECT_EQ(lossless_recon_first_row_table[v](d.data(), nullptr, 0, 0, -1), kernel_null_pointer);
    EXPECT_EQ(lossless_recon_first_row_table[v](d.data(), out.data(), 0, 0, -1), kernel_bad_count);
    // Precisions 1 and 17 lie just outside the accepted range of 2 to 16.
    EXPECT_EQ(lossless_recon_first_row_table[v](d.data(), out.data(), 2, 1, 0), kernel_bad_value);
    EXPECT_EQ(lossless_recon_first_row_table[v](d.data(), out.data(), 2, 17, 0), kernel_bad_value);
    EXPECT_EQ(lossless_recon_first_row_table[v](d.data(), out.data(), 2, 8, -1), kernel_bad_value);
    EXPECT_EQ(lossless_recon_row_table[v](nullptr, above.data(), out.data(), 0, 0), kernel_null_pointer);
    EXPECT_EQ(lossless_recon_row_table[v](d.data(), nullptr, out.data(), 0, 0), kernel_null_pointer);
    EXPECT_EQ(lossless_recon_row_table[v](d.data(), above.data(), nullptr, 0, 0), kernel_null_pointer);
    EXPECT_EQ(lossless_recon_row_table[v](d.data(), above.data(), out.data(), -3, 0), kernel_bad_count);
    // Predictors 0 and 8 are the nearest values outside 1 to 7. The count is valid here, so only
    // the predictor can be refused.
    EXPECT_EQ(lossless_recon_row_table[v](d.data(), above.data(), out.data(), 2, 0), kernel_bad_value);
    EXPECT_EQ(lossless_recon_row_table[v](d.data(), above.data(), out.data(), 2, 8), kernel_bad_value);
    // Checked once per variant, after all its refused calls, so a write by any of them shows up
    // here.
    EXPECT_EQ(out, (samples{9, 9}));
  }
}

samples random_samples(std::mt19937& rng, size_t n) {
  samples s(n);
  // The kind is drawn once for the whole vector: the full 16-bit range, values within 3 of either
  // 0 or 65535 so that sums wrap often, or 30000 to 37999, which straddles 32768, where a signed
  // reading changes sign.
  const int kind = static_cast<int>(rng() % 3);
  for (uint16_t& x : s)
    x = kind == 0   ? static_cast<uint16_t>(rng())
        : kind == 1 ? static_cast<uint16_t>(rng() % 2 ? 65535 - rng() % 4 : rng() % 4)
                    : static_cast<uint16_t>(30000 + rng() % 8000);
  return s;
}

// The rows live in one arena so that the output can sit anywhere against the inputs: apart, at any
// alignment, on top of one of them, or overlapping by a few samples.
TEST(LosslessRecon, EveryVariantGivesTheGenericResult) {
  std::mt19937 rng(17);
  const std::vector<int> variants = test::runnable_variants();
  for (int round = 0; round < 20000; ++round) {
    // Mostly short rows of 1 to 40 samples, where leftovers after whole vectors matter most; every
    // tenth round allows up to 300.
    const int32_t n = 1 + static_cast<int32_t>(rng() % (round % 10 == 0 ? 300 : 40));
    const int predictor = 1 + static_cast<int>(rng() % 7);
    const bool first = rng() % 5 == 0;
    // The point transform may reach 19 and so exceed the precision, which brings in the seeds with
    // a negative exponent.
    const int precision = 2 + static_cast<int>(rng() % 15), point_transform = static_cast<int>(rng() % 20);
    // The furthest output start is 2n + 39, so its row ends by 3n + 39 and stays inside the 3n +
    // 40 samples.
    const samples arena_start = random_samples(rng, static_cast<size_t>(3 * n + 40));
    // The differences end by n + 7 and the row above starts at n + 16 or later, so the two inputs
    // never overlap; the default output place lies beyond both.
    const size_t d_at = rng() % 8, above_at = n + 16 + rng() % 8;
    size_t out_at = 2 * n + 32 + rng() % 8;
    // When the output overlaps an input, the result depends on which samples are read before they
    // are overwritten. The variants must agree on that too, so a vector variant cannot simply load
    // a block ahead where the generic one would already see new values.
    switch (rng() % 6) {
      case 0:
        out_at = d_at;
        break;
      case 1:
        out_at = above_at;
        break;
      case 2:
        // Here the output runs one to three samples ahead of the row above, so a store can change
        // samples that are still to be read.
        out_at = above_at + 1 + rng() % 3;
        break;
      case 3:
        out_at = above_at >= 2 ? above_at - 1 - rng() % 2 : above_at;
        break;
      case 4:
        out_at = d_at + 1;
        break;
      default:
        break;
    }
    samples reference;
    for (int v : variants) {
      // Overlapping calls overwrite their own input, so each variant needs a fresh copy of the
      // arena.
      samples arena = arena_start;
      const kernel_status s =
          first ? lossless_recon_first_row_table[v](arena.data() + d_at, arena.data() + out_at, n, precision,
                                                    point_transform)
                : lossless_recon_row_table[v](arena.data() + d_at, arena.data() + above_at,
                                              arena.data() + out_at, n, predictor);
      ASSERT_EQ(s, kernel_ok);
      if (v == variants.front()) reference = arena;
      // Comparing the whole arena, not just the output row, also catches stray writes between the
      // rows and inputs changed by mistake.
      ASSERT_EQ(arena, reference) << "round " << round << ", variant " << v << ", predictor " << predictor
                                  << (first ? " (first row)" : "") << ", n " << n << ", output at " << out_at;
    }
  }
}

// ---- whole images: the tests' own lossless encoder (T.81 H.1), the kernels as decoder

int prediction(int predictor, int64_t ra, int64_t rb, int64_t rc) {
  // The right shifts round negative differences down, so Rb - Rc = -3 contributes -2. The result
  // is not reduced to 16 bits: predictor 4 can give 65535 + 65535 - 0 = 131070 or a negative
  // number, and the caller masks the difference instead.
  switch (predictor) {
    case 1:
      return static_cast<int>(ra);
    case 2:
      return static_cast<int>(rb);
    case 3:
      return static_cast<int>(rc);
    case 4:
      return static_cast<int>(ra + rb - rc);
    case 5:
      return static_cast<int>(ra + ((rb - rc) >> 1));
    case 6:
      return static_cast<int>(rb + ((ra - rc) >> 1));
    default:
      return static_cast<int>((ra + rb) >> 1);
  }
}

TEST(LosslessRecon, ImagesCodedLosslesslyComeBackExactly) {
  std::mt19937 rng(31);
  const std::vector<int> variants = test::runnable_variants();
  for (int precision = 2; precision <= 16; ++precision)
    for (int predictor = 1; predictor <= 7; ++predictor) {
      const int width = 1 + static_cast<int>(rng() % 50), height = 1 + static_cast<int>(rng() % 6);
      // The transform is at most precision - 2, so at least two bits remain and the seed shift by
      // bits - 1 below stays valid.
      const int point_transform =
          precision > 2 && rng() % 3 == 0 ? static_cast<int>(rng() % (precision - 1)) : 0;
      const int bits = precision - point_transform;
      // Samples (already shifted by the point transform): smooth ramps with jumps across the whole range.
      std::vector<samples> image(static_cast<size_t>(height), samples(static_cast<size_t>(width)));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          image[y][x] = static_cast<uint16_t>(rng() % 4 == 0
                                                  ? rng() % (1u << bits)
                                                  : ((x * 37 + y * 101) * (1u << bits) / 997) % (1u << bits));
      std::vector<int> differences;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          // The encoder must predict exactly as the two kernels do: the seed for the first sample,
          // the left neighbour along the first row, the sample above in the first column, and the
          // chosen predictor elsewhere.
          int px;
          if (y == 0)
            px = x == 0 ? (1 << (bits - 1)) : image[0][x - 1];
          else if (x == 0)
            px = image[y - 1][0];
          else
            px = prediction(predictor, image[y][x - 1], image[y - 1][x], image[y - 1][x - 1]);
          int d = (image[y][x] - px) & 0xFFFF;
          // Differences are brought into -32767 to 32768, so 65535 becomes -1. The value 32768
          // stays positive because T.81 codes it with category 16.
          if (d > 32768) d -= 65536;
          differences.push_back(d);
        }
      std::vector<uint8_t> categories;
      for (int d : differences) categories.push_back(static_cast<uint8_t>(test::category(d)));
      const test::huffman_spec spec = test::random_spec(rng, categories, 2, true);
      test::bit_writer w;
      const test::huffman_codes codes(spec);
      for (int d : differences) test::encode_difference(w, d, codes);
      w.flush();
      // An end-of-image marker closes the coded data, so the decoder finds a marker after the last
      // row's bits.
      w.raw(0xFF), w.raw(0xD9);
      huff_dec_table table;
      // One table, built by variant 0, serves the row decoders of all variants.
      ASSERT_EQ(huff_dec_table_init_table[0](spec.bits, spec.values.data(), &table), kernel_ok);
      for (int v : variants) {
        SCOPED_TRACE(testing::Message() << "P " << precision << " Pt " << point_transform << " predictor "
                                        << predictor << " variant " << v);
        // Position, marker and decoder state carry over from row to row, so they are set up once
        // per variant and image, outside the row loop.
        int32_t position = 0, marker = 0;
        huff_dec_state state{};
        std::vector<int16_t> diff(static_cast<size_t>(width));
        int16_t* rows[1] = {diff.data()};
        const huff_dec_table* tables[1] = {&table};
        samples previous, current(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
          ASSERT_EQ(huff_decode_lossless_row_table[v](w.bytes.data(), static_cast<int32_t>(w.bytes.size()),
                                                      &position, rows, width, 1, &marker, tables, &state),
                    kernel_ok);
          // The same 16 bits are read as unsigned: a difference of -1 becomes 65535, and adding
          // that modulo 2^16 subtracts one.
          const auto* d = reinterpret_cast<const uint16_t*>(diff.data());
          if (y == 0) {
            ASSERT_EQ(lossless_recon_first_row_table[v](d, current.data(), width, precision, point_transform),
                      0);
          } else {
            ASSERT_EQ(lossless_recon_row_table[v](d, previous.data(), current.data(), width, predictor), 0);
          }
          // Stopping at the first wrong row matters, since later rows are predicted from it and
          // would fail as well.
          ASSERT_EQ(current, image[y]) << "row " << y;
          previous = current;
        }
      }
    }
}

}  // namespace
}  // namespace zot
