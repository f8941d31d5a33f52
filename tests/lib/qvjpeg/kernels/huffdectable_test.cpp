// Huffman decoding tables and states: the table built from BITS and HUFFVAL (prefix entries, canonical
// arrays), refusal of counts that overfill their code space at any length, and the record sizes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "lib/qvjpeg/kernels/kernels.h"
#include "support/entropywriter.h"
#include "variants.h"

namespace zot {
namespace {

using test::huffman_spec;

struct built {
  kernel_status status;
  huff_dec_table table;
};

built build(int variant, const uint8_t* bits, const uint8_t* values) {
  built b;
  // The kernel gets a table full of 0xA5 bytes, so zeros found after a refusal were written by the
  // kernel and were not there by chance.
  std::memset(&b.table, 0xA5, sizeof(b.table));
  b.status = huff_dec_table_init_table[variant](bits, values, &b.table);
  return b;
}

bool all_zero(const huff_dec_table& t) {
  const auto* p = reinterpret_cast<const uint8_t*>(&t);
  // Looks at the raw bytes of the record, so a field added later is covered without a change here.
  for (size_t i = 0; i < sizeof(t); ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(HuffDecTable, SizesAndStateReset) {
  int32_t size = 0;
  EXPECT_EQ(huff_dec_table_size(&size), kernel_ok);
  // Pins the size of the record. A field added, dropped or widened shows up here first.
  EXPECT_EQ(size, 1644);
  EXPECT_EQ(huff_dec_state_size(&size), kernel_ok);
  EXPECT_EQ(size, 24);
  EXPECT_EQ(huff_dec_table_size(nullptr), kernel_null_pointer);
  EXPECT_EQ(huff_dec_state_size(nullptr), kernel_null_pointer);
  EXPECT_EQ(huff_dec_state_init(nullptr), kernel_null_pointer);
  // Each field starts out nonzero, so one that the reset missed would keep its old value.
  huff_dec_state state{0xFFFFFFFF, 7, 9, 7, 3, 12345};
  EXPECT_EQ(huff_dec_state_init(&state), kernel_ok);
  EXPECT_EQ(state.bit_buffer, 0u);
  EXPECT_EQ(state.reserved0, 0);
  EXPECT_EQ(state.bit_count, 0);
  EXPECT_EQ(state.reserved1, 0);
  EXPECT_EQ(state.block_positions, 0);
  EXPECT_EQ(state.reserved2, 12345);  // the sixth word is the caller's
}

TEST(HuffDecTable, NullPointersWriteNothing) {
  // One code of 1 bit makes a valid table. Only the null pointer can be the reason for each
  // refusal below.
  const uint8_t bits[16] = {1};
  const uint8_t values[1] = {5};
  huff_dec_table t;
  std::memset(&t, 0xA5, sizeof(t));
  for (int v : test::runnable_variants()) {
    EXPECT_EQ(huff_dec_table_init_table[v](nullptr, values, &t), kernel_null_pointer);
    EXPECT_EQ(huff_dec_table_init_table[v](bits, nullptr, &t), kernel_null_pointer);
    EXPECT_EQ(huff_dec_table_init_table[v](bits, values, nullptr), kernel_null_pointer);
    // One byte inside the record stands for the whole: a build that cleared the table before
    // checking its pointers would have changed it.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&t)[100], 0xA5);
  }
}

struct counts_case {
  const char* name;
  std::array<uint8_t, 16> bits;  // codes of lengths 1 to 16
  kernel_status status;
};

// Counts that fit their code space are built; counts that overfill it at any length, or that would need
// a 16-bit code of all ones, are refused and leave the table all zero.
TEST(HuffDecTable, RefusesCountsThatOverfillTheCodeSpace) {
  // A code of length n takes up 2^(16 - n) of the 65536 codes of 16 bits. One code each of 1 to 15
  // bits leaves two: three more overfill the space, two would use the code of all ones, one fits.
  // At 9 bits, 255 codes of 8 bits take 510 of 512 places, so 3 more are too many. 2 more would
  // fill the space exactly, but make 257 codes.
  const std::vector<counts_case> cases = {
      {"no codes", {}, kernel_ok},
      {"one code of 1 bit", {1}, kernel_ok},
      {"256 codes: 255 of 8 bits and one of 9", {0, 0, 0, 0, 0, 0, 0, 255, 1}, kernel_ok},
      {"257 codes", {0, 0, 0, 0, 0, 0, 0, 255, 2}, kernel_bad_table},
      {"two of 1 bit, one of 2", {2, 1}, kernel_bad_table},
      {"two of 1 bit, one of 8", {2, 0, 0, 0, 0, 0, 0, 1}, kernel_bad_table},
      {"two of 1 bit, one of 9", {2, 0, 0, 0, 0, 0, 0, 0, 1}, kernel_bad_table},
      {"overfull only beyond 8 bits", {0, 0, 0, 0, 0, 0, 0, 255, 3}, kernel_bad_table},
      {"overfull at 16 bits", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}, kernel_bad_table},
      {"complete down to a 16-bit code of all ones",
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2},
       kernel_bad_table},
      {"one 16-bit code short of complete", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, kernel_ok},
  };
  // Holds 256 values, while two of the refused cases count 257 and 258. A build has to refuse them
  // without reading values past this end.
  uint8_t values[256];
  for (int i = 0; i < 256; ++i) values[i] = static_cast<uint8_t>(i);
  for (const counts_case& c : cases) {
    for (int v : test::runnable_variants()) {
      SCOPED_TRACE(testing::Message() << c.name << ", variant " << v);
      const built b = build(v, c.bits.data(), values);
      EXPECT_EQ(b.status, c.status);
      if (c.status != kernel_ok) {
        EXPECT_TRUE(all_zero(b.table));
      }
    }
  }
}

TEST(HuffDecTable, PrefixEntriesOfShortCodes) {
  uint8_t values[256];
  // Values run downwards from 255, so a code and its value differ and a table that stored the
  // code's index instead would be caught.
  for (int i = 0; i < 256; ++i) values[i] = static_cast<uint8_t>(255 - i);
  for (int v : test::runnable_variants()) {
    SCOPED_TRACE(v);
    const uint8_t none[16] = {};
    built b = build(v, none, values);
    ASSERT_EQ(b.status, kernel_ok);
    // -1 marks a length without codes. No code is below 0, so a search by length passes over it.
    for (int l = 1; l <= 17; ++l) EXPECT_EQ(b.table.maxcode[l], -1);
    // An entry holds the code length in its upper half, and that is at least 1 for a code. 0 can
    // therefore mean that no code of up to 8 bits matches.
    for (uint32_t e : b.table.prefix) EXPECT_EQ(e, 0u);

    const uint8_t one[16] = {1};
    b = build(v, one, values);
    ASSERT_EQ(b.status, kernel_ok);
    // The index is the next 8 bits of data. The 1-bit code 0 matches whatever follows it, so it
    // fills the 128 entries whose top bit is 0.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(b.table.prefix[i], i < 128 ? (1u << 16) | 255 : 0u);

    // One code of 7 bits and 254 of 8 fill the 8-bit space: every entry is set.
    uint8_t filled[16] = {};
    filled[6] = 1;
    filled[7] = 254;
    b = build(v, filled, values);
    ASSERT_EQ(b.status, kernel_ok);
    for (int i = 0; i < 256; ++i) {
      // The 7-bit code 0 covers the entries 0 and 1. The 8-bit codes start at 2 with the second
      // value, so entry 2 holds 255 - 1 = 254.
      const uint32_t expected = i < 2 ? (7u << 16) | 255 : (8u << 16) | static_cast<uint32_t>(255 - (i - 1));
      EXPECT_EQ(b.table.prefix[i], expected) << i;
    }
  }
}

TEST(HuffDecTable, LuminanceDcTableOfAnnexK) {
  const huffman_spec spec = test::luminance_dc_spec();
  for (int v : test::runnable_variants()) {
    SCOPED_TRACE(v);
    const built b = build(v, spec.bits, spec.values.data());
    ASSERT_EQ(b.status, kernel_ok);
    // The smallest and the largest code of a length, and the index of the first value of that
    // length.
    struct row {
      int length, mincode, maxcode, valptr;
    };
    // The first code of a length is the last shorter code plus one, shifted left. After code 0 of
    // 2 bits comes (0 + 1) << 1 = 2; five codes of 3 bits reach 6; then (6 + 1) << 1 = 14 opens
    // the 4-bit codes. Their first value has index 1 + 5 = 6.
    const row rows[] = {{2, 0, 0, 0},   {3, 2, 6, 1},     {4, 14, 14, 6},    {5, 30, 30, 7},
                        {6, 62, 62, 8}, {7, 126, 126, 9}, {8, 254, 254, 10}, {9, 510, 510, 11}};
    for (const row& r : rows) {
      EXPECT_EQ(b.table.mincode[r.length], r.mincode) << r.length;
      EXPECT_EQ(b.table.maxcode[r.length], r.maxcode) << r.length;
      EXPECT_EQ(b.table.valptr[r.length], r.valptr) << r.length;
    }
    EXPECT_EQ(b.table.maxcode[1], -1);
    for (int l = 10; l <= 17; ++l) EXPECT_EQ(b.table.maxcode[l], -1);
    // The 2-bit code 00 fills the entries 0 to 63, the 3-bit code 010 those from 64 to 95. Code
    // 110 starts at 0xC0 and is the fifth code of its length, so its value has index 1 + 4 = 5.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(b.table.prefix[i], (2u << 16) | 0);
    for (int i = 64; i < 96; ++i) EXPECT_EQ(b.table.prefix[i], (3u << 16) | 1);
    for (int i = 0xC0; i < 0xE0; ++i) EXPECT_EQ(b.table.prefix[i], (3u << 16) | 5);
    EXPECT_EQ(b.table.prefix[0xFE], (8u << 16) | 10);
    EXPECT_EQ(b.table.prefix[0xFF], 0u);  // the 9-bit code goes through the canonical search
    for (int i = 0; i < 12; ++i) EXPECT_EQ(b.table.values[i], i);
  }
}

TEST(HuffDecTable, EveryVariantBuildsTheSameTable) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    // A fixed seed gives the same tables on each run, and the variant named in a failure can be
    // run again on the same round.
    const huffman_spec spec = test::random_spec(rng, {}, 1 + static_cast<int>(rng() % 256), rng() % 2 == 0);
    const built reference = build(0, spec.bits, spec.values.data());
    ASSERT_EQ(reference.status, kernel_ok);
    for (int v : test::runnable_variants()) {
      const built b = build(v, spec.bits, spec.values.data());
      EXPECT_EQ(b.status, reference.status);
      // Compares whole records byte by byte. Both were filled with the same bytes beforehand, so a
      // field that one variant writes and the other leaves alone shows up as well.
      EXPECT_EQ(std::memcmp(&b.table, &reference.table, sizeof(huff_dec_table)), 0) << "variant " << v;
    }
  }
}

}  // namespace
}  // namespace zot
