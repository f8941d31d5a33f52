// Lossless-JPEG differencing: the first-row prediction, the seven predictors on unsigned samples
// (samples of 32768 and more are not negative), argument checks; differencing then reconstruction gives
// every row back for every predictor, precision and point transform in every pair of variants; every
// variant against variant 0 over lengths, alignments and overlapping rows; and whole images coded by
// the encoding kernels decode sample for sample in dcmtk.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kernelstreams.h"
#include "lib/qvjpeg/kernels/encode/huffenc.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "support/entropywriter.h"
#include "support/temp_dir.h"
#include "support/tool.h"
#include "variants.h"

namespace zot {
namespace {

using samples = std::vector<uint16_t>;

// The output has one element more than the row, preset to 0x5A5A, so a write past the end shows up
// in the comparison. When the kernel is expected to refuse its arguments, the whole returned
// vector should still hold that value.
samples first_row(int variant, const samples& s, int precision, int point_transform,
                  kernel_status expect = 0) {
  samples d(s.size() + 1, 0x5A5A);
  EXPECT_EQ(lossless_diff_first_row_table[variant](s.data(), d.data(), static_cast<int32_t>(s.size()),
                                                   precision, point_transform),
            expect);
  return d;
}

// Same guard element as first_row. The row above must be at least as long as s, since only the
// length of s is passed to the kernel.
samples row(int variant, const samples& s, const samples& above, int predictor, kernel_status expect = 0) {
  samples d(s.size() + 1, 0x5A5A);
  EXPECT_EQ(lossless_diff_row_table[variant](s.data(), above.data(), d.data(), static_cast<int32_t>(s.size()),
                                             predictor),
            expect);
  return d;
}

// Appends the guard value that first_row and row leave behind the last difference, so that results
// and expectations compare as whole vectors.
samples with_guard(samples v) {
  v.push_back(0x5A5A);
  return v;
}

TEST(LosslessDiff, FirstRowsPredictTheMiddleThenTheLeftNeighbour) {
  struct first_case {
    int precision, point_transform;
    samples s, expected;
  };
  // The first sample is predicted as 2^(P - Pt - 1) and the others by their left neighbour, with
  // differences kept modulo 65536. For P 12 and Pt 2 the start value is 512, so 512 gives 0, and
  // the 0 after it gives -512, stored as 65024.
  const std::vector<first_case> cases = {
      {8, 0, {128, 130, 129}, {0, 2, 65535}},
      {16, 0, {0, 65535, 0}, {32768, 65535, 1}},  // 0 after 65535 is +1
      {12, 2, {512, 0}, {0, 65024}},
      {8, 0, {77}, {65485}},
      {2, 1, {1}, {0}},
  };
  for (const first_case& c : cases)
    for (int v : test::runnable_variants())
      EXPECT_EQ(first_row(v, c.s, c.precision, c.point_transform), with_guard(c.expected))
          << "P " << c.precision << " Pt " << c.point_transform << ", variant " << v;
}

TEST(LosslessDiff, PredictorsOnUnsignedSamples) {
  struct predictor_case {
    const char* name;
    int predictor;
    samples s, above, expected;
  };
  // Ra is the left sample, Rb the one above and Rc the one above left. The first sample of a row
  // has no left neighbour and is predicted from above whatever the predictor: with predictor 3, 10
  // - 1 = 9 comes first, then 20 - 1 = 19 and 30 - 2 = 28 use Rc. The 40000 case needs more than
  // 16-bit signed arithmetic: 100 + (40000 >> 1) = 20100, whereas 40000 taken as -25536 would give
  // another prediction.
  const std::vector<predictor_case> cases = {
      {"predictor 1 and the first sample from above", 1, {5, 0, 65535}, {2, 9, 9}, {3, 65531, 65535}},
      {"predictor 2 uses the row above everywhere", 2, {10, 20, 30}, {1, 2, 3}, {9, 18, 27}},
      {"predictor 3", 3, {10, 20, 30}, {1, 2, 3}, {9, 19, 28}},
      {"predictor 4 wraps: 0 + 0 - 65535 predicts 1", 4, {0, 0}, {65535, 0}, {1, 65535}},
      {"predictor 5: 10 + (-3 >> 1) = 8", 5, {10, 8}, {5, 2}, {5, 0}},
      {"predictor 6: 10 + (-7 >> 1) = 6", 6, {3, 11}, {10, 10}, {65529, 5}},
      {"predictor 7: (3 + 4) / 2 = 3", 7, {3, 3}, {9, 4}, {65530, 0}},
      // Unsigned: (65535 + 1) / 2 = 32768, which the reconstruction predicts too.
      {"predictor 7 with Ra 65535 and Rb 1", 7, {65535, 32768}, {0, 1}, {65535, 0}},
      {"predictor 5 with Rb - Rc = 40000", 5, {100, 20100}, {0, 40000}, {100, 0}},
      {"predictor 6 with samples above 32767", 6, {50000, 35000}, {60000, 40000}, {55536, 0}},
  };
  for (const predictor_case& c : cases) {
    for (int v : test::runnable_variants()) {
      const samples d = row(v, c.s, c.above, c.predictor);
      EXPECT_EQ(d, with_guard(c.expected)) << c.name << ", variant " << v;
      // The reconstruction gives the samples back.
      samples back(c.s.size());
      // The count comes from back, so the guard element at the end of d is not read. Variant 0
      // does the reconstruction whichever variant made the differences.
      ASSERT_EQ(lossless_recon_row_table[0](d.data(), c.above.data(), back.data(),
                                            static_cast<int32_t>(back.size()), c.predictor),
                kernel_ok);
      EXPECT_EQ(back, c.s) << c.name;
    }
  }
}

// Several calls break two rules at once to pin the order: a null pointer is reported before a bad
// count, and a bad count before a bad precision or predictor. For instance, count -2 with
// predictor 9 must give kernel_bad_count.
TEST(LosslessDiff, ArgumentsAreCheckedInOrderAndNothingIsWritten) {
  const samples s = {1, 2, 3}, above = {4, 5, 6};
  for (int v : test::runnable_variants()) {
    // Precision is rejected just outside 2 to 16, and a negative point transform is refused too.
    // The expected four elements are the three outputs plus the guard, all untouched.
    for (const auto& [precision, point_transform] : {std::pair{1, 0}, {17, 0}, {8, -1}})
      EXPECT_EQ(first_row(v, s, precision, point_transform, kernel_bad_value), samples(4, 0x5A5A));
    for (int predictor : {0, 8, -1})
      EXPECT_EQ(row(v, s, above, predictor, kernel_bad_value), samples(4, 0x5A5A));
    uint16_t out[3] = {7, 7, 7};
    EXPECT_EQ(lossless_diff_first_row_table[v](nullptr, out, 0, 8, 0), kernel_null_pointer);
    EXPECT_EQ(lossless_diff_first_row_table[v](s.data(), nullptr, 3, 8, 0), kernel_null_pointer);
    EXPECT_EQ(lossless_diff_first_row_table[v](s.data(), out, 0, 1, 0), kernel_bad_count);
    EXPECT_EQ(lossless_diff_row_table[v](s.data(), nullptr, out, 0, 0), kernel_null_pointer);
    EXPECT_EQ(lossless_diff_row_table[v](nullptr, above.data(), out, 3, 1), kernel_null_pointer);
    EXPECT_EQ(lossless_diff_row_table[v](s.data(), above.data(), nullptr, 3, 1), kernel_null_pointer);
    EXPECT_EQ(lossless_diff_row_table[v](s.data(), above.data(), out, -2, 9), kernel_bad_count);
    EXPECT_EQ(out[0], 7);
  }
}

// Random images, P 2 to 16, Pt below and at or above P, every predictor: differencing in variant v and
// reconstruction in variant r give every sample back, including P = 16 samples of 32768 and more.
TEST(LosslessDiff, ReconstructionGivesTheSamplesBack) {
  std::mt19937 rng(31);
  const std::vector<int> variants = test::runnable_variants();
  for (int precision = 2; precision <= 16; ++precision) {
    // For P 8 these are 0, 1, 7, 8 and 11, so the point transform also reaches and passes the
    // precision.
    for (int point_transform : {0, 1, precision - 1, precision, precision + 3}) {
      for (int predictor = 1; predictor <= 7; ++predictor) {
        // Widths run from 1 to 70, so single-sample rows and many different row ends are covered.
        const int width = 1 + static_cast<int>(rng() % 70), height = 4;
        // Samples keep P - Pt bits, but at least one: P 8 with Pt 11 still gives samples of 0 and
        // 1 instead of a negative shift count.
        const int bits = std::max(precision - point_transform, 1);
        std::vector<samples> image(height, samples(width));
        for (samples& r : image)
          for (uint16_t& s : r) s = static_cast<uint16_t>(rng() & ((1u << bits) - 1));
        // Random data could miss the values that a signed 16-bit reading would get wrong, so they
        // are planted at the start of one row and the end of another.
        if (precision == 16 && point_transform == 0) image[1][0] = 65535, image[2][width - 1] = 32768;
        for (int v : variants) {
          std::vector<samples> differences(height, samples(width));
          ASSERT_EQ(lossless_diff_first_row_table[v](image[0].data(), differences[0].data(), width, precision,
                                                     point_transform),
                    kernel_ok);
          for (int y = 1; y < height; ++y)
            ASSERT_EQ(lossless_diff_row_table[v](image[y].data(), image[y - 1].data(), differences[y].data(),
                                                 width, predictor),
                      kernel_ok);
          for (int r : variants) {
            std::vector<samples> back(height, samples(width));
            ASSERT_EQ(lossless_recon_first_row_table[r](differences[0].data(), back[0].data(), width,
                                                        precision, point_transform),
                      kernel_ok);
            // Each row is rebuilt from the reconstructed row above, not from the source image, as
            // a decoder has to do; an error in one row therefore carries into the next.
            for (int y = 1; y < height; ++y)
              ASSERT_EQ(lossless_recon_row_table[r](differences[y].data(), back[y - 1].data(), back[y].data(),
                                                    width, predictor),
                        kernel_ok);
            ASSERT_EQ(back, image) << "P " << precision << " Pt " << point_transform << " predictor "
                                   << predictor << ", differenced by " << v << ", reconstructed by " << r;
          }
        }
      }
    }
  }
}

TEST(LosslessDiff, EveryVariantDiffersLikeVariantZero) {
  std::mt19937 rng(57);
  std::vector<uint16_t> arena(512);
  // The parity of the round picks the kernel, while predictor and precision cycle with periods 7
  // and 15. Both periods are odd, so each kernel still meets all its predictors or precisions.
  for (int round = 0; round < 3000; ++round) {
    const int count = 1 + static_cast<int>(rng() % 100);
    const int predictor = 1 + round % 7;
    // The shift is at most 16, which leaves at least 16 random bits, so samples still cover the
    // full range 0 to 65535.
    for (uint16_t& s : arena) s = static_cast<uint16_t>(rng() >> (rng() % 17));
    // Separate rows at odd and even element offsets, or (one round in five) a difference row that
    // overlaps the current or the row above.
    size_t at_s = rng() % 8, at_a = 120 + rng() % 8, at_d = 240 + rng() % 8;
    // Here the output starts 1 to 5 elements after an input row, so with longer rows early writes
    // land on samples that come later in that input. Rounds divisible by 10 run the first-row
    // kernel and overlap the current row; the other multiples of 5 run the row kernel and overlap
    // the row above. In the remaining rounds the rows stay apart: with up to 100 samples they end
    // before 108, 228 and 348.
    if (round % 5 == 0) at_d = (round % 10 == 0 ? at_s : at_a) + 1 + rng() % 5;
    const int point_transform = static_cast<int>(rng() % 3);
    std::vector<uint16_t> expected;
    for (int v : test::runnable_variants()) {
      // Each variant starts from the same arena, and the whole arena is compared afterwards, so a
      // stray write outside the output row is caught as well.
      std::vector<uint16_t> work = arena;
      if (round % 2 == 0)
        ASSERT_EQ(lossless_diff_first_row_table[v](work.data() + at_s, work.data() + at_d, count,
                                                   2 + round % 15, point_transform),
                  kernel_ok);
      else
        ASSERT_EQ(lossless_diff_row_table[v](work.data() + at_s, work.data() + at_a, work.data() + at_d,
                                             count, predictor),
                  kernel_ok);
      // The reference is filled when variant 0 runs, so variant 0 has to come first in the list; a
      // variant before it would be compared with an empty vector.
      if (v == 0)
        expected = work;
      else
        EXPECT_EQ(work, expected) << "variant " << v << ", round " << round;
    }
  }
}

// ---- whole images through the encoding kernels, decoded by dcmtk

// Differences, statistics, optimal tables and Huffman-coded rows, interleaved by component.
std::vector<uint8_t> encode_lossless(const std::vector<std::vector<samples>>& planes, int precision,
                                     int point_transform, int predictor, int variant) {
  const size_t components = planes.size();
  // The size is read from the first plane, so there must be at least one non-empty plane and all
  // planes must share its dimensions.
  const size_t height = planes[0].size(), width = planes[0][0].size();
  const int32_t w = static_cast<int32_t>(width);
  std::vector<std::vector<std::vector<int16_t>>> differences(
      components, std::vector<std::vector<int16_t>>(height, std::vector<int16_t>(width)));
  std::vector<std::vector<int32_t>> counts(components, std::vector<int32_t>(257, 0));
  for (size_t c = 0; c < components; ++c) {
    for (size_t y = 0; y < height; ++y) {
      // The differencing kernels write unsigned values and the Huffman kernels read signed ones.
      // Both views use the same storage: a stored 65535 is coded as -1.
      auto* d = reinterpret_cast<uint16_t*>(differences[c][y].data());
      const kernel_status s = y == 0 ? lossless_diff_first_row_table[variant](planes[c][0].data(), d, w,
                                                                              precision, point_transform)
                                     : lossless_diff_row_table[variant](
                                           planes[c][y].data(), planes[c][y - 1].data(), d, w, predictor);
      EXPECT_EQ(s, kernel_ok);
      // Statistics are gathered one difference at a time, into a separate histogram per component,
      // so that each component gets its own table.
      for (int16_t v : differences[c][y]) huff_value_statistics_table[variant](&v, counts[c].data());
    }
  }
  std::vector<test::huffman_spec> specs(components);
  std::vector<huff_enc_table> tables(components);
  // The encoder takes an array of pointers to tables. They point into the vector above, which must
  // not be resized once they are collected.
  std::vector<const huff_enc_table*> table_pointers;
  for (size_t c = 0; c < components; ++c) {
    uint8_t values[256];
    EXPECT_EQ(huff_code_lengths_table[variant](counts[c].data(), specs[c].bits, values), kernel_ok);
    int n = 0;
    // The counts per code length add up to the number of codes, which is how many entries of
    // values are meaningful; only those go into the DHT segment.
    for (uint8_t b : specs[c].bits) n += b;
    specs[c].values.assign(values, values + n);
    EXPECT_EQ(huff_enc_table_init_table[variant](specs[c].bits, values, &tables[c]), kernel_ok);
    table_pointers.push_back(&tables[c]);
  }
  // Room for 5 bytes per difference plus 16: a 61 by 23 image with one component gets 7031 bytes.
  // The capacity is also passed to the encoder.
  std::vector<uint8_t> entropy(height * width * components * 5 + 16);
  // The position and the state carry over from row to row, so the rows form one continuous bit
  // stream and must be coded from top to bottom.
  int32_t position = 0;
  huff_enc_state state;
  huff_enc_state_init_table[variant](&state);
  for (size_t y = 0; y < height; ++y) {
    std::vector<const int16_t*> rows;
    for (size_t c = 0; c < components; ++c) rows.push_back(differences[c][y].data());
    EXPECT_EQ(huff_encode_lossless_row_table[variant](rows.data(), w, static_cast<int32_t>(components),
                                                      entropy.data(), static_cast<int32_t>(entropy.size()),
                                                      &position, table_pointers.data(), &state, 0),
              kernel_ok);
  }
  // A last call without rows and with the final argument set to 1 writes out the bits still held
  // in the state. It may advance the position, so it has to precede the trimming below.
  EXPECT_EQ(
      huff_encode_lossless_row_table[variant](
          nullptr, 0, 0, entropy.data(), static_cast<int32_t>(entropy.size()), &position, nullptr, &state, 1),
      kernel_ok);
  entropy.resize(static_cast<size_t>(position));
  return test::lossless_stream(precision, static_cast<int>(width), static_cast<int>(height), predictor,
                               point_transform, specs, entropy);
}

TEST(LosslessDiff, CodedImagesDecodeInDcmtk) {
  // Without this check a missing tool would look like a refused stream, since
  // dcmtk_lossless_samples returns an empty result for both.
  if (!test::tool_available("dcmdjpeg")) GTEST_SKIP() << "dcmtk (dcmdjpeg) is not installed";
  struct image_case {
    int precision, components, point_transform, width, height;
  };
  const std::vector<image_case> cases = {
      {8, 1, 0, 61, 23},  {16, 1, 0, 40, 17}, {12, 3, 0, 33, 9},
      {16, 3, 0, 25, 11}, {8, 3, 2, 30, 10},  {12, 1, 3, 17, 5},
  };
  std::mt19937 rng(101);
  for (const image_case& c : cases) {
    // Smooth ramps with noise, reaching the top of the range (so that P = 16 has samples of 32768 and
    // more), and a few extreme jumps.
    const int bits = c.precision - c.point_transform;
    // The planes hold samples after the point transform, so P 8 with Pt 2 tops out at 63.
    const uint32_t top = (1u << bits) - 1;
    std::vector<std::vector<samples>> planes(c.components, std::vector<samples>(c.height, samples(c.width)));
    for (int k = 0; k < c.components; ++k)
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          // The ramp stays below top because 7 * k is at most 14 here: in the 40 by 17 image at P
          // 16 it ends at 65535 * 55 / 71 = 50766 before noise. The arithmetic is signed because
          // noise of -4 to 4 can take the value below 0 until the clamp.
          int64_t v =
              int64_t{top} * (x + y + 7 * k) / (c.width + c.height + 14) + static_cast<int>(rng() % 9) - 4;
          // About one sample in 31 jumps to an end of the range, which produces large differences
          // next to the small ones of the ramp.
          if (rng() % 31 == 0) v = rng() % 2 == 0 ? 0 : top;
          planes[k][y][x] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, top));
        }
    samples expected(size_t(c.width) * c.height * c.components);
    // The decoder undoes the point transform by shifting left, so a sample of 63 with Pt 2 is
    // expected as 252. Components alternate within a pixel: with three of them, component 1 of
    // pixel 2 in row 0 sits at index 7.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int k = 0; k < c.components; ++k)
          expected[(size_t(y) * c.width + x) * c.components + k] =
              static_cast<uint16_t>(planes[k][y][x] << c.point_transform);
    for (int predictor = 1; predictor <= 7; ++predictor) {
      // Only the first and the last runnable variant are taken, as each stream costs a run of the
      // external decoder.
      for (int v : {0, test::runnable_variants().back()}) {
        const std::vector<uint8_t> stream =
            encode_lossless(planes, c.precision, c.point_transform, predictor, v);
        // A fresh directory for each stream keeps a decoded file from an earlier run from being
        // read as this one's result.
        test::temp_dir dir;
        const auto decoded =
            test::dcmtk_lossless_samples(dir.path(), stream, c.precision, c.width, c.height, c.components);
        // The result must be present before it is dereferenced below, so an empty one ends the
        // test here.
        ASSERT_TRUE(decoded) << "dcmdjpeg refused P " << c.precision << " predictor " << predictor;
        EXPECT_EQ(*decoded, expected)
            << "P " << c.precision << ", " << c.components << " components, Pt " << c.point_transform
            << ", predictor " << predictor << ", variant " << v;
      }
    }
  }
}

}  // namespace
}  // namespace zot
