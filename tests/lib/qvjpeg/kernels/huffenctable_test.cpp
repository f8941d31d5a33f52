// Huffman tables for encoding: code lengths from counts (tie-breaks, the count limit, limiting to 16
// bits, the reserved code point), optimality against a heap-built Huffman code, equality with the
// tables libjpeg's -optimize writes for the same statistics; encoder lookup tables from DHT lists; block
// and value statistics; every variant against variant 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <queue>
#include <random>
#include <vector>

#include "lib/qvjpeg/kernels/encode/huffenc.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "lib/qvjpeg/kernels/zigzag.h"
#include "support/cjpeg_fixture.h"
#include "support/entropywriter.h"
#include "support/jpeg_kernel_scan.h"
#include "support/libjpeg_oracle.h"
#include "support/temp_dir.h"
#include "support/tool.h"
#include "variants.h"

namespace zot {
namespace {

using counts_t = std::vector<int32_t>;  // 257 entries

// One call's outcome. Equality compares the status, the 16 counts and just the listed part of the
// values, so bytes past the end of the list, which still hold the filler, cannot make two equal
// tables differ.
struct lengths_result {
  kernel_status status = 0;
  uint8_t bits[16];
  uint8_t values[256];
  // The number of values is the sum of the 16 counts. This holds only for a successful call: a
  // refused one leaves the filler, and 16 counts of 0xA5 add up to 2640, far more than the 256
  // values stored, so check the status before using the list or the equality.
  int listed() const {
    int n = 0;
    for (uint8_t b : bits) n += b;
    return n;
  }
  std::vector<uint8_t> value_list() const { return {values, values + listed()}; }
  bool operator==(const lengths_result& o) const {
    return status == o.status && std::memcmp(bits, o.bits, 16) == 0 && value_list() == o.value_list();
  }
};

lengths_result code_lengths(int variant, const counts_t& counts) {
  lengths_result r;
  // The filler lets the caller tell an untouched output from one that was written, which the
  // refused cases below rely on.
  std::memset(r.bits, 0xA5, sizeof(r.bits));
  std::memset(r.values, 0xA5, sizeof(r.values));
  r.status = huff_code_lengths_table[variant](counts.data(), r.bits, r.values);
  return r;
}

counts_t counts_of(const std::map<int, int32_t>& nonzero) {
  // Entry 256 stays 0 unless the map names it; it stands for the reserved code point, not for a
  // byte value.
  counts_t c(257, 0);
  for (const auto& [value, count] : nonzero) c[value] = count;
  return c;
}

// The code length of each value of a DHT list (0 when the value has none).
std::vector<int> value_lengths(const uint8_t* bits, const uint8_t* values) {
  std::vector<int> length(256, 0);
  // The list is ordered by code length, so k runs on across the lengths while l gives the length
  // of the value at k.
  for (int l = 1, k = 0; l <= 16; ++l)
    for (int i = 0; i < bits[l - 1]; ++i) length[values[k++]] = l;
  return length;
}

// The cost of an optimal (unlimited) Huffman code over the positive weights, by the textbook heap method.
int64_t optimal_cost(const std::vector<int64_t>& weights) {
  // std::greater turns the queue into a min-heap, so the two lightest subtrees come off first.
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> heap;
  for (int64_t w : weights)
    if (w > 0) heap.push(w);
  // A merge puts every symbol below it one bit deeper, so the sum of all merged weights equals the
  // sum of weight times length. Weights 5, 3 and 1 merge as 1 + 3 = 4 and 4 + 5 = 9, cost 13,
  // which is 5 * 1 + 3 * 2 + 1 * 2. A single weight costs 0.
  int64_t cost = 0;
  while (heap.size() > 1) {
    const int64_t a = heap.top();
    heap.pop();
    const int64_t b = heap.top();
    heap.pop();
    cost += a + b;
    heap.push(a + b);
  }
  return cost;
}

TEST(HuffCodeLengths, TieBreaksLimitsAndTheReservedCodePoint) {
  // With the reserved point's weight of 1 in front, the series 1, 2, 3, 5 and so on makes each
  // merged sum one of the two lightest nodes again. The tree becomes a chain: 37 leaves reach a
  // depth of 36.
  std::vector<int32_t> fibonacci = {1, 2};
  while (fibonacci.size() < 36)
    fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
  std::map<int, int32_t> fib, ones, tens, ones4, huge_subtrees, nine_bit_crowd;
  for (int v = 0; v < 36; ++v) fib[v] = fibonacci[v];
  for (int v = 0; v < 256; ++v) ones[v] = 1;
  for (int v = 0; v < 6; ++v) tens[v] = 10;
  // Two counts of 600000000 already sum to 1200000000, above the limit of 1000000000 that applies
  // to a single count, and all four sum to 2400000000, which no longer fits a signed 32-bit
  // integer.
  for (int v = 0; v < 4; ++v) ones4[v] = 1, huge_subtrees[v] = 600000000;
  for (int v = 1; v < 256; ++v) nine_bit_crowd[v] = 1;
  // 1000 outweighs the other 255 values and the reserved point together (256), so value 0 gets one
  // bit and the 256 equal leaves fill eight more levels below the other branch.
  nine_bit_crowd[0] = 1000;

  // One input with its expected table. When the expected status is a refusal, the bits and values
  // are not compared.
  struct lengths_case {
    const char* name;
    std::map<int, int32_t> counts;
    kernel_status status;
    std::vector<uint8_t> bits;  // leading code-length counts; the rest are 0
    std::vector<uint8_t> values;
  };
  std::vector<uint8_t> all_values(256);
  for (int v = 0; v < 256; ++v) all_values[v] = static_cast<uint8_t>(v);
  // The expected bits leave out the reserved point, which takes one of the longest codes. Counts 5
  // and 3 with its weight 1 give lengths 1, 2 and 2; dropping the reserved leaf leaves one code of
  // 1 bit and one of 2. With 256 equal counts there are 257 leaves, 255 at 8 bits and two at 9,
  // and one of those two is dropped.
  const std::vector<lengths_case> cases = {
      {"counts 5 and 3 give the codes 0 and 10", {{0, 5}, {1, 3}}, 0, {1, 1}, {0, 1}},
      {"one symbol gets one 1-bit code", {{77, 123456}}, 0, {1}, {77}},
      {"one symbol at the count limit", {{200, 1000000000}}, 0, {1}, {200}},
      {"256 equal counts: 255 codes of 8 bits and one of 9",
       ones,
       0,
       {0, 0, 0, 0, 0, 0, 0, 255, 1},
       all_values},
      {"a count above the limit gets no code", {{0, 1500000000}, {1, 1}, {2, 1}}, 0, {1, 1}, {1, 2}},
      {"four equal counts: the largest value takes the longest code", ones4, 0, {0, 3, 1}, {0, 1, 2, 3}},
      {"six equal counts: the smallest value takes the shortest code",
       tens,
       0,
       {0, 1, 5},
       {0, 1, 2, 3, 4, 5}},
      {"a Fibonacci series is deeper than 32 bits", fib, kernel_bad_table, {}, {}},
      // Sums above the count limit keep merging, so the symbols end in one tree and the table is usable.
      {"subtrees whose sums pass the limit", huge_subtrees, 0, {0, 3, 1}, {0, 1, 2, 3}},
      // 255 values and the reserved point share the 9-bit length: 256 codes of one length before the
      // reserved point is removed.
      {"256 codes of one length", nine_bit_crowd, 0, {1, 0, 0, 0, 0, 0, 0, 0, 255}, all_values},
      {"no symbol at all gives an empty table", {}, 0, {}, {}},
  };
  for (const lengths_case& c : cases) {
    for (int v : test::runnable_variants()) {
      const lengths_result r = code_lengths(v, counts_of(c.counts));
      EXPECT_EQ(r.status, c.status) << c.name << ", variant " << v;
      // A refused call must leave both outputs as they were, so the filler has to survive. The
      // rest of the loop body needs a real table and is skipped.
      if (c.status != kernel_ok) {
        EXPECT_EQ(r.bits[0], 0xA5) << "nothing is written: " << c.name;
        EXPECT_EQ(r.values[0], 0xA5) << "nothing is written: " << c.name;
        continue;
      }
      std::vector<uint8_t> bits = c.bits;
      bits.resize(16, 0);
      EXPECT_EQ(std::vector<uint8_t>(r.bits, r.bits + 16), bits) << c.name << ", variant " << v;
      EXPECT_EQ(r.value_list(), c.values) << c.name << ", variant " << v;
      // The lengths go straight into the encoder table builder, which refuses lists that use up
      // the all-ones code. This ties the two kernels together, and the empty table must be
      // accepted as well.
      huff_enc_table table;
      EXPECT_EQ(huff_enc_table_init_table[v](r.bits, r.values, &table), kernel_ok) << c.name;
    }
  }
  // The counts are only read.
  counts_t counts = counts_of({{3, 9}, {4, 2}});
  // The kernel gets a pointer to the caller's counts, so working in place would spoil them for a
  // later use; the copy exposes that.
  const counts_t before = counts;
  code_lengths(0, counts);
  EXPECT_EQ(counts, before);
  uint8_t bits[16], values[256];
  for (int v : test::runnable_variants()) {
    EXPECT_EQ(huff_code_lengths_table[v](nullptr, bits, values), kernel_null_pointer);
    EXPECT_EQ(huff_code_lengths_table[v](counts.data(), nullptr, values), kernel_null_pointer);
    EXPECT_EQ(huff_code_lengths_table[v](counts.data(), bits, nullptr), kernel_null_pointer);
  }
}

// Random statistics: skewed, flat, sparse, heavy-tailed and huge counts. Every table fits 16 bits and
// the code space without an all-ones code, and every variant builds the same; where no length needed
// limiting the code is optimal: with the reserved point (weight 1, longest code) it costs exactly what
// an optimal Huffman code of the same weights costs.
TEST(HuffCodeLengths, TablesAreOptimalValidAndTheSameInEveryVariant) {
  std::mt19937 rng(2024);
  int unlimited = 0, limited = 0;
  for (int round = 0; round < 600; ++round) {
    counts_t counts(257, 0);
    // Draws may hit the same value twice, and the later count then replaces the earlier one. So
    // this is an upper bound on the distinct symbols, and at least one is present because all
    // shapes give counts of 1 or more.
    const int symbols = 1 + static_cast<int>(rng() % 256);
    const int shape = round % 5;
    for (int i = 0; i < symbols; ++i) {
      const int v = static_cast<int>(rng() % 256);
      switch (shape) {
        case 0:
          counts[v] = 1 + static_cast<int32_t>(rng() % 1000);
          break;
        case 1:
          counts[v] = 1 + static_cast<int32_t>(rng() % 3);
          break;
        case 2:
          // Powers of two up to 2^27 give very uneven weights and deep trees, which is what makes
          // the 16-bit limiting step run.
          counts[v] = static_cast<int32_t>(1u << (rng() % 28));
          break;
        case 3:
          counts[v] = 1 + static_cast<int32_t>(std::exp(std::uniform_real_distribution<double>(0, 20)(rng)));
          break;
        default:
          // The range is 1 to 1000000000 inclusive, so the count limit itself is allowed. One more
          // would leave the symbol without a code and break the check below that a positive count
          // has a length.
          counts[v] = static_cast<int32_t>(rng() % 1000000000) + 1;
          break;
      }
    }
    const lengths_result r = code_lengths(0, counts);
    ASSERT_EQ(r.status, kernel_ok) << "round " << round;
    for (int v : test::runnable_variants()) EXPECT_EQ(code_lengths(v, counts), r) << "variant " << v;

    const std::vector<int> length = value_lengths(r.bits, r.values);
    int64_t kraft = 0, cost = 0;  // the code space in units of 2^-16
    int longest = 0;
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(length[v] > 0, counts[v] > 0) << "value " << v << " round " << round;
      if (length[v] == 0) continue;
      // A code of l bits covers 2^(16 - l) of the 65536 possible 16-bit patterns: 32768 for one
      // bit, 1 for sixteen bits.
      kraft += int64_t{1} << (16 - length[v]);
      cost += int64_t{counts[v]} * length[v];
      longest = std::max(longest, length[v]);
    }
    // Canonical codes fill the space from zero upwards, so at least one unused unit at the top
    // means that no code consists of 1-bits alone. Two 1-bit codes would reach 65536 and fail.
    EXPECT_LE(kraft, 65535) << "round " << round;
    huff_enc_table table;
    EXPECT_EQ(huff_enc_table_init_table[0](r.bits, r.values, &table), kernel_ok) << "round " << round;

    std::vector<int64_t> weights(counts.begin(), counts.end());
    // The kernel is given 0 here, but the optimal code must include the reserved point with its
    // weight of 1 for the two costs to be comparable.
    weights[256] = 1;
    const int64_t best = optimal_cost(weights);
    // Putting one leaf back at the longest length must fill the space exactly. Counts 5 and 3 have
    // lengths 1 and 2: 32768 + 16384 + 16384 = 65536, and the cost 11 plus 2 for the reserved
    // point is the optimal 13. A longest length of 16 may come from limiting, so those tables go
    // to the other branch.
    if (kraft + (int64_t{1} << (16 - longest)) == 65536 && longest < 16) {
      // A full tree with the reserved point at the longest length: no limiting took place.
      EXPECT_EQ(cost + longest, best) << "round " << round;
      ++unlimited;
    } else {
      // The reserved point, of weight 1, costs at most 16 bits, and no prefix code beats the
      // optimum. Limited tables can therefore only be checked against this lower bound.
      EXPECT_GE(cost + 16, best) << "round " << round;
      ++limited;
    }
  }
  // These floors make sure that the random data really reached both branches; otherwise the exact
  // comparison could pass without having run.
  EXPECT_GT(unlimited, 100);
  EXPECT_GT(limited, 10);
}

// cjpeg -optimize builds its tables with T.81 K.2 from the symbols of its own coefficients. The same
// statistics, gathered here with huff_block_statistics from libjpeg's reading of those coefficients in
// scan order, must give the very tables the stream carries.
TEST(HuffCodeLengths, MatchesTheTablesOfCjpegOptimize) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs (cjpeg) is not installed";
  const std::vector<test::cjpeg_case> cases = {
      {"gray q75", 203, 61, 1, 20, {"-quality", "75", "-optimize"}},
      {"gray q100 noisy", 96, 64, 1, 90, {"-quality", "100", "-optimize"}},
      {"colour 4:2:0 q90", 117, 83, 3, 10, {"-quality", "90", "-optimize"}},
      {"colour 4:4:4 q30", 64, 40, 3, 0, {"-quality", "30", "-sample", "1x1", "-optimize"}},
      {"colour 4:2:2 q98 noisy", 80, 48, 3, 100, {"-quality", "98", "-sample", "2x1", "-optimize"}},
  };
  for (const test::cjpeg_case& c : cases) {
    test::temp_dir dir;
    const std::vector<uint8_t> stream = test::make_cjpeg_stream(c, dir.path());
    ASSERT_FALSE(stream.empty()) << c.name;
    const auto scan = test::read_baseline_scan(stream);
    const auto coefficients = test::read_libjpeg_coefficients(stream);
    ASSERT_TRUE(scan && coefficients) << c.name;
    ASSERT_EQ(scan->components.size(), coefficients->components.size());

    for (int v : test::runnable_variants()) {
      // The rows have 257 entries so that they can be copied directly into a counts_t. Entry 256
      // stays 0, and the DC rows use only their first few entries.
      int32_t counts[2][4][257] = {};  // [DC, AC][table]
      // DC values are coded as differences from the previous block of the same component, so each
      // component needs its own predictor, starting at 0.
      std::vector<int16_t> last_dc(scan->components.size(), 0);
      // Counts are gathered per table rather than per component: components that select the same
      // table add to the same row, because one table has to serve them all.
      const auto add_block = [&](size_t ci, int row, int column) {
        const test::jpeg_scan_component& sc = scan->components[ci];
        EXPECT_EQ(
            huff_block_statistics_table[v](coefficients->components[ci].block(row, column),
                                           counts[0][sc.dc_table], counts[1][sc.ac_table], &last_dc[ci]),
            kernel_ok);
      };
      if (scan->interleaved) {
        // An MCU holds v rows of h blocks for each component. With 2 by 2 sampling, MCU row 1,
        // column 3 covers block rows 2 and 3 and columns 6 and 7. Blocks that merely fill up an
        // edge MCU are visited too, since they are coded in the stream. The order matters because
        // the DC differences depend on it.
        for (int mr = 0; mr < scan->mcu_rows; ++mr)
          for (int mc = 0; mc < scan->mcu_columns; ++mc)
            for (size_t ci = 0; ci < scan->components.size(); ++ci) {
              const test::jpeg_scan_component& sc = scan->components[ci];
              for (int by = 0; by < sc.v; ++by)
                for (int bx = 0; bx < sc.h; ++bx) add_block(ci, mr * sc.v + by, mc * sc.h + bx);
            }
      } else {
        // A scan of one component codes its own blocks row by row, without the filler blocks that
        // complete an MCU.
        const test::jpeg_scan_component& sc = scan->components[0];
        for (int row = 0; row < sc.height_in_blocks; ++row)
          for (int column = 0; column < sc.width_in_blocks; ++column) add_block(0, row, column);
      }
      int compared = 0;
      for (int kind = 0; kind < 2; ++kind) {
        for (int t = 0; t < 4; ++t) {
          if (!scan->table_present[kind][t]) continue;
          ++compared;
          // The table is rebuilt by the same variant that gathered the statistics, so a mismatch
          // may come from either kernel.
          const lengths_result r = code_lengths(v, counts_t(counts[kind][t], counts[kind][t] + 257));
          ASSERT_EQ(r.status, kernel_ok);
          EXPECT_EQ(std::vector<uint8_t>(r.bits, r.bits + 16),
                    std::vector<uint8_t>(scan->bits[kind][t], scan->bits[kind][t] + 16))
              << c.name << (kind == 0 ? " DC" : " AC") << " table " << t << " variant " << v;
          EXPECT_EQ(r.value_list(),
                    std::vector<uint8_t>(scan->values[kind][t], scan->values[kind][t] + r.listed()))
              << c.name << (kind == 0 ? " DC" : " AC") << " table " << t << " variant " << v;
        }
      }
      // One DC and one AC table for gray, two of each for colour. Without this count, a scan
      // reader that reported no tables would let the loop pass with nothing compared.
      EXPECT_EQ(compared, c.channels == 1 ? 2 : 4) << c.name;
    }
  }
}

// ---- encoder lookup tables

huff_enc_table enc_table(int variant, const test::huffman_spec& spec, kernel_status expect = kernel_ok) {
  huff_enc_table t;
  // The filler shows up in entries that the kernel fails to write. Unlike the code-length kernel,
  // this one has to clear its output when it refuses a list.
  std::memset(&t, 0x5A, sizeof(t));
  EXPECT_EQ(huff_enc_table_init_table[variant](spec.bits, spec.values.data(), &t), expect);
  return t;
}

TEST(HuffEncTableInit, CanonicalCodesOfDhtLists) {
  int32_t size = 0;
  // The size query is made on all six variants, not just the runnable ones. 1024 bytes are 256
  // entries of 4 bytes.
  for (int v = 0; v < 6; ++v) {
    EXPECT_EQ(huff_enc_table_size_table[v](&size), kernel_ok);
    EXPECT_EQ(size, 1024);
    EXPECT_EQ(huff_enc_table_size_table[v](nullptr), kernel_null_pointer);
  }
  for (int v : test::runnable_variants()) {
    // The typical tables of Annex K.3, against the tests' own canonical code builder.
    for (const test::huffman_spec& spec : {test::luminance_dc_spec(), test::luminance_ac_spec()}) {
      // An entry holds the code length above bit 16 and the code in the low 16 bits. A symbol
      // without a code is 0, which no real entry can be, as its length is at least 1.
      const huff_enc_table t = enc_table(v, spec);
      const test::huffman_codes codes(spec);
      for (int s = 0; s < 256; ++s)
        EXPECT_EQ(t.entries[s], codes.length[s] == 0 ? 0u : uint32_t(codes.length[s]) << 16 | codes.code[s])
            << "symbol " << s << " variant " << v;
    }
    test::huffman_spec one;
    one.bits[0] = 1;
    one.values = {9};
    EXPECT_EQ(enc_table(v, one).entries[9], 1u << 16);

    test::huffman_spec twice;  // a value listed twice keeps the code of its later place
    // The three 2-bit codes are 00, 01 and 10. Value 4 stands first and third, so its entry must
    // hold length 2 and code 2.
    twice.bits[1] = 3;
    twice.values = {4, 5, 4};
    EXPECT_EQ(enc_table(v, twice).entries[4], (2u << 16) | 2);

    test::huffman_spec overfull;  // two 1-bit codes leave none that is not all 1-bits
    overfull.bits[0] = 2;
    overfull.values = {1, 2};
    test::huffman_spec all_ones;  // 0, 10, 110, 1110 and 1111: the last code is all 1-bits
    all_ones.bits[0] = 1;
    all_ones.bits[1] = 1;
    all_ones.bits[2] = 1;
    all_ones.bits[3] = 2;
    all_ones.values = {1, 2, 3, 4, 5};
    test::huffman_spec too_many;  // 257 values
    // 255 codes of 9 bits and 2 of 10 bits take up only half of the code space, so the number of
    // values is the sole reason for refusal. The total is split over two lengths because a count
    // is one byte.
    too_many.bits[8] = 255;
    too_many.bits[9] = 2;
    too_many.values.assign(257, 0);
    for (const test::huffman_spec* bad : {&overfull, &all_ones, &too_many}) {
      const huff_enc_table t = enc_table(v, *bad, kernel_bad_table);
      for (uint32_t e : t.entries) ASSERT_EQ(e, 0u) << "a refused table is all zero";
    }
    huff_enc_table t;
    // The list is unusable as well, yet the null pointer is what must be reported, so the pointer
    // checks come before the check of the counts.
    EXPECT_EQ(huff_enc_table_init_table[v](too_many.bits, nullptr, &t), kernel_null_pointer);
    EXPECT_EQ(huff_enc_table_init_table[v](nullptr, one.values.data(), &t), kernel_null_pointer);
    EXPECT_EQ(huff_enc_table_init_table[v](one.bits, one.values.data(), nullptr), kernel_null_pointer);
  }
  // Counts totalling 257 are refused before the value list is read (one value, on the heap, so that a
  // read past it would be caught by the address sanitizer).
  test::huffman_spec too_many;
  too_many.bits[15] = 255;
  too_many.bits[14] = 2;
  const std::vector<uint8_t> one_value(1, 0);
  huff_enc_table t;
  EXPECT_EQ(huff_enc_table_init_table[0](too_many.bits, one_value.data(), &t), kernel_bad_table);
}

TEST(HuffEncTableInit, RandomListsBuildAlikeInEveryVariant) {
  std::mt19937 rng(7);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    test::huffman_spec spec = test::random_spec(rng, {}, 1 + static_cast<int>(rng() % 255), round % 2 == 0);
    if (round % 7 == 0)
      spec.bits[rng() % 16] += static_cast<uint8_t>(1 + rng() % 3);  // now and then overfull
    // The raised counts may call for more values than the list has. Zeros fill it up to 256, the
    // most a usable table can list, and a repeated value is allowed.
    spec.values.resize(256, 0);
    huff_enc_table t0;
    const kernel_status s0 = huff_enc_table_init_table[0](spec.bits, spec.values.data(), &t0);
    refused += s0 != kernel_ok;
    for (int v : test::runnable_variants()) {
      huff_enc_table t;
      EXPECT_EQ(huff_enc_table_init_table[v](spec.bits, spec.values.data(), &t), s0) << "variant " << v;
      // t starts uninitialised, so equal bytes also show that the kernel wrote the whole table,
      // including when it refused the list.
      EXPECT_EQ(std::memcmp(&t, &t0, sizeof(t)), 0) << "variant " << v;
    }
  }
  EXPECT_GT(refused, 10);
}

// ---- statistics

using symbol_counts = std::map<int, int32_t>;

// Keeping only the nonzero entries lets the expected counts be written as short maps, and a
// failure prints just the symbols that matter.
symbol_counts nonzero_counts(const int32_t* counts, int n) {
  symbol_counts m;
  for (int i = 0; i < n; ++i)
    if (counts[i] != 0) m[i] = counts[i];
  return m;
}

TEST(HuffStatistics, SymbolsOfOneBlock) {
  // One block with its expected symbol counts. For a refused block, dc and ac hold what was
  // counted before the walk stopped.
  struct block_case {
    const char* name;
    std::map<int, int16_t> zigzag;  // nonzero coefficients by zig-zag position (0 is the DC)
    int16_t last_dc;
    kernel_status status;
    symbol_counts dc, ac;
    int16_t new_last_dc;
  };
  // A category is the number of bits in the magnitude: 5 gives 3, -3 gives 2. An AC symbol is the
  // zero run times 16 plus the category. Position 63 alone follows 62 zeros, which are three runs
  // of 16 and 14 more, hence 0xF0 three times and then 0xE1. The difference 20000 - (-20000) =
  // 40000 needs 16 bits and has no code, but the last DC still moves on to 20000.
  const std::vector<block_case> cases = {
      {"DC only: its category and one EOB", {{0, 5}}, 0, 0, {{3, 1}}, {{0x00, 1}}, 5},
      {"a difference of -3 from the last DC", {{0, 7}}, 10, 0, {{2, 1}}, {{0x00, 1}}, 7},
      {"only position 63: three ZRL, run 14, no EOB", {{63, 1}}, 0, 0, {{0, 1}}, {{0xF0, 3}, {0xE1, 1}}, 0},
      {"32 zeros then -3: two ZRL, run 0, EOB",
       {{33, -3}},
       0,
       0,
       {{0, 1}},
       {{0xF0, 2}, {0x02, 1}, {0x00, 1}},
       0},
      {"AC category 14", {{1, -16383}, {2, 1}}, 0, 0, {{0, 1}}, {{0x0E, 1}, {0x01, 1}, {0x00, 1}}, 0},
      {"a DC difference of category 16", {{0, 20000}}, -20000, kernel_no_code, {}, {}, 20000},
      {"an AC value of category 15 after counted symbols",
       {{3, 1}, {9, 16384}},
       0,
       kernel_no_code,
       {{0, 1}},
       {{0x21, 1}},
       0},
      {"an AC value of -32768", {{1, -32768}}, 0, kernel_no_code, {{0, 1}}, {}, 0},
  };
  for (const block_case& c : cases) {
    int16_t block[64] = {};
    // The cases are written by zig-zag position while the kernel takes blocks in natural order, so
    // each position is mapped first.
    for (const auto& [k, value] : c.zigzag) block[kernel_zigzag_natural[k]] = value;
    for (int v : test::runnable_variants()) {
      int32_t dc[16] = {}, ac[256] = {};
      // The kernel overwrites the predictor, so every variant has to start from a fresh copy.
      int16_t last = c.last_dc;
      EXPECT_EQ(huff_block_statistics_table[v](block, dc, ac, &last), c.status)
          << c.name << ", variant " << v;
      EXPECT_EQ(nonzero_counts(dc, 16), c.dc) << c.name << ", variant " << v;
      EXPECT_EQ(nonzero_counts(ac, 256), c.ac) << c.name << ", variant " << v;
      EXPECT_EQ(last, c.new_last_dc) << c.name << ", variant " << v;
    }
  }
  int16_t block[64] = {}, last = 0;
  int32_t dc[16], ac[256], counts[17] = {};
  for (int v : test::runnable_variants()) {
    EXPECT_EQ(huff_block_statistics_table[v](nullptr, dc, ac, &last), kernel_null_pointer);
    EXPECT_EQ(huff_block_statistics_table[v](block, nullptr, ac, &last), kernel_null_pointer);
    EXPECT_EQ(huff_block_statistics_table[v](block, dc, nullptr, &last), kernel_null_pointer);
    EXPECT_EQ(huff_block_statistics_table[v](block, dc, ac, nullptr), kernel_null_pointer);
    // The five values fall into categories 16, 0, 8, 1 and 15. The magnitude of -32768 needs 16
    // bits, which is why counts has 17 entries.
    for (const int16_t value : {int16_t{-32768}, int16_t{0}, int16_t{255}, int16_t{-1}, int16_t{32767}})
      EXPECT_EQ(huff_value_statistics_table[v](&value, counts), kernel_ok);
    EXPECT_EQ(huff_value_statistics_table[v](nullptr, counts), kernel_null_pointer);
    EXPECT_EQ(huff_value_statistics_table[v](&last, nullptr), kernel_null_pointer);
  }
  // The counts are not cleared between variants, so each of the five categories must end up at the
  // number of variants run.
  const int variants = static_cast<int>(test::runnable_variants().size());
  EXPECT_EQ(nonzero_counts(counts, 17),
            (symbol_counts{{0, variants}, {1, variants}, {8, variants}, {15, variants}, {16, variants}}));
}

// Random blocks, sparse and dense, counted by every variant and by the tests' own T.81 symbol walk.
TEST(HuffStatistics, RandomBlocksCountLikeTheSymbolsTheyCodeTo) {
  for (int v : test::runnable_variants()) {
    int32_t dc[16] = {}, ac[256] = {}, expected_dc[16] = {}, expected_ac[256] = {};
    int16_t last = 0, expected_last = 0;
    // Reseeding inside the loop gives all variants the same sequence of blocks.
    std::mt19937 blocks(5);
    for (int round = 0; round < 2000; ++round) {
      int16_t block[64] = {};
      // A coefficient is drawn with a chance of density / 64, so blocks range from nearly empty to
      // full. The values lie within -1023 to 1023, and the right shift by up to 9 favours small
      // magnitudes.
      const int density = 1 + static_cast<int>(blocks() % 64);
      for (int i = 0; i < 64; ++i)
        if (static_cast<int>(blocks() % 64) < density)
          block[i] = static_cast<int16_t>(static_cast<int>(blocks() % 2047) - 1023) >> (blocks() % 10);
      // The DC replaces whatever the loop put there. Within -2047 to 2047 a difference is at most
      // 4094, which needs 12 bits, so no block should be refused.
      block[0] = static_cast<int16_t>(static_cast<int>(blocks() % 4095) - 2047);
      ASSERT_EQ(huff_block_statistics_table[v](block, dc, ac, &last), kernel_ok);
      // The expected side keeps its own predictor instead of reading the kernel's, so a wrong
      // update of last shows up in the DC counts and in the final comparison.
      const int difference = block[0] - expected_last;
      expected_last = block[0];
      for (uint8_t s : test::block_symbols(block, difference, true)) ++expected_dc[s];
      for (uint8_t s : test::block_symbols(block, difference, false)) ++expected_ac[s];
    }
    EXPECT_EQ(nonzero_counts(dc, 16), nonzero_counts(expected_dc, 16)) << "variant " << v;
    EXPECT_EQ(nonzero_counts(ac, 256), nonzero_counts(expected_ac, 256)) << "variant " << v;
    EXPECT_EQ(last, expected_last);
  }
}

}  // namespace
}  // namespace zot
