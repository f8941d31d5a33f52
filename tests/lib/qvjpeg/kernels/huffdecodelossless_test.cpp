// Huffman decoding of lossless differences, by rows of up to four interleaved components and as single
// values: categories 0, 1, 15 and 16, damaged and ending data, argument checks, and the fast forms
// against the generic ones on random tables with coded, damaged and random data.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "lib/qvjpeg/kernels/kernels.h"
#include "support/entropywriter.h"
#include "variants.h"

namespace zot {
namespace {

using test::bit_writer;
using test::huffman_codes;
using test::huffman_spec;

// Categories 0 to 16, each with a 5-bit code (value v has code v).
huffman_spec category_spec() {
  huffman_spec spec;
  // BITS entry i counts the codes of i + 1 bits, so entry 4 holds the 5-bit ones. Canonical codes
  // count up from 0 in the order of the values: 17 values from 0 to 16 get the codes 00000 to
  // 10000, and a test can write category v with put(v, 5).
  spec.bits[4] = 17;
  for (int v = 0; v <= 16; ++v) spec.values.push_back(static_cast<uint8_t>(v));
  return spec;
}

// Result of one row call. Position, marker and state are the values after the call, so a caller
// can hand them to the next decode_row and go on in the same data.
struct row_run {
  kernel_status status;
  std::vector<std::vector<int16_t>> rows;
  int32_t position, marker;
  huff_dec_state state;
};

// One call of slot `variant` over `data` for `components` interleaved rows of `width`, each row
// prefilled with 0x5A5A.
row_run decode_row(int variant, const std::vector<uint8_t>& data, int32_t width, int32_t components,
                   const std::vector<const huff_dec_table*>& tables, int32_t position = 0, int32_t marker = 0,
                   huff_dec_state state = {}) {
  // The incoming position, marker and state are copied into the result first. The kernel then
  // works on these copies, and the caller's values stay as they were.
  row_run r{0, {}, position, marker, state};
  // Storage exists for at most four rows, while the unclamped count still goes to the kernel. With
  // 5 components, a kernel that read a fifth row pointer would run past the end of the list.
  const int n = components < 4 ? components : 4;
  r.rows.assign(static_cast<size_t>(n), std::vector<int16_t>(static_cast<size_t>(width), 0x5A5A));
  std::vector<int16_t*> pointers;
  // The pointers are taken after assign has sized the rows, because resizing them later would
  // leave the pointers dangling.
  for (auto& row : r.rows) pointers.push_back(row.data());
  r.status = huff_decode_lossless_row_table[variant](data.data(), static_cast<int32_t>(data.size()),
                                                     &r.position, pointers.data(), width, components,
                                                     &r.marker, tables.data(), &r.state);
  return r;
}

// Fixture with one decoding table of the 5-bit category codes. The codes member is built from
// spec, so spec has to stay declared before it.
class CategoryTable : public testing::Test {
 protected:
  huffman_spec spec = category_spec();
  huffman_codes codes{spec};
  huff_dec_table table{};
  void SetUp() override {
    // Slot 0 builds the table whichever decoder is run on it, so a difference between variants
    // comes from the decoder. A fatal failure here keeps the test body from running.
    ASSERT_EQ(huff_dec_table_init_table[0](spec.bits, spec.values.data(), &table), kernel_ok);
  }
  // Completes the last byte and appends zero bytes, 40 unless told otherwise, so that the end of
  // the data lies well behind the last code. Tests about ending data must not use it, since the
  // padding hides the end.
  std::vector<uint8_t> finish(bit_writer& w, int padding = 40) {
    w.flush();
    for (int i = 0; i < padding; ++i) w.raw(0);
    return w.bytes;
  }
};

TEST_F(CategoryTable, CategoriesGiveTheirDifferences) {
  bit_writer w;
  // Category 16 stands for one value. A decoder that took extra bits after its code would swallow
  // the code of the 0 that follows and get the rest wrong.
  w.put(16, 5);                     // 0x8000, no extra bits
  w.put(0, 5);                      // 0
  w.put(1, 5), w.put(0, 1);         // -1
  w.put(1, 5), w.put(1, 1);         // 1
  w.put(15, 5), w.put(0, 15);       // -32767
  w.put(15, 5), w.put(0x7FFF, 15);  // 32767
  // Extra bits below half of their range mean a negative value: for category 3, 2 is less than 4,
  // so the value is 2 - 7 = -5. By the same rule 15 zero bits give 0 - 32767.
  w.put(3, 5), w.put(0b010, 3);     // -5
  w.put(16, 5);
  const std::vector<uint8_t> data = finish(w);
  const std::vector<int16_t> expected = {INT16_MIN, 0, -1, 1, -32767, 32767, -5, INT16_MIN};
  for (int v : test::runnable_variants()) {
    SCOPED_TRACE(v);
    const row_run r = decode_row(v, data, 8, 1, {&table});
    EXPECT_EQ(r.status, kernel_ok);
    EXPECT_EQ(r.rows[0], expected);
    // The same values one at a time.
    int32_t position = 0, marker = 0;
    // One position, marker and state serve the whole sequence. Values end inside bytes, so
    // resetting the state between two calls would lose bits that were already read.
    huff_dec_state state{};
    for (int16_t e : expected) {
      // Filled anew for each call, so a call that reports success without storing a value is
      // noticed.
      int16_t value = 0x5A5A;
      ASSERT_EQ(huff_decode_value_table[v](data.data(), static_cast<int32_t>(data.size()), &position, &value,
                                           &marker, &table, &state),
                kernel_ok);
      EXPECT_EQ(value, e);
    }
  }
}

TEST_F(CategoryTable, ValuesAboveSixteenCountAsSixteen) {
  huffman_spec big = spec;
  // Only the value behind code 10000 changes from 16 to 200. The code lengths stay, so the bit
  // stream can be written just as for the plain table.
  big.values[16] = 200;
  huff_dec_table t;
  ASSERT_EQ(huff_dec_table_init_table[0](big.bits, big.values.data(), &t), kernel_ok);
  bit_writer w;
  // The code of value 200 is followed at once by category 1 with the bit 1. The expected 1 comes
  // out only if no extra bits were taken for the 200.
  w.put(16, 5), w.put(1, 5), w.put(1, 1);
  const std::vector<uint8_t> data = finish(w);
  for (int v : test::runnable_variants()) {
    const row_run r = decode_row(v, data, 2, 1, {&t});
    EXPECT_EQ(r.status, kernel_ok);
    EXPECT_EQ(r.rows[0], (std::vector<int16_t>{INT16_MIN, 1}));
  }
}

TEST_F(CategoryTable, ComponentsInterleavePerColumn) {
  // Width 1 with four components: four differences in component order; a count of 5 decodes four.
  bit_writer w;
  for (int c = 0; c < 4; ++c) w.put(2, 5), w.put(static_cast<uint32_t>(c), 2);  // -3, -2, 2, 3
  // Columns 1 to 3 hold category 1 with the bit (x + c) & 1, where 0 means -1 and 1 means 1.
  // Component 0 gets the bits 0, 1, 0, so its row is -3, -1, 1, -1. Component 1 gets 1, 0, 1, so
  // its row is -2, 1, -1, 1.
  for (int x = 0; x < 3; ++x)
    for (int c = 0; c < 4; ++c) w.put(1, 5), w.put(static_cast<uint32_t>((x + c) & 1), 1);
  const std::vector<uint8_t> data = finish(w);
  huffman_spec other = spec;  // component 2 reads its codes through a table of its own
  huff_dec_table t2;
  ASSERT_EQ(huff_dec_table_init_table[0](other.bits, other.values.data(), &t2), kernel_ok);
  for (int v : test::runnable_variants()) {
    SCOPED_TRACE(v);
    // With width 1 only the first column is decoded. The three later columns stay unread and serve
    // the call of width 4 below.
    const row_run one = decode_row(v, data, 1, 4, {&table, &table, &t2, &table});
    EXPECT_EQ(one.status, kernel_ok);
    EXPECT_EQ(one.rows, (std::vector<std::vector<int16_t>>{{-3}, {-2}, {2}, {3}}));
    // The fifth table pointer is null and decode_row supplies only four row pointers. Success
    // therefore shows that the null check stops at the fourth component too.
    const row_run five = decode_row(v, data, 4, 5, {&table, &table, &t2, &table, nullptr});
    EXPECT_EQ(five.status, kernel_ok);
    EXPECT_EQ(five.rows, (std::vector<std::vector<int16_t>>{
                             {-3, -1, 1, -1}, {-2, 1, -1, 1}, {2, -1, 1, -1}, {3, 1, -1, 1}}));
  }
}

TEST_F(CategoryTable, EndingAndDamagedRows) {
  bit_writer w;
  // Each value takes 9 bits, a 5-bit code and four extra bits. The extra bits run from 8 to 15,
  // the upper half of category 4, so they are the value itself: x = 3 gives 11.
  for (int x = 0; x < 30; ++x) w.put(4, 5), w.put(static_cast<uint32_t>(x % 8 + 8), 4);
  w.flush();
  std::vector<uint8_t> with_marker = w.bytes;
  // 0xFF followed by a byte other than 0x00 is a marker and not data, here a restart marker.
  for (uint8_t b : {0xFF, 0xD1}) with_marker.push_back(b);
  // 20 bytes are 160 bits. 17 values take 153 of them, and the 18th would need 162, so x = 0 to 16
  // are complete and x = 17 is cut.
  std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + 20);
  for (int v : test::runnable_variants()) {
    SCOPED_TRACE(v);
    // A marker right after the row's last bits: the row succeeds.
    row_run r = decode_row(v, with_marker, 30, 1, {&table});
    EXPECT_EQ(r.status, kernel_ok);
    for (int x = 0; x < 30; ++x) EXPECT_EQ(r.rows[0][x], x % 8 + 8);
    // Truncated inside the row: -62, the differences before stay written.
    r = decode_row(v, cut, 30, 1, {&table});
    EXPECT_EQ(r.status, kernel_data_ended);
    for (int x = 0; x < 17; ++x) EXPECT_EQ(r.rows[0][x], x % 8 + 8);
    // Only the last entry is checked for its prefill. What stands in entries 17 to 28 is left open
    // here.
    EXPECT_EQ(r.rows[0][29], 0x5A5A);
    // A value that cannot be completed is not stored.
    int16_t value = 0x5A5A;
    int32_t position = 0, marker = 0;
    huff_dec_state state{};
    // Holds one byte: the 5-bit code and three of its four extra bits. The code can be read, the
    // value cannot.
    const std::vector<uint8_t> two(cut.begin(), cut.begin() + 1);
    EXPECT_EQ(huff_decode_value_table[v](two.data(), 1, &position, &value, &marker, &table, &state),
              kernel_data_ended);
    EXPECT_EQ(value, 0x5A5A);
  }
}

TEST_F(CategoryTable, ArgumentsAreCheckedInOrder) {
  const std::vector<uint8_t> data(64, 0);
  int16_t row[4] = {0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A};
  // The null second entries matter only to the call with two components. The calls with one
  // component must not trip over them.
  int16_t* rows[2] = {row, nullptr};
  const huff_dec_table* tables[2] = {&table, nullptr};
  for (int v : test::runnable_variants()) {
    int32_t position = 0, marker = 0;
    huff_dec_state state{};
    const auto call = [&](const uint8_t* d, int32_t n, int32_t* p, int16_t* const* r, int32_t width,
                          int32_t count, int32_t* m, const huff_dec_table* const* t, huff_dec_state* s) {
      return huff_decode_lossless_row_table[v](d, n, p, r, width, count, m, t, s);
    };
    const uint8_t* d = data.data();
    // Each call of this ladder mends one more argument and leaves the later ones bad, so its
    // status tells which check comes first. The order is data, length, position, rows, width,
    // component count, marker, tables, state. A new check has to be put in at its place in the
    // ladder.
    EXPECT_EQ(call(nullptr, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), kernel_null_pointer);
    EXPECT_EQ(call(d, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), kernel_bad_count);
    EXPECT_EQ(call(d, 64, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), kernel_null_pointer);
    EXPECT_EQ(call(d, 64, &position, nullptr, 0, 0, nullptr, nullptr, nullptr), kernel_null_pointer);
    EXPECT_EQ(call(d, 64, &position, rows, 0, 0, nullptr, nullptr, nullptr), kernel_bad_count);
    EXPECT_EQ(call(d, 64, &position, rows, 4, 0, nullptr, nullptr, nullptr), kernel_bad_count);
    EXPECT_EQ(call(d, 64, &position, rows, 4, 1, nullptr, nullptr, nullptr), kernel_null_pointer);
    EXPECT_EQ(call(d, 64, &position, rows, 4, 1, &marker, nullptr, nullptr), kernel_null_pointer);
    EXPECT_EQ(call(d, 64, &position, rows, 4, 1, &marker, tables, nullptr), kernel_null_pointer);
    // Here the pointers themselves are good, but the second row and the second table are both
    // null. The status does not tell which of the two was found.
    EXPECT_EQ(call(d, 64, &position, rows, 4, 2, &marker, tables, &state), kernel_null_pointer);
    EXPECT_EQ(row[0], 0x5A5A);
    int16_t value = 0x5A5A;
    EXPECT_EQ(huff_decode_value_table[v](nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              kernel_null_pointer);
    EXPECT_EQ(huff_decode_value_table[v](d, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              kernel_bad_count);
    EXPECT_EQ(huff_decode_value_table[v](d, 64, &position, nullptr, &marker, &table, &state),
              kernel_null_pointer);
    EXPECT_EQ(huff_decode_value_table[v](d, 64, &position, &value, &marker, nullptr, &state),
              kernel_null_pointer);
    // One past the length of 64, which is a bad value and not a bad count. It is set last because
    // the calls above share this variable.
    position = 65;
    EXPECT_EQ(huff_decode_value_table[v](d, 64, &position, &value, &marker, &table, &state),
              kernel_bad_value);
    EXPECT_EQ(value, 0x5A5A);
  }
}

// ---- the fast forms against the generic ones

// Rows: slots 0 to 3 run the generic form (2 and 3 built for SSE2), slots 4 and 5 the fast form. Single
// values: slots 0 and 1 the generic form, 2 to 5 the fast one. The fast slots are one body compiled for
// each level into the same machine code; every runnable slot is run, which also checks the tables.

struct lossless_fuzz {
  // One table per decoded component, so four at most even when components is 5.
  std::vector<huffman_spec> specs;
  std::vector<uint8_t> data;
  int32_t width = 1, components = 1, rows = 1;
  std::vector<std::vector<std::vector<int16_t>>> expected;  // [row][component][x], when undamaged
  // True when data need not decode to expected. The variants are then only compared with each
  // other.
  bool damaged = false;
};

// Draws a shape, differences and tables, then the data. Everything comes from one generator, so
// adding or moving a draw changes each case that follows, for the same seed.
lossless_fuzz make_lossless_fuzz(std::mt19937& rng) {
  lossless_fuzz f;
  // One case in five asks for 5 components, of which four are coded and decoded.
  f.components = 1 + static_cast<int32_t>(rng() % 5);
  f.width = 1 + static_cast<int32_t>(rng() % 70);
  f.rows = 1 + static_cast<int32_t>(rng() % 4);
  const int n = f.components < 4 ? f.components : 4;
  const int max_category = 1 + static_cast<int>(rng() % 16);
  // The categories that occur in each component, repeats included. The tables are drawn from these
  // lists, because a difference whose category had no code could not be written.
  std::vector<std::vector<uint8_t>> needed(static_cast<size_t>(n));
  for (int32_t y = 0; y < f.rows; ++y) {
    f.expected.emplace_back(static_cast<size_t>(n), std::vector<int16_t>(static_cast<size_t>(f.width)));
    for (int32_t x = 0; x < f.width; ++x)
      for (int c = 0; c < n; ++c) {
        const int category = static_cast<int>(rng() % (max_category + 1));
        // The magnitude is drawn from the upper half of the category's range: category 3 gives 4 +
        // (0 to 3), so 4 to 7. Category 1 can only give 1.
        int d = category == 0    ? 0
                : category == 16 ? 32768
                                 : static_cast<int>((1u << (category - 1)) + rng() % (1u << (category - 1)));
        if (category != 16 && rng() % 2) d = -d;
        // 32768 wraps to INT16_MIN in 16 bits, which is what the decoders return for category 16.
        f.expected.back()[c][x] = static_cast<int16_t>(d);
        needed[c].push_back(static_cast<uint8_t>(category));
      }
  }
  for (int c = 0; c < n; ++c)
    f.specs.push_back(test::random_spec(rng, needed[c], static_cast<int>(rng() % 8), rng() % 2));
  // Random bytes bear no relation to the differences drawn above, so the case counts as damaged.
  if (rng() % 5 == 0) {
    f.data = test::random_entropy_bytes(rng, rng() % 600);
    f.damaged = true;
    return f;
  }
  bit_writer w;
  std::vector<huffman_codes> codes;
  for (const huffman_spec& s : f.specs) codes.emplace_back(s);
  // Row, then column, then component is the interleaved order in which the row kernel reads.
  // INT16_MIN is handed on as 32768, the form in which it was drawn.
  for (const auto& row : f.expected)
    for (int32_t x = 0; x < f.width; ++x)
      for (int c = 0; c < n; ++c)
        test::encode_difference(w, row[c][x] == INT16_MIN ? 32768 : row[c][x], codes[c]);
  w.flush();
  f.data = w.bytes;
  f.damaged = test::damage(rng, f.data);
  // A length of 0 would be refused as a bad count before any decoding.
  if (f.data.empty()) f.data.push_back(0);
  return f;
}

TEST(HuffDecodeLossless, FastFormsDecodeRowsAndValuesLikeTheGenericForms) {
  std::mt19937 rng(99);
  const std::vector<int> variants = test::runnable_variants();
  int round_trips = 0;
  for (int round = 0; round < 3000; ++round) {
    const lossless_fuzz f = make_lossless_fuzz(rng);
    // Sized once and never grown, so the pointers into it stay valid. A fifth component is given
    // the first table below.
    std::vector<huff_dec_table> tables(f.specs.size());
    std::vector<const huff_dec_table*> table_pointers;
    for (size_t c = 0; c < f.specs.size(); ++c) {
      ASSERT_EQ(huff_dec_table_init_table[0](f.specs[c].bits, f.specs[c].values.data(), &tables[c]),
                kernel_ok);
      table_pointers.push_back(&tables[c]);
    }
    while (table_pointers.size() < static_cast<size_t>(f.components)) table_pointers.push_back(&tables[0]);
    std::vector<std::vector<row_run>> by_variant;
    for (int v : variants) {
      std::vector<row_run> runs;
      int32_t position = 0, marker = 0;
      huff_dec_state state{};
      // One row more than was coded, so runs over undamaged data also go on past the last coded
      // row.
      for (int32_t y = 0; y < f.rows + 1; ++y) {
        runs.push_back(decode_row(v, f.data, f.width, f.components, table_pointers, position, marker, state));
        position = runs.back().position;
        marker = runs.back().marker;
        state = runs.back().state;
        // The failing row has been stored already and is compared like the others; nothing is
        // decoded after it.
        if (runs.back().status != kernel_ok) break;
      }
      by_variant.push_back(runs);
    }
    for (size_t i = 1; i < by_variant.size(); ++i) {
      // The lengths come first because the loop below indexes both lists. Unequal lengths mean
      // that two variants failed at different rows.
      ASSERT_EQ(by_variant[i].size(), by_variant[0].size())
          << "round " << round << ", variant " << variants[i];
      for (size_t y = 0; y < by_variant[0].size(); ++y) {
        ASSERT_EQ(by_variant[i][y].status, by_variant[0][y].status) << "round " << round << ", row " << y;
        // Rows are compared for failed calls as well, so the differences written before a failure
        // and the prefill behind them must agree. Position, marker and state are not compared.
        ASSERT_EQ(by_variant[i][y].rows, by_variant[0][y].rows) << "round " << round << ", row " << y;
      }
    }
    if (!f.damaged) {
      ++round_trips;
      for (int32_t y = 0; y < f.rows; ++y) {
        // Runs stop at a failing row. Asserting the status first ends the test there, before a
        // later row that does not exist is indexed.
        ASSERT_EQ(by_variant[0][y].status, kernel_ok) << "round " << round;
        ASSERT_EQ(by_variant[0][y].rows, f.expected[y]) << "round " << round << ", row " << y;
      }
    }

    // The single-value kernel over the same data, one component's table.
    std::vector<std::vector<std::pair<kernel_status, int16_t>>> values;
    // With several components the data was coded through several tables but is read here through
    // the first alone. The values need not make sense; the variants only have to agree on them.
    for (int v : variants) {
      std::vector<std::pair<kernel_status, int16_t>> got;
      int32_t position = 0, marker = 0;
      huff_dec_state state{};
      for (int i = 0; i < 200; ++i) {
        int16_t value = 0x5A5A;
        const kernel_status s = huff_decode_value_table[v](f.data.data(), static_cast<int32_t>(f.data.size()),
                                                           &position, &value, &marker, &tables[0], &state);
        // The value is kept beside a failure too, so a variant that stored something on a failed
        // call would differ from one that left the prefill.
        got.emplace_back(s, value);
        if (s != kernel_ok) break;
      }
      values.push_back(got);
    }
    for (size_t i = 1; i < values.size(); ++i) ASSERT_EQ(values[i], values[0]) << "round " << round;
  }
  // Guards the test itself: if the generator came to damage most cases, the comparison with the
  // expected rows would hardly run.
  EXPECT_GT(round_trips, 1000);
}

}  // namespace
}  // namespace zot
