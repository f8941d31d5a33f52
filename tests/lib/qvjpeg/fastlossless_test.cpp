// The fast lossless row decoder: block sizes, which tables each kind of lookup table takes, hand-made
// data for the bit rules (a byte after 0xFF always passed over, category 16 without extra bits, where a
// row leaves the input), failing codes that leave the block as it was, and random tables and differences
// coded by the tests' own entropy coder coming back through every decoder, row after row.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "lib/qvjpeg/fastlossless.h"
#include "support/entropywriter.h"

namespace zot {
namespace {

using test::huffman_spec;

// A block built for the given tables (one per slot; an empty spec leaves the slot without symbols).
class built_block {
 public:
  built_block(const std::vector<huffman_spec>& specs, bool direct) : specs_(specs) {
    for (const huffman_spec& s : specs_) {
      nsym_.push_back(static_cast<int>(s.values.size()));
      values_.push_back(s.values.data());
      bits_.push_back(s.bits);
    }
    const int count = static_cast<int>(specs_.size());
    const int size =
        direct ? lossless_table_size_direct(count, nsym_.data()) : lossless_table_size(count, nsym_.data());
    memory_.assign(static_cast<size_t>(size) / 8 + 1, 0);
    result = direct ? lossless_table_build_direct(count, nsym_.data(), values_.data(), bits_.data(), block())
                    : lossless_table_build(count, nsym_.data(), values_.data(), bits_.data(), block());
  }
  lossless_table_block* block() { return reinterpret_cast<lossless_table_block*>(memory_.data()); }
  int result = 0;

 private:
  std::vector<huffman_spec> specs_;
  std::vector<int> nsym_;
  std::vector<const uint8_t*> values_;
  std::vector<const uint8_t*> bits_;
  std::vector<uint64_t> memory_;
};

huffman_spec spec(std::vector<int> counts, std::vector<uint8_t> values) {
  huffman_spec s;
  for (size_t i = 0; i < counts.size(); ++i) s.bits[i] = static_cast<uint8_t>(counts[i]);
  s.values = std::move(values);
  return s;
}

TEST(FastLossless, BlockSizesCountCodesAndArraysPerTable) {
  const int base = static_cast<int>(sizeof(lossless_table_block));
  const int twelve[1] = {12};
  EXPECT_EQ(lossless_table_size(1, twelve), base + 96 + 2560);
  EXPECT_EQ(lossless_table_size_direct(1, twelve), base + 96 + 262140);
  const int mixed[3] = {12, 0, 17};
  EXPECT_EQ(lossless_table_size(3, mixed), base + 96 + 2560 + 136 + 2560);
  EXPECT_EQ(lossless_table_size(0, nullptr), base);
  EXPECT_EQ(lossless_table_size_direct(-1, nullptr), base);
}

TEST(FastLossless, BuildersTakeTheTablesTheirKindCanHold) {
  // Categories 0 to 12 in codes of 2 to 9 bits: the long codes share their first 8 bits.
  const huffman_spec short_and_long =
      spec({0, 2, 2, 2, 1, 1, 1, 1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  // Three 9-bit codes: the third starts another 8-bit prefix.
  const huffman_spec spanning = spec({0, 2, 2, 2, 1, 1, 1, 0, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  struct build_case {
    const char* name;
    std::vector<huffman_spec> tables;
    int two_level, direct;
  };
  const std::vector<build_case> cases = {
      {"codes of up to 8 bits", {spec({0, 2, 3}, {0, 1, 2, 3, 4})}, 0, 0},
      {"9- and 10-bit codes under one prefix",
       {spec({1, 1, 1, 1, 1, 1, 1, 0, 1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
       0,
       0},
      {"short and 9-bit codes", {short_and_long}, 0, 0},
      {"long codes under two prefixes", {spanning}, -3, 0},
      {"an empty slot between tables", {short_and_long, {}, spanning}, -3, 0},
      {"a symbol value above 16", {spec({0, 2}, {0, 17})}, -3, -3},
      {"counts announce more codes than symbols", {spec({0, 3}, {0, 1})}, -2, -2},
      {"three codes of one bit", {spec({3}, {0, 1, 2})}, -2, -2},
      {"a 16-bit all-ones code",
       {spec({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2},
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
       -2,
       -2},
      {"eighteen symbols", {spec({0, 0, 0, 0, 0, 18}, std::vector<uint8_t>(18, 1))}, -2, -2},
  };
  for (const build_case& k : cases) {
    EXPECT_EQ(built_block(k.tables, false).result, k.two_level) << k.name;
    EXPECT_EQ(built_block(k.tables, true).result, k.direct) << k.name;
  }
  const int one[1] = {2};
  const uint8_t* values[1] = {nullptr};
  const uint8_t* bits[1] = {nullptr};
  EXPECT_EQ(lossless_table_build(1, one, values, bits, nullptr), -1);
  EXPECT_EQ(lossless_table_build_direct(1, one, values, bits, nullptr), -1);

  // Without long codes every second-level entry is empty, and the first level past the last short code.
  built_block b({spec({0, 2, 3}, {0, 1, 2, 3, 4})}, false);
  const lossless_table& t = b.block()->records[0];
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t.second_category[i], 255) << i;
  EXPECT_EQ(t.total[0xDF], 3 + 4);  // 110 followed by 4 extra bits
  EXPECT_EQ(t.total[0xE0], 255);
  // Codes and extra bits inside the first 8 bits decode in one lookup: 00 (category 0), 01 1 (+1).
  EXPECT_EQ(t.total[0x00], 2);
  EXPECT_EQ(t.difference[0x00], 0);
  EXPECT_EQ(t.total[0x60], 3);
  EXPECT_EQ(t.difference[0x60], 1);
  EXPECT_EQ(t.difference[0x40], -1);
}

// One component, categories 0 (code 0) and 7 (code 1): each byte 1xxxxxxx is one difference.
TEST(FastLossless, ByteAfterFFIsAlwaysPassedOverAndTheRowEndIsWrittenBack) {
  built_block b({spec({2}, {0, 7})}, false);
  ASSERT_EQ(b.result, 0);
  lossless_table_block* block = b.block();
  const uint8_t data[] = {0xFF, 0x37, 0x80, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  *lossless_input_slot(block) = data;
  ASSERT_EQ(lossless_reset_bits(block), 0);
  int16_t row[3] = {};
  ASSERT_EQ(lossless_decode_row_1(2, 0, block, row), 0);
  EXPECT_EQ(row[0], 127);
  EXPECT_EQ(row[1], -127);
  // Two whole bytes used: the next is whole.
  EXPECT_EQ(block->input, data + 3);
  EXPECT_EQ(block->bits_left, 8);
  // Then category 7 with extra bits 1000000 (64) and three differences of category 0.
  ASSERT_EQ(lossless_decode_row_1(3, 0, block, row), 0);
  EXPECT_EQ(row[0], 64);
  EXPECT_EQ(row[1], 0);
  EXPECT_EQ(row[2], 0);
  EXPECT_EQ(block->input, data + 4);
  EXPECT_EQ(block->bits_left, 6);
  // The direct kind reads the same.
  built_block d({spec({2}, {0, 7})}, true);
  *lossless_input_slot(d.block()) = data;
  ASSERT_EQ(lossless_decode_row_direct_1(2, 0, d.block(), row), 0);
  EXPECT_EQ(row[0], 127);
  EXPECT_EQ(row[1], -127);
  EXPECT_EQ(d.block()->input, data + 3);
}

TEST(FastLossless, CategorySixteenHasNoExtraBits) {
  // Category 16 is code 0, category 0 code 10, category 1 code 11.
  for (bool direct : {false, true}) {
    built_block b({spec({1, 2}, {16, 0, 1})}, direct);
    ASSERT_EQ(b.result, 0);
    // 0 10 0 111 0 | 10: 32768, 0, 32768, +1, 32768, 0.
    const uint8_t data[24] = {0x4E, 0x80};
    *lossless_input_slot(b.block()) = data;
    int16_t row[6] = {};
    const int r = direct ? lossless_decode_row_direct_1(6, 0, b.block(), row)
                         : lossless_decode_row_1(6, 0, b.block(), row);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(std::vector<int16_t>(row, row + 6), (std::vector<int16_t>{-32768, 0, -32768, 1, -32768, 0}));
    EXPECT_EQ(b.block()->input, data + 1);
    EXPECT_EQ(b.block()->bits_left, 6);
  }
}

TEST(FastLossless, ACodeWithoutEntryFailsAndLeavesTheBlock) {
  // Codes 00, 01 and 100: a first byte from 101 on has no code.
  built_block b({spec({0, 2, 1}, {0, 1, 2})}, false);
  ASSERT_EQ(b.result, 0);
  lossless_table_block* block = b.block();
  const uint8_t data[24] = {0x00, 0xA0};
  *lossless_input_slot(block) = data;
  block->bits_left = 6;
  int16_t row[8] = {};
  EXPECT_EQ(lossless_decode_row_1(8, 0, block, row), -2);
  EXPECT_EQ(block->input, data);
  EXPECT_EQ(block->bits_left, 6);
  // The direct kind has only the all-ones window without an entry; an empty record fails every kind.
  const uint8_t ones[24] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
  built_block d({spec({0, 2, 1}, {0, 1, 2})}, true);
  *lossless_input_slot(d.block()) = ones;
  EXPECT_EQ(lossless_decode_row_direct_1(1, 0, d.block(), row), -2);
  EXPECT_EQ(lossless_decode_row_1(1, 1, block, row), -2);
  EXPECT_EQ(lossless_decode_row_1(1, 16, block, row), -2);
}

TEST(FastLossless, InterleavedRowsUseTheRecordOfEachComponent) {
  // Slot 0: categories 0 (0) and 1 (1); slot 1 empty; slot 2: category 2 (0) and 0 (1).
  built_block b({spec({2}, {0, 1}), {}, spec({2}, {2, 0})}, false);
  ASSERT_EQ(b.result, 0);
  lossless_table_block* block = b.block();
  // By default component k takes record k when it holds a table, else record 0.
  EXPECT_EQ(std::vector<int>(block->component_record, block->component_record + 4),
            (std::vector<int>{0, 0, 2, 0}));
  const int selectors[3] = {2, 0, 2};
  ASSERT_EQ(lossless_select_tables(block, selectors, 3), 0);
  const int bad[1] = {16};
  EXPECT_EQ(lossless_select_tables(block, bad, 1), -2);
  // Pixel 0: 0 11 (+3, record 2), 11 (+1, record 0), 1 (0, record 2); pixel 1: 0 00 (-3), 0 (0), 0 00.
  // 0111 1100 0000 0 -> 0x7C 0x00
  const uint8_t data[32] = {0x7C, 0x00};
  *lossless_input_slot(block) = data;
  int16_t r0[2], r1[2], r2[2];
  int16_t* rows[3] = {r0, r1, r2};
  ASSERT_EQ(lossless_decode_row_3(2, block, rows), 0);
  EXPECT_EQ(r0[0], 3);
  EXPECT_EQ(r1[0], 1);
  EXPECT_EQ(r2[0], 0);
  EXPECT_EQ(r0[1], -3);
  EXPECT_EQ(r1[1], 0);
  EXPECT_EQ(r2[1], -3);
}

TEST(FastLossless, FusedRowsStartFromTheSeedThenFromTheRowAbove) {
  // Every difference is category 1 (code 0): bit 1 gives +1, bit 0 gives -1.
  built_block b({spec({1}, {1})}, false);
  ASSERT_EQ(b.result, 0);
  lossless_table_block* block = b.block();
  // Row 1: +1 -1 +1 for each of 3 components over 2 pixels; row 2: -1 ...
  // Bits per difference are "0x": row 1 = 01 00 01 | 00 01 00, row 2 = 00 00 00 | 01 01 01.
  const uint8_t data[32] = {0x44, 0x40, 0x15};
  *lossless_input_slot(block) = data;
  int first_row = 1;
  uint8_t out8[6];
  ASSERT_EQ(lossless_decode_row_fused8_3(2, block, out8, &first_row), 0);
  EXPECT_EQ(first_row, 0);
  EXPECT_EQ(std::vector<uint8_t>(out8, out8 + 6), (std::vector<uint8_t>{129, 127, 129, 128, 128, 128}));
  EXPECT_EQ(block->first_samples[0], 129);
  ASSERT_EQ(lossless_decode_row_fused8_3(2, block, out8, &first_row), 0);
  EXPECT_EQ(std::vector<uint8_t>(out8, out8 + 6), (std::vector<uint8_t>{128, 126, 128, 129, 127, 129}));

  // The same data at 16 bits starts from 32768.
  *lossless_input_slot(block) = data;
  block->bits_left = 8;
  first_row = 1;
  uint16_t out16[6];
  ASSERT_EQ(lossless_decode_row_fused16_3(2, block, reinterpret_cast<uint8_t*>(out16), &first_row), 0);
  EXPECT_EQ(std::vector<uint16_t>(out16, out16 + 6),
            (std::vector<uint16_t>{32769, 32767, 32769, 32768, 32768, 32768}));
}

// ---- random tables and data through every decoder

struct coded_rows {
  std::vector<uint8_t> bytes;                 // the entropy-coded data with a zero tail
  std::vector<std::vector<int>> differences;  // per row: width x n differences, pixel by pixel
};

// Random differences of the categories each table holds, coded row after row with no padding between.
coded_rows code_rows(std::mt19937& rng, const std::vector<huffman_spec>& specs, const int* records, int n,
                     int width, int rows) {
  std::vector<test::huffman_codes> codes;
  for (const huffman_spec& s : specs) codes.emplace_back(s);
  coded_rows out;
  test::bit_writer w;
  for (int y = 0; y < rows; ++y) {
    std::vector<int> row;
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < n; ++k) {
        const huffman_spec& s = specs[records[k]];
        const int c = s.values[rng() % s.values.size()];
        int d = 0;
        if (c == 16) {
          d = 32768;
        } else if (c > 0) {
          d = static_cast<int>(rng() % (1u << (c - 1))) + (1 << (c - 1));
          if (rng() & 1) d = -d;
        }
        test::encode_difference(w, d, codes[records[k]]);
        row.push_back(d);
      }
    }
    out.differences.push_back(row);
  }
  w.flush();
  out.bytes = w.bytes;
  // The decoders read ahead without bounds checks; the test gives them room as the library does.
  out.bytes.resize(out.bytes.size() + 64 + 9 * static_cast<size_t>(width) * n, 0);
  return out;
}

using difference_decoder = int (*)(int, lossless_table_block*, int16_t* const*);
using fused_decoder = int (*)(int, lossless_table_block*, uint8_t*, int*);

difference_decoder differences_for(int n, bool direct) {
  if (n == 3) return direct ? lossless_decode_row_direct_3 : lossless_decode_row_3;
  return direct ? lossless_decode_row_direct_4 : lossless_decode_row_4;
}

fused_decoder fused_for(int n, bool direct, bool wide) {
  if (direct) return n == 3 ? lossless_decode_row_direct_fused16_3 : lossless_decode_row_direct_fused16_4;
  if (wide) return n == 3 ? lossless_decode_row_fused16_3 : lossless_decode_row_fused16_4;
  return n == 3 ? lossless_decode_row_fused8_3 : lossless_decode_row_fused8_4;
}

TEST(FastLossless, RandomTablesAndDifferencesComeBackRowAfterRow) {
  std::mt19937 rng(20240611);
  int direct_only = 0;
  for (int round = 0; round < 120; ++round) {
    const int n = round % 3 == 0 ? 1 : (round % 3 == 1 ? 3 : 4);
    const int width = 1 + static_cast<int>(rng() % 40);
    const int rows = 1 + static_cast<int>(rng() % 5);
    std::vector<huffman_spec> specs;
    const int tables = 1 + static_cast<int>(rng() % 3);
    for (int t = 0; t < tables; ++t) {
      std::vector<uint8_t> categories;
      const int count = 1 + static_cast<int>(rng() % 17);
      for (int i = 0; i < count; ++i) categories.push_back(static_cast<uint8_t>(rng() % 17));
      specs.push_back(test::random_spec(rng, categories, 0, (rng() & 1) != 0));
    }
    int records[4];
    for (int k = 0; k < 4; ++k) records[k] = static_cast<int>(rng() % tables);
    const coded_rows coded = code_rows(rng, specs, records, n, width, rows);
    for (bool direct : {false, true}) {
      for (bool fused : {false, true}) {
        built_block b(specs, direct);
        if (!direct && b.result == -3) {
          ++direct_only;
          continue;
        }
        ASSERT_EQ(b.result, 0) << "round " << round;
        lossless_table_block* block = b.block();
        ASSERT_EQ(lossless_select_tables(block, records, n), 0);
        *lossless_input_slot(block) = coded.bytes.data();
        const bool wide = direct || (rng() & 1) != 0;
        const uint32_t mask = wide ? 0xFFFF : 0xFF;
        int first_row = 1;
        std::vector<uint32_t> above(static_cast<size_t>(n), 0);
        for (int y = 0; y < rows; ++y) {
          const std::vector<int>& expected = coded.differences[static_cast<size_t>(y)];
          const std::string where = "round " + std::to_string(round) + " row " + std::to_string(y) +
                                    (direct ? " direct" : " two-level") + (fused ? " fused" : "");
          if (!fused) {
            std::vector<std::vector<int16_t>> out(4, std::vector<int16_t>(static_cast<size_t>(width)));
            int16_t* list[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
            const int r = n == 1 ? (direct ? lossless_decode_row_direct_1(width, records[0], block, list[0])
                                           : lossless_decode_row_1(width, records[0], block, list[0]))
                                 : differences_for(n, direct)(width, block, list);
            ASSERT_EQ(r, 0) << where;
            for (int x = 0; x < width; ++x)
              for (int k = 0; k < n; ++k)
                ASSERT_EQ(out[k][x], static_cast<int16_t>(expected[x * n + k])) << where << " x " << x;
            continue;
          }
          std::vector<uint8_t> out(static_cast<size_t>(width) * n * 2);
          int r;
          if (n == 1) {
            r = direct
                    ? lossless_decode_row_direct_fused16_1(width, records[0], block, out.data(), &first_row)
                    : (wide ? lossless_decode_row_fused16_1(width, records[0], block, out.data(), &first_row)
                            : lossless_decode_row_fused8_1(width, records[0], block, out.data(), &first_row));
          } else {
            r = fused_for(n, direct, wide)(width, block, out.data(), &first_row);
          }
          ASSERT_EQ(r, 0) << where;
          EXPECT_EQ(first_row, 0) << where;
          // Predictor 1: the first sample from the seed or the row above, the others from the left.
          for (int k = 0; k < n; ++k) {
            uint32_t s = (y == 0 ? (mask + 1) / 2 : above[k]) + static_cast<uint32_t>(expected[k]);
            above[k] = s & mask;
            for (int x = 0; x < width; ++x) {
              if (x > 0) s += static_cast<uint32_t>(expected[x * n + k]);
              uint32_t got = out[static_cast<size_t>(x) * n + k];
              if (wide) {
                uint16_t v;
                std::memcpy(&v, &out[2 * (static_cast<size_t>(x) * n + k)], 2);
                got = v;
              }
              ASSERT_EQ(got, s & mask) << where << " x " << x << " component " << k;
            }
          }
        }
      }
    }
  }
  // Some random tables need the direct kind.
  EXPECT_GT(direct_only, 0);
}

}  // namespace
}  // namespace zot
