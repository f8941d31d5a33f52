// Huffman encoding: the bit writer (stuffing, flush, a full buffer), blocks, single values and lossless
// rows against the tests' own T.81 coder; round trips through the decoding kernels with tables built
// from the data's own statistics; argument checks; every variant against variant 0 on random data,
// tables with missing codes, random pending bits and buffers of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "lib/qvjpeg/kernels/encode/huffenc.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "lib/qvjpeg/kernels/zigzag.h"
#include "support/entropywriter.h"
#include "variants.h"

namespace zot {
namespace {

using test::bit_writer;
using test::huffman_codes;
using test::huffman_spec;
using rows_t = std::vector<std::vector<int16_t>>;

#if defined(__x86_64__) && !defined(ZOT_JPEG_GENERIC_ONLY)
// Slots whose lossless row coding keeps nothing of a failed call.
bool row_failure_keeps_nothing(int variant) {
  // The tests ask this to choose what they expect after a failed row: position and state as before
  // the call for the slots from 4 on, the partial progress for the others.
  return variant >= 4;
}
#else
// In this build no slot has the fast behaviour, so a failed row is expected to keep its partial
// progress.
bool row_failure_keeps_nothing(int) {
  return false;
}
#endif

// Slot 0 builds the tables for the encoders of all variants. The check is not fatal because a
// function that returns a value cannot use ASSERT.
huff_enc_table enc_table(const huffman_spec& spec) {
  huff_enc_table t;
  EXPECT_EQ(huff_enc_table_init_table[0](spec.bits, spec.values.data(), &t), kernel_ok);
  return t;
}

// Categories 0 to 16, each with a 5-bit code (value v has code v).
huffman_spec category_spec() {
  huffman_spec spec;
  spec.bits[4] = 17;
  for (int v = 0; v <= 16; ++v) spec.values.push_back(static_cast<uint8_t>(v));
  return spec;
}

// The optimal table of a set of symbol counts, as a DHT list.
huffman_spec spec_of_counts(std::vector<int32_t> counts) {
  // Statistics have 257 entries: 256 symbols and one more, which the procedure of T.81 reserves so
  // that no real symbol gets the code of all ones. Shorter lists are filled up with zeros. counts
  // is a copy, so the caller's numbers survive the call.
  counts.resize(257, 0);
  huffman_spec spec;
  uint8_t values[256];
  EXPECT_EQ(huff_code_lengths_table[0](counts.data(), spec.bits, values), kernel_ok);
  // The sum of the lengths' counts is the number of symbols that got a code, and only that many
  // values are taken over. A symbol with count 0 is not among them.
  int n = 0;
  for (uint8_t b : spec.bits) n += b;
  spec.values.assign(values, values + n);
  return spec;
}

// Every one of the 256 symbols with a code (255 of 8 bits, one of 9).
huffman_spec every_symbol_spec() {
  return spec_of_counts(std::vector<int32_t>(256, 1));
}

// The caller's side of one entropy-coded segment.
struct segment {
  // Unwritten bytes read 0xEE, which lets a test see whether something was stored behind the
  // position.
  std::vector<uint8_t> bytes;
  int32_t position = 0;
  int16_t last_dc = 0;
  huff_enc_state state{};

  // A start above 0 makes the calls begin in the middle of the buffer, as when earlier data stands
  // there.
  explicit segment(size_t capacity, int32_t start = 0) : bytes(capacity, 0xEE), position(start) {}
  int32_t length() const { return static_cast<int32_t>(bytes.size()); }
  // The bytes from `from` up to the current position. `from` must not lie behind the position.
  std::vector<uint8_t> written(int32_t from = 0) const {
    return {bytes.begin() + from, bytes.begin() + position};
  }
  // Puts bits that wait for a full byte into the state. They sit at the top of a 24-bit field: 101
  // with a count of 3 is shifted by 21, so its first bit is bit 23. With a count of 0 the shift
  // would leave the bits above the field, so the accumulator is set to 0 instead.
  void pending(uint32_t bits, int count) {
    state.count = count;
    state.accumulator = count == 0 ? 0 : bits << (24 - count);
  }

  kernel_status block(int variant, const int16_t* b, const huff_enc_table& dc, const huff_enc_table& ac) {
    return huff_encode_block_table[variant](b, bytes.data(), length(), &position, &last_dc, &dc, &ac, &state,
                                            0);
  }
  kernel_status value(int variant, int16_t v, const huff_enc_table& t) {
    return huff_encode_value_table[variant](&v, bytes.data(), length(), &position, &t, &state, 0);
  }
  // The width is taken from the first row, so there must be one, and no other row may be shorter.
  kernel_status row(int variant, const rows_t& rows, const std::vector<const huff_enc_table*>& tables) {
    std::vector<const int16_t*> pointers;
    for (const auto& r : rows) pointers.push_back(r.data());
    return huff_encode_lossless_row_table[variant](pointers.data(), static_cast<int32_t>(rows[0].size()),
                                                   static_cast<int32_t>(rows.size()), bytes.data(), length(),
                                                   &position, tables.data(), &state, 0);
  }
  // The last argument of 1 asks for a flush. The value and table may then be null, since a flush
  // does not look at them.
  kernel_status flush(int variant) {
    return huff_encode_value_table[variant](nullptr, bytes.data(), length(), &position, nullptr, &state, 1);
  }
};

TEST(HuffEncode, FlushStuffingAndAFullBuffer) {
  struct flush_case {
    const char* name;
    uint32_t bits;
    int count;
    size_t capacity;
    int32_t start;
    kernel_status status;
    std::vector<uint8_t> written;
  };
  // A flush completes the pending bits with 1-bits up to a byte: 00000 becomes 00000111, or 0x07.
  // A byte of 0xFF needs a 0x00 behind it, so a single pending 1 takes two bytes. With a capacity
  // of 4, a start of 3 leaves one free byte and a start of 4 none.
  const std::vector<flush_case> cases = {
      {"nothing pending writes nothing", 0, 0, 4, 0, 0, {}},
      {"101 is completed with 1-bits", 0b101, 3, 4, 0, 0, {0xBF}},
      {"a single 1 makes 0xFF, stuffed", 1, 1, 4, 0, 0, {0xFF, 0x00}},
      {"five 0 bits fill the last free byte", 0, 5, 4, 3, 0, {0x07}},
      {"0xFF in the last free byte: no room for its 0x00", 1, 1, 1, 0, kernel_data_ended, {0xFF}},
      {"no free byte", 0b10, 2, 4, 4, kernel_data_ended, {}},
  };
  for (const flush_case& c : cases) {
    for (int v : test::runnable_variants()) {
      segment s(c.capacity, c.start);
      s.pending(c.bits, c.count);
      // Set so that the check below can see the flush clear the whole state and not just its count
      // and accumulator.
      s.state.reserved_area[100] = 7;
      EXPECT_EQ(s.flush(v), c.status) << c.name << ", variant " << v;
      EXPECT_EQ(s.written(c.start), c.written) << c.name << ", variant " << v;
      EXPECT_EQ(s.state.count, 0) << "cleared even on failure: " << c.name;
      EXPECT_EQ(s.state.accumulator, 0u) << c.name;
      EXPECT_EQ(s.state.reserved_area[100], 0) << c.name;
      // Starts behind the bytes that the case expects. This also covers a failed flush, which must
      // not store past the end it reported.
      for (size_t i = c.start + c.written.size(); i < c.capacity; ++i)
        EXPECT_EQ(s.bytes[i], 0xEE) << "nothing stored past the written bytes: " << c.name;
    }
  }

  huffman_spec eights;  // 0 -> 0, category 8 -> 10000000
  eights.bits[0] = 1;
  // The only 1-bit code is 0. The 8-bit code follows it as 1 shifted left by 7, which is 10000000.
  eights.bits[7] = 1;
  eights.values = {0, 8};
  const huff_enc_table eight_table = enc_table(eights);
  const huff_enc_table category_table = enc_table(category_spec());
  for (int v : test::runnable_variants()) {
    // The 0xFF goes into the last free byte, the position reaches the end, the pending bits stay.
    segment s(1);
    // 255 has category 8. The seven pending 1-bits and the first bit of its code make 0xFF, which
    // would need a 0x00 behind it, and the buffer has one byte.
    s.pending(0b1111111, 7);
    EXPECT_EQ(s.value(v, 255, eight_table), kernel_data_ended) << "variant " << v;
    EXPECT_EQ(s.written(), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(s.state.count, 7);
    // Seven bits at the top of 24 are shifted by 24 - 7 = 17, exactly as they were before the
    // call.
    EXPECT_EQ(s.state.accumulator, 0b1111111u << 17);
    // The code fits (0xFE out, 1111 pending), its extra bits do not: the state is the code's.
    segment t(1);
    // 0x4000 has category 15, whose code is 01111. The first 0 completes 1111111 to 0xFE, and 1111
    // is left. The 15 extra bits would fill another byte, for which there is no room.
    t.pending(0b1111111, 7);
    EXPECT_EQ(t.value(v, 0x4000, category_table), kernel_data_ended) << "variant " << v;
    EXPECT_EQ(t.written(), std::vector<uint8_t>{0xFE});
    EXPECT_EQ(t.state.count, 4);
    // Four bits left, so the shift is 24 - 4 = 20.
    EXPECT_EQ(t.state.accumulator, 0b1111u << 20);
  }
}

// The typical tables of Annex K.3, and tables holding every symbol, against the tests' own coder.
TEST(HuffEncode, BlocksAndValuesCodeAsTheTestsOwnCoder) {
  const huffman_spec dc_spec = test::luminance_dc_spec(), ac_spec = test::luminance_ac_spec();
  const huff_enc_table dc = enc_table(dc_spec), ac = enc_table(ac_spec);
  const huffman_codes dc_codes(dc_spec), ac_codes(ac_spec);
  std::mt19937 rng(3);
  // AC values stay within 1023, category 10, and DC differences within 2046, category 11. These
  // are the largest categories that the typical tables have codes for; wider values would fail
  // with a missing code.
  std::vector<std::array<int16_t, 64>> blocks(400);
  for (auto& b : blocks) {
    b.fill(0);
    // Of 64 parts, so a block holds anything from a few values to nearly a full set. Sparse blocks
    // give long zero runs, dense ones short runs.
    const int density = 1 + static_cast<int>(rng() % 64);
    for (int i = 1; i < 64; ++i)
      if (static_cast<int>(rng() % 64) < density)
        b[i] = static_cast<int16_t>(static_cast<int>(rng() % 2047) - 1023) >> (rng() % 10);
    b[0] = static_cast<int16_t>(static_cast<int>(rng() % 2047) - 1023);
  }
  bit_writer expected;
  int16_t expected_dc = 0;
  // The blocks form one continuous stream: the DC prediction and the unfinished byte pass from
  // each block to the next, and only the end is flushed.
  for (const auto& b : blocks) test::encode_block(expected, b.data(), &expected_dc, dc_codes, ac_codes);
  expected.flush();
  for (int v : test::runnable_variants()) {
    segment s(expected.bytes.size() + 64);
    for (const auto& b : blocks) ASSERT_EQ(s.block(v, b.data(), dc, ac), kernel_ok);
    ASSERT_EQ(s.flush(v), kernel_ok);
    EXPECT_EQ(s.written(), expected.bytes) << "variant " << v;
    // The prediction left behind is the DC value of the last block itself, not its difference.
    EXPECT_EQ(s.last_dc, blocks.back()[0]);
  }

  // Single cases with every symbol coded.
  const huffman_spec dc16 = category_spec(), every = every_symbol_spec();
  const huff_enc_table dc16_table = enc_table(dc16), every_table = enc_table(every);
  const huffman_codes dc16_codes(dc16), every_codes(every);
  const auto code = [](bit_writer& w, const huffman_codes& c, int symbol) {
    w.put(c.code[symbol], c.length[symbol]);
  };
  struct block_case {
    const char* name;
    // Keyed by zig-zag position, because runs are counted in that order.
    std::map<int, int16_t> zigzag;  // nonzero coefficients by zig-zag position
    int16_t last_dc;
    std::function<void(bit_writer&)> expect;
  };
  // A negative value v of category s is written as v + 2^s - 1: -3 in category 2 gives 0, bits 00.
  // 20000 - (-20000) = 40000 does not fit 16 signed bits, so the difference has to be formed in a
  // wider type. As a block's DC difference, category 16 is followed by 16 extra bits, unlike in
  // lossless rows.
  const std::vector<block_case> cases = {
      {"a DC difference of -3: category 2, bits 00",
       {{0, 7}},
       10,
       [&](bit_writer& w) { code(w, dc16_codes, 2), w.put(0b00, 2), code(w, every_codes, 0x00); }},
      {"a DC difference of 3: category 2, bits 11",
       {{0, 3}},
       0,
       [&](bit_writer& w) { code(w, dc16_codes, 2), w.put(0b11, 2), code(w, every_codes, 0x00); }},
      {"a difference of 40000: category 16 and 16 bits",
       {{0, 20000}},
       -20000,
       [&](bit_writer& w) { code(w, dc16_codes, 16), w.put(40000, 16), code(w, every_codes, 0x00); }},
      {"position 63 ends the block without EOB",
       {{63, -1}},
       0,
       [&](bit_writer& w) {
         code(w, dc16_codes, 0);
         // 62 zeros lie before position 63. Three symbols for 16 zeros cover 48 of them, and the
         // 14 left give the symbol 0xE1, run 14 and category 1.
         for (int i = 0; i < 3; ++i) code(w, every_codes, 0xF0);
         code(w, every_codes, 0xE1), w.put(0, 1);
       }},
      {"twenty zeros: one ZRL and run 4",
       {{21, 5}},
       0,
       [&](bit_writer& w) {
         // Position 21 has 20 zeros before it, since position 0 is the DC value: 16 in one symbol
         // and 4 in 0x43. The value 5 has category 3. The block then needs its end symbol because
         // zeros follow.
         code(w, dc16_codes, 0), code(w, every_codes, 0xF0), code(w, every_codes, 0x43), w.put(5, 3);
         code(w, every_codes, 0x00);
       }},
      {"an AC value of category 15",
       {{1, -32767}},
       0,
       [&](bit_writer& w) {
         // -32767 + 32767 = 0, so the 15 extra bits are all zero.
         code(w, dc16_codes, 0), code(w, every_codes, 0x0F), w.put(0, 15), code(w, every_codes, 0);
       }},
  };
  for (const block_case& c : cases) {
    int16_t block[64] = {};
    // The kernel takes blocks in natural order, so each zig-zag position is turned into its
    // natural index.
    for (const auto& [k, value] : c.zigzag) block[kernel_zigzag_natural[k]] = value;
    bit_writer w;
    c.expect(w);
    w.flush();
    for (int v : test::runnable_variants()) {
      segment s(64);
      s.last_dc = c.last_dc;
      ASSERT_EQ(s.block(v, block, dc16_table, every_table), kernel_ok) << c.name;
      ASSERT_EQ(s.flush(v), kernel_ok);
      EXPECT_EQ(s.written(), w.bytes) << c.name << ", variant " << v;
    }
  }

  // Values: category 16 (-32768) has its code only, 0 its code only, the rest their extra bits.
  const std::vector<int16_t> values = {-32768, 0, 1, -1, 32767, -32767, 255, -256, 12345};
  bit_writer w;
  for (int16_t value : values) test::encode_difference(w, value, dc16_codes);
  w.flush();
  for (int v : test::runnable_variants()) {
    segment s(64);
    // The calls share one segment, so each value starts in the byte where the last one stopped. An
    // error in one shifts all that follow.
    for (int16_t value : values) ASSERT_EQ(s.value(v, value, dc16_table), kernel_ok);
    ASSERT_EQ(s.flush(v), kernel_ok);
    EXPECT_EQ(s.written(), w.bytes) << "variant " << v;
  }
}

TEST(HuffEncode, LosslessRowsInterleaveUpToFourComponents) {
  std::mt19937 rng(8);
  std::vector<huffman_spec> specs;
  std::vector<huff_enc_table> tables;
  // Five tables that hold each category from 0 to 16, so whatever difference is drawn below has a
  // code. They differ, so a component coded through a neighbour's table shows.
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> all(17);
    for (int c = 0; c <= 16; ++c) all[c] = static_cast<uint8_t>(c);
    specs.push_back(test::random_spec(rng, all, 0, i % 2 == 0));
    tables.push_back(enc_table(specs.back()));
  }
  for (int components = 1; components <= 5; ++components) {
    rows_t rows(static_cast<size_t>(components), std::vector<int16_t>(37));
    for (auto& r : rows)
      for (int16_t& d : r) d = static_cast<int16_t>(static_cast<int16_t>(rng()) >> (rng() % 16));
    // Makes sure that category 16, which has no extra bits, occurs in the middle of a row whatever
    // the generator draws.
    rows[0][5] = -32768;
    bit_writer w;
    // Column by column, and within a column by component. The cap of four leaves the fifth row out
    // of the expected stream although the kernel is given it.
    for (size_t x = 0; x < rows[0].size(); ++x)
      for (int i = 0; i < std::min(components, 4); ++i)
        test::encode_difference(w, rows[i][x], huffman_codes(specs[i]));
    w.flush();
    std::vector<const huff_enc_table*> table_pointers;
    for (int i = 0; i < components; ++i) table_pointers.push_back(&tables[i]);
    for (int v : test::runnable_variants()) {
      segment s(w.bytes.size() + 32);
      ASSERT_EQ(s.row(v, rows, table_pointers), kernel_ok);
      ASSERT_EQ(s.flush(v), kernel_ok);
      EXPECT_EQ(s.written(), w.bytes) << components << " components, variant " << v;
    }
  }
  // A fifth component is not even looked at.
  const std::vector<int16_t> row(9, 3);
  // The fifth row and the fifth table are null, so reading or checking either would end in a crash
  // or an error instead of kernel_ok.
  const int16_t* rows5[5] = {row.data(), row.data(), row.data(), row.data(), nullptr};
  const huff_enc_table* tables5[5] = {&tables[0], &tables[1], &tables[2], &tables[3], nullptr};
  for (int v : test::runnable_variants()) {
    segment s(256);
    EXPECT_EQ(huff_encode_lossless_row_table[v](rows5, 9, 5, s.bytes.data(), s.length(), &s.position, tables5,
                                                &s.state, 0),
              kernel_ok);
  }
}

TEST(HuffEncode, SymbolsWithoutCodeAndArgumentChecks) {
  huffman_spec small;  // categories 0 and 1 only
  // The codes are 0 for category 0 and 10 for category 1.
  small.bits[0] = 1;
  small.bits[1] = 1;
  small.values = {0, 1};
  const huff_enc_table t = enc_table(small);
  for (int v : test::runnable_variants()) {
    int16_t block[64] = {};
    block[0] = 1;
    block[1] = 5;  // AC symbol 0x03 has no code
    segment s(64);
    // The DC part is coded before the AC symbol fails. A caller cannot simply repeat a failed
    // block, because the prediction and the pending bits have moved on.
    EXPECT_EQ(s.block(v, block, t, t), kernel_bad_table) << "variant " << v;
    EXPECT_EQ(s.last_dc, 1) << "the last DC is replaced all the same";
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.state.count, 3) << "the DC code 10 and its bit 1 stay pending";
    block[1] = -32768;  // no AC symbol exists for category 16
    segment u(64);
    // A symbol that this table lacks gives kernel_bad_table. A value that no table could code
    // gives kernel_no_code.
    EXPECT_EQ(u.block(v, block, t, t), kernel_no_code) << "variant " << v;
    segment w(64);
    // 2 has category 2, which has no code. The failed call leaves nothing pending, which the count
    // checked after the row below relies on.
    EXPECT_EQ(w.value(v, 2, t), kernel_bad_table);
    EXPECT_EQ(w.row(v, {{1, 1, 0, 7}}, {&t}), kernel_bad_table);
    // 101 101 0 are pending when 7 (category 3) has no code, unless the failed row keeps nothing.
    EXPECT_EQ(w.state.count, row_failure_keeps_nothing(v) ? 0 : 7) << "variant " << v;

    // Checks in order: output, length, position, state, the position's range, then flush, then the rest.
    int16_t value = 0, dc = 0;
    const int16_t* rows[2] = {block, block};
    const huff_enc_table* tables[2] = {&t, nullptr};
    uint8_t out[16];
    int32_t p = 0;
    huff_enc_state state{};
    struct check_case {
      const char* name;
      kernel_status got, expected;
    };
    // Positions 17 and -1 lie outside the 16 bytes. Position 16 would be within range and merely
    // leave no room.
    int32_t outside = 17, negative = -1;
    // The calls run in the order listed while the list is built, and their results are compared
    // afterwards. They share the position p and the state. The one flush has nothing pending, so
    // it succeeds without moving p.
    const std::vector<check_case> checks = {
        {"block: output",
         huff_encode_block_table[v](nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1),
         kernel_null_pointer},
        {"block: length",
         huff_encode_block_table[v](nullptr, out, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1),
         kernel_bad_count},
        {"block: position",
         huff_encode_block_table[v](nullptr, out, 16, nullptr, nullptr, nullptr, nullptr, &state, 1),
         kernel_null_pointer},
        {"block: state",
         huff_encode_block_table[v](nullptr, out, 16, &p, nullptr, nullptr, nullptr, nullptr, 1),
         kernel_null_pointer},
        {"block: position past the end",
         huff_encode_block_table[v](block, out, 16, &outside, &dc, &t, &t, &state, 0), kernel_bad_value},
        {"block: negative position",
         huff_encode_block_table[v](block, out, 16, &negative, &dc, &t, &t, &state, 0), kernel_bad_value},
        {"block: flush comes before the data",
         huff_encode_block_table[v](nullptr, out, 16, &p, nullptr, nullptr, nullptr, &state, 1), kernel_ok},
        {"block: block", huff_encode_block_table[v](nullptr, out, 16, &p, &dc, &t, &t, &state, 0),
         kernel_null_pointer},
        {"block: last DC", huff_encode_block_table[v](block, out, 16, &p, nullptr, &t, &t, &state, 0),
         kernel_null_pointer},
        {"block: DC table", huff_encode_block_table[v](block, out, 16, &p, &dc, nullptr, &t, &state, 0),
         kernel_null_pointer},
        {"block: AC table", huff_encode_block_table[v](block, out, 16, &p, &dc, &t, nullptr, &state, 0),
         kernel_null_pointer},
        {"value: length", huff_encode_value_table[v](nullptr, out, -3, nullptr, nullptr, nullptr, 0),
         kernel_bad_count},
        {"value: value", huff_encode_value_table[v](nullptr, out, 16, &p, &t, &state, 0),
         kernel_null_pointer},
        {"value: table", huff_encode_value_table[v](&value, out, 16, &p, nullptr, &state, 0),
         kernel_null_pointer},
        {"row: rows", huff_encode_lossless_row_table[v](nullptr, 0, 0, out, 16, &p, nullptr, &state, 0),
         kernel_null_pointer},
        {"row: count", huff_encode_lossless_row_table[v](rows, 0, 1, out, 16, &p, nullptr, &state, 0),
         kernel_bad_count},
        {"row: components", huff_encode_lossless_row_table[v](rows, 1, 0, out, 16, &p, nullptr, &state, 0),
         kernel_bad_count},
        {"row: tables", huff_encode_lossless_row_table[v](rows, 1, 1, out, 16, &p, nullptr, &state, 0),
         kernel_null_pointer},
        {"row: the second table",
         huff_encode_lossless_row_table[v](rows, 1, 2, out, 16, &p, tables, &state, 0), kernel_null_pointer},
    };
    for (const check_case& c : checks) EXPECT_EQ(c.got, c.expected) << c.name << ", variant " << v;
    EXPECT_EQ(p, 0) << "nothing was written";
    int32_t size = 0;
    EXPECT_EQ(huff_enc_state_size_table[v](&size), kernel_ok);
    EXPECT_EQ(size, 1048);
    EXPECT_EQ(huff_enc_state_size_table[v](nullptr), kernel_null_pointer);
    EXPECT_EQ(huff_enc_state_init_table[v](nullptr), kernel_null_pointer);
    // Filled with nonzero bytes first, so the comparison with a zero state shows that the init
    // clears the whole record, reserved parts included.
    std::memset(&state, 0x77, sizeof(state));
    EXPECT_EQ(huff_enc_state_init_table[v](&state), kernel_ok);
    const huff_enc_state zero{};
    EXPECT_EQ(std::memcmp(&state, &zero, sizeof(state)), 0);
  }
}

// ---- round trips through the decoding kernels

huff_dec_table dec_table(const huffman_spec& spec) {
  // Built from the same list as the encoding table. Both sides derive the same canonical codes
  // from it, so no codes have to be passed on.
  huff_dec_table t;
  EXPECT_EQ(huff_dec_table_init_table[0](spec.bits, spec.values.data(), &t), kernel_ok);
  return t;
}

TEST(HuffEncode, BlocksComeBackThroughTheDecoder) {
  std::mt19937 rng(17);
  for (int round = 0; round < 20; ++round) {
    // Sparse and dense blocks with coefficients up to category 14 and DC differences up to 15.
    std::vector<std::array<int16_t, 64>> blocks(150);
    for (auto& b : blocks) {
      b.fill(0);
      const int density = 1 + static_cast<int>(rng() % 64);
      const int scale = static_cast<int>(rng() % 15);
      for (int i = 1; i < 64; ++i)
        if (static_cast<int>(rng() % 64) < density)
          b[i] = static_cast<int16_t>((static_cast<int>(rng() % 32767) - 16383) >> scale);
      b[0] = static_cast<int16_t>(static_cast<int>(rng() % 32767) - 16383);
    }
    std::vector<int32_t> dc_counts(257, 0), ac_counts(257, 0);
    // The statistics follow the DC prediction over the blocks just as the encoder does. If the two
    // counted differences in other ways, a symbol could be missing from the table and the encoder
    // would report it.
    int16_t last = 0;
    for (const auto& b : blocks)
      ASSERT_EQ(huff_block_statistics_table[0](b.data(), dc_counts.data(), ac_counts.data(), &last),
                kernel_ok);
    const huffman_spec dc_spec = spec_of_counts(dc_counts), ac_spec = spec_of_counts(ac_counts);
    const huff_enc_table dc = enc_table(dc_spec), ac = enc_table(ac_spec);
    const huff_dec_table dc_dec = dec_table(dc_spec), ac_dec = dec_table(ac_spec);
    for (int v : test::runnable_variants()) {
      segment s(blocks.size() * 220 + 16);
      for (const auto& b : blocks) ASSERT_EQ(s.block(v, b.data(), dc, ac), kernel_ok);
      ASSERT_EQ(s.flush(v), kernel_ok);
      const std::vector<uint8_t> data = s.written();
      // Each encoder's output goes through each decoder, so a fault shared by an encoder and the
      // decoder of the same slot cannot hide.
      for (int d : test::runnable_variants()) {
        int32_t position = 0, marker = 0;
        int16_t prediction = 0;
        // The decoder's prediction starts at 0 like the encoder's last_dc, and position, marker
        // and state run on over the whole stream. Resetting them for a block would lose bits read
        // before.
        huff_dec_state state{};
        for (size_t i = 0; i < blocks.size(); ++i) {
          int16_t decoded[64];
          ASSERT_EQ(huff_decode_block_table[d](data.data(), static_cast<int32_t>(data.size()), &position,
                                               decoded, &prediction, &marker, &dc_dec, &ac_dec, &state),
                    kernel_ok)
              << "block " << i << " encoded by variant " << v << " decoded by " << d;
          // Compared with the original coefficients, not with another decoder's output.
          ASSERT_EQ(std::memcmp(decoded, blocks[i].data(), sizeof(decoded)), 0) << "block " << i;
        }
      }
    }
  }
}

TEST(HuffEncode, LosslessRowsComeBackThroughTheDecoder) {
  std::mt19937 rng(23);
  for (int round = 0; round < 40; ++round) {
    const int components = 1 + round % 4;
    const int width = 1 + static_cast<int>(rng() % 300);
    std::vector<rows_t> image(12, rows_t(static_cast<size_t>(components), std::vector<int16_t>(width)));
    // The shift is the same for the whole image: 0 gives the full 16-bit range, 15 leaves only 0
    // and -1 apart from the -32768 values put in below.
    const int spread = static_cast<int>(rng() % 16);
    std::vector<std::vector<int32_t>> counts(components, std::vector<int32_t>(257, 0));
    for (rows_t& rows : image)
      for (int c = 0; c < components; ++c)
        for (int16_t& d : rows[c]) {
          // About one value in 50 is -32768, so category 16 occurs for large shifts too, where
          // shifted values do not reach it.
          d = rng() % 50 == 0 ? int16_t{-32768} : static_cast<int16_t>(static_cast<int16_t>(rng()) >> spread);
          // Counted per component, because each component gets a table of its own with codes only
          // for the categories it uses.
          ASSERT_EQ(huff_value_statistics_table[0](&d, counts[c].data()), kernel_ok);
        }
    std::vector<huffman_spec> specs;
    std::vector<huff_enc_table> tables;
    std::vector<huff_dec_table> dec_tables;
    for (int c = 0; c < components; ++c) {
      specs.push_back(spec_of_counts(counts[c]));
      tables.push_back(enc_table(specs.back()));
      dec_tables.push_back(dec_table(specs.back()));
    }
    std::vector<const huff_enc_table*> table_pointers;
    std::vector<const huff_dec_table*> dec_pointers;
    // The pointers are taken after both vectors are complete. Taken in the loop above, they could
    // be left dangling when a push_back moves the elements.
    for (int c = 0; c < components; ++c)
      table_pointers.push_back(&tables[c]), dec_pointers.push_back(&dec_tables[c]);
    for (int v : test::runnable_variants()) {
      // A difference takes at most 31 bits, a 16-bit code and 15 extra bits. Five bytes for each
      // leave room for stuffed zeros.
      segment s(image.size() * width * components * 5 + 16);
      for (const rows_t& rows : image) ASSERT_EQ(s.row(v, rows, table_pointers), kernel_ok);
      ASSERT_EQ(s.flush(v), kernel_ok);
      const std::vector<uint8_t> data = s.written();
      for (int d : test::runnable_variants()) {
        int32_t position = 0, marker = 0;
        huff_dec_state state{};
        for (const rows_t& rows : image) {
          rows_t decoded(static_cast<size_t>(components), std::vector<int16_t>(width));
          std::vector<int16_t*> pointers;
          for (auto& r : decoded) pointers.push_back(r.data());
          // The rows follow each other without a flush between them, so a row may begin inside a
          // byte. The state brings the bits left from the row before.
          ASSERT_EQ(huff_decode_lossless_row_table[d](data.data(), static_cast<int32_t>(data.size()),
                                                      &position, pointers.data(), width, components, &marker,
                                                      dec_pointers.data(), &state),
                    kernel_ok);
          ASSERT_EQ(decoded, rows) << "encoded by variant " << v << ", decoded by " << d;
        }
      }
    }
  }
}

// ---- every variant against variant 0

// The outcome of one call: what variant 0 and another must agree on.
struct call_outcome {
  kernel_status status;
  // -1 marks a failed row of a slot that keeps nothing. Only its status can then be compared.
  int32_t position;
  std::vector<uint8_t> bytes;  // from the call's start position to its end position
  uint32_t accumulator;
  int32_t count;
  int16_t last_dc;
};

// `start` is the position before the call, so the bytes are those that this call added.
call_outcome outcome(const segment& s, int32_t start, kernel_status status) {
  return {status, s.position, s.written(start), s.state.accumulator, s.state.count, s.last_dc};
}

// The checks are not fatal, so one run reports each field in which two variants differ.
void expect_same(const call_outcome& got, const call_outcome& expected, const char* what, int variant,
                 int round) {
  EXPECT_EQ(got.status, expected.status) << what << ", variant " << variant << ", round " << round;
  EXPECT_EQ(got.position, expected.position) << what << ", variant " << variant << ", round " << round;
  EXPECT_EQ(got.bytes, expected.bytes) << what << ", variant " << variant << ", round " << round;
  EXPECT_EQ(got.accumulator, expected.accumulator) << what << ", variant " << variant << ", round " << round;
  EXPECT_EQ(got.count, expected.count) << what << ", variant " << variant << ", round " << round;
  EXPECT_EQ(got.last_dc, expected.last_dc) << what << ", variant " << variant << ", round " << round;
}

// Random sequences of blocks, values and rows into buffers of random size from random start positions
// and pending bits, with tables that now and then lack a symbol; each call is compared as it comes, and
// a sequence ends at its first failure.
TEST(HuffEncode, EveryVariantCodesLikeVariantZero) {
  std::mt19937 rng(1234);
  int failures[2] = {};  // -62, -64
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> all_ac(256), all_dc(17);
    for (int i = 0; i < 256; ++i) all_ac[i] = static_cast<uint8_t>(i);
    for (int i = 0; i <= 16; ++i) all_dc[i] = static_cast<uint8_t>(i);
    // Every fourth round drops one of the first 40 AC symbols and one DC category below 10, low
    // enough to be met often. The other rounds have a code for each symbol.
    const bool gaps = round % 4 == 0;
    if (gaps)
      all_ac.erase(all_ac.begin() + static_cast<long>(rng() % 40)),
          all_dc.erase(all_dc.begin() + static_cast<long>(rng() % 10));
    const huffman_spec dc_spec = test::random_spec(rng, all_dc, 0, rng() % 2 == 0);
    const huffman_spec ac_spec = test::random_spec(rng, all_ac, 0, rng() % 2 == 0);
    const huff_enc_table dc = enc_table(dc_spec), ac = enc_table(ac_spec);
    // Components 1 and 3 use the AC table for their differences. This works because the symbols 0
    // to 16 are among its 256, but for the one that a round with gaps drops.
    const std::vector<const huff_enc_table*> row_tables = {&dc, &ac, &dc, &ac};

    const size_t capacity = 1 + rng() % 400;
    // Below the capacity, so at least one byte is free at the start.
    const int32_t start = static_cast<int32_t>(rng() % std::min<size_t>(capacity, 24));
    // May have more bits set than the count below says. The extra ones land above the 24-bit
    // field, and the variants must still agree.
    const uint32_t pending_bits = rng() & 0x7F;
    const int pending_count = static_cast<int>(rng() % 8);
    const int16_t start_dc = static_cast<int16_t>(static_cast<int>(rng() % 4001) - 2000);
    // The calls have a generator of their own, seeded with one draw. However many numbers they use
    // up, the next round starts from the same state.
    std::mt19937 calls_rng(rng());

    // The calls of this round, drawn once and replayed for every variant.
    struct call {
      // 0 codes the block, 1 the value, 2 the rows. All three are filled in each call, whichever
      // is used.
      int kind;
      std::array<int16_t, 64> block;
      int16_t value;
      rows_t rows;
    };
    std::vector<call> calls(1 + calls_rng() % 12);
    for (call& c : calls) {
      c.kind = static_cast<int>(calls_rng() % 3);
      c.block.fill(0);
      const int density = static_cast<int>(calls_rng() % 64);
      for (int i = 0; i < 64; ++i)
        if (static_cast<int>(calls_rng() % 64) < density)
          c.block[i] = static_cast<int16_t>(static_cast<int16_t>(calls_rng()) >> (calls_rng() % 16));
      // -32768 has no AC symbol. Only index 1 is kept free of it; at other indexes it can still
      // occur and end the sequence with kernel_no_code.
      if (c.block[1] == -32768) c.block[1] = 1;
      c.value = static_cast<int16_t>(static_cast<int16_t>(calls_rng()) >> (calls_rng() % 16));
      c.rows.assign(1 + calls_rng() % 4, std::vector<int16_t>(1 + calls_rng() % 40));
      for (auto& r : c.rows)
        for (int16_t& d : r)
          d = static_cast<int16_t>(static_cast<int16_t>(calls_rng()) >> (calls_rng() % 16));
    }

    // Replays the calls on a fresh segment with the same start, pending bits and prediction, and
    // records an outcome after each. Tying the outcomes to calls shows the first call that goes
    // wrong, not just a different stream at the end.
    const auto run = [&](int v, std::vector<call_outcome>& out) {
      segment s(capacity, start);
      s.pending(pending_bits, pending_count);
      s.last_dc = start_dc;
      for (const call& c : calls) {
        const int32_t from = s.position;
        // A copy, because the kernel changes the state in place and a failed fast row has to be
        // compared with what was there before.
        const huff_enc_state before = s.state;
        kernel_status status;
        if (c.kind == 0) {
          status = s.block(v, c.block.data(), dc, ac);
        } else if (c.kind == 1) {
          // Odd values go through the DC table and even ones through the AC table, so single
          // values meet both and the choice is the same for each variant.
          status = s.value(v, c.value, (c.value & 1) != 0 ? dc : ac);
        } else {
          status = s.row(v, c.rows, row_tables);
          if (status != kernel_ok && row_failure_keeps_nothing(v)) {
            EXPECT_EQ(s.position, from) << "a failed fast row keeps nothing, round " << round;
            EXPECT_EQ(std::memcmp(&s.state, &before, sizeof(before)), 0) << "round " << round;
            // Variant 0 keeps the part of the row that it had coded, so position, bytes and state
            // would differ here by design. The position of -1 tells the comparison to look at the
            // status only.
            out.push_back({status, -1, {}, 0, 0, 0});
            return;
          }
        }
        out.push_back(outcome(s, from, status));
        if (status != kernel_ok) return;
      }
      // Reached only when no call failed. It records the bytes from the start of the sequence, so
      // the whole stream is compared once more together with its flush.
      out.push_back(outcome(s, start, s.flush(v)));
    };
    std::vector<call_outcome> expected;
    run(0, expected);
    // A sequence ends at its first failure, so the last outcome holds the status that ended it, or
    // that of the flush.
    const kernel_status last = expected.back().status;
    failures[0] += last == kernel_data_ended;
    failures[1] += last == kernel_bad_table;
    for (int v : test::runnable_variants()) {
      if (v == 0) continue;
      std::vector<call_outcome> got;
      run(v, got);
      // Asserted before the loop indexes both lists. Different lengths mean that a variant failed
      // earlier or later than variant 0.
      ASSERT_EQ(got.size(), expected.size()) << "variant " << v << ", round " << round;
      for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].position == -1) {
          EXPECT_EQ(got[i].status, expected[i].status) << "variant " << v << ", round " << round;
          continue;
        }
        expect_same(got[i], expected[i], "call", v, round);
      }
    }
  }
  // Make sure that the random cases still reach both kinds of failure often enough: buffers that
  // run full and symbols without a code.
  EXPECT_GT(failures[0], 100);
  EXPECT_GT(failures[1], 20);
}

}  // namespace
}  // namespace zot
