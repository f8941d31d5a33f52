// Huffman decoding of 8x8 blocks: the DC prediction, runs, ZRL and EOB, markers, stuffing and fill
// bytes, damaged and ending data, corrupt runs past the zig-zag table; the fast form against the
// generic one on random and damaged streams, and every block of cjpeg-made streams against libjpeg's
// coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lib/qvjpeg/kernels/kernels.h"
#include "support/cjpeg_fixture.h"
#include "support/entropywriter.h"
#include "support/jpeg_kernel_scan.h"
#include "support/libjpeg_oracle.h"
#include "support/temp_dir.h"
#include "support/tool.h"
#include "variants.h"

namespace zot {
namespace {

using test::bit_writer;
using test::huffman_codes;
using test::huffman_spec;

// Maps a zig-zag position to its index in a row-major 8x8 block. Position 1 is index 1, position 2
// is index 8 (the start of the second row), and position 49 is index 59. Position 63 maps to
// itself, so the last coefficient has the same index in both orders.
constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Uses builder slot 0 whichever decoder variant runs later, so a difference between variants
// cannot come from the table. The check is an EXPECT because gtest's ASSERT macros need a function
// that returns void.
huff_dec_table make_table(const huffman_spec& spec) {
  huff_dec_table t;
  EXPECT_EQ(huff_dec_table_init_table[0](spec.bits, spec.values.data(), &t), kernel_ok);
  return t;
}

// What two variants must agree on for one block. The byte position, the marker and the buffered
// bits are not part of the comparison, so a difference there shows up only through the blocks
// decoded afterwards.
struct block_result {
  kernel_status status = 0;
  int16_t coefficients[64] = {};
  int16_t dc = 0;
  int32_t positions = 0;
  bool operator==(const block_result& o) const {
    return status == o.status && dc == o.dc && positions == o.positions &&
           std::memcmp(coefficients, o.coefficients, sizeof(coefficients)) == 0;
  }
};

// The caller's side of a stream of blocks: position, marker, DC prediction and bit state between calls.
struct block_stream {
  // Not owned: the vector has to outlive the stream and must not be reallocated during a call.
  const std::vector<uint8_t>* data;
  int32_t position = 0;
  int32_t marker = 0;
  int16_t dc = 0;
  huff_dec_state state{};

  // Decodes one block and advances the members, so successive calls walk through the data as a
  // scan decoder would. The result is a copy, taken after the call, of what the kernel left
  // behind.
  block_result next(int variant, const huff_dec_table& dc_table, const huff_dec_table& ac_table) {
    block_result r;
    // A pattern instead of zeros: a kernel that fails to clear a coefficient leaves 0x5A5A there,
    // which the comparison with the expected block then finds.
    std::memset(r.coefficients, 0x5A, sizeof(r.coefficients));
    static const uint8_t nothing = 0;
    // An empty vector may return a null data(), and the kernels answer a null data pointer with
    // kernel_null_pointer. A real address with length 0 lets the call get as far as the
    // end-of-data handling.
    const uint8_t* bytes = data->empty() ? &nothing : data->data();
    r.status = huff_decode_block_table[variant](bytes, static_cast<int32_t>(data->size()), &position,
                                                r.coefficients, &dc, &marker, &dc_table, &ac_table, &state);
    // The prediction after the call, which is also the input of the next one.
    r.dc = dc;
    r.positions = state.block_positions;
    // The state would otherwise still hold the count from before the call. A fixed -1 keeps
    // results comparable and is the value the refused cases expect.
    if (r.status == kernel_bad_index) r.positions = -1;  // not written
    return r;
  }
};

std::string describe(const block_result& r) {
  std::string s = "status " + std::to_string(r.status) + " dc " + std::to_string(r.dc) + " positions " +
                  std::to_string(r.positions) + " coefficients";
  for (int16_t c : r.coefficients) s += " " + std::to_string(c);
  return s;
}

// A block in natural order from (zig-zag position, value) pairs.
std::vector<int16_t> block_of(int dc, std::vector<std::pair<int, int>> ac) {
  // Positions not named stay 0, so the comparison also covers the zeros. The DC is narrowed to 16
  // bits like the kernel's own prediction.
  std::vector<int16_t> b(64, 0);
  b[0] = static_cast<int16_t>(dc);
  for (auto [k, v] : ac) b[kNatural[k]] = static_cast<int16_t>(v);
  return b;
}

// Supplies one pair of tables in three forms: the specification, the codes for writing bits and
// the decoder table for reading them. The helpers below write a block symbol by symbol, which lets
// a test build sequences that an ordinary encoder would not produce.
class AnnexKTables : public testing::Test {
 protected:
  // The specifications must stay declared before the codes and tables, because members are
  // initialised in declaration order and the later ones read these.
  huffman_spec dc_spec = test::luminance_dc_spec(), ac_spec = test::luminance_ac_spec();
  huffman_codes dc_codes{dc_spec}, ac_codes{ac_spec};
  huff_dec_table dc_table = make_table(dc_spec), ac_table = make_table(ac_spec);

  void symbol(bit_writer& w, const huffman_codes& codes, int s) { w.put(codes.code[s], codes.length[s]); }
  // AC symbol with a value of its size.
  void ac(bit_writer& w, int run, int value) {
    const int size = test::category(value);
    // The run of zeros is in the high four bits and the size in the low four: ac(w, 13, -1) has
    // size 1 and writes symbol 0xD1 followed by one value bit.
    symbol(w, ac_codes, (run << 4) | size);
    w.put(test::extra_bits(value, size), size);
  }
  void dc(bit_writer& w, int difference) {
    const int size = test::category(difference);
    symbol(w, dc_codes, size);
    // A difference of 0 has category 0 and is the code alone, with no value bits behind it.
    if (size != 0) w.put(test::extra_bits(difference, size), size);
  }
};

// Expectations for the first block of a case. The positions count runs from the DC to the last
// position reached: 1 for a DC alone, 64 for a full block, and more than 64 when a run overshoots.
struct block_case {
  const char* name;
  int previous_dc;
  std::vector<int16_t> expected;  // natural order
  int positions;
  kernel_status status;
};

// Hand-coded blocks, each followed by a plain block that must decode from the next bits.
TEST_F(AnnexKTables, DecodesBlocksAndCarriesOn) {
  struct coded {
    block_case c;
    std::function<void(bit_writer&)> bits;
  };
  const std::vector<coded> cases = {
      {{"DC difference 0 keeps the prediction", 100, block_of(100, {}), 1, kernel_ok},
       [&](bit_writer& w) { dc(w, 0), symbol(w, ac_codes, 0x00); }},
      {{"DC wraps at 16 bits", 32767, block_of(-32768, {}), 1, kernel_ok},
       [&](bit_writer& w) { dc(w, 1), symbol(w, ac_codes, 0x00); }},
      {{"a coefficient at position 63 ends the block without EOB", 0, block_of(5, {{1, 3}, {63, -1}}), 64,
        kernel_ok},
       [&](bit_writer& w) {
         // The 3 takes position 1, so the next is 2. Three ZRLs of 16 move it to 50, and a run of
         // 13 puts -1 at 63. No EOB is written, so a decoder that looked for one would eat the
         // start of the next block.
         dc(w, 5), ac(w, 0, 3), symbol(w, ac_codes, 0xF0), symbol(w, ac_codes, 0xF0),
             symbol(w, ac_codes, 0xF0), ac(w, 13, -1);
       }},
      {{"three ZRLs and a run of 0 reach position 49 (index 59)", 0, block_of(-7, {{49, 2}}), 50, kernel_ok},
       [&](bit_writer& w) {
         // From position 1, three ZRLs lead to 1 + 48 = 49, where the run of 0 stores the 2. The
         // EOB follows, so the count is 50.
         dc(w, -7), symbol(w, ac_codes, 0xF0), symbol(w, ac_codes, 0xF0), symbol(w, ac_codes, 0xF0),
             ac(w, 0, 2), symbol(w, ac_codes, 0x00);
       }},
      {{"a ZRL that ends at 64 ends the block", 0, block_of(0, {{47, 1}}), 64, kernel_ok},
       [&](bit_writer& w) {
         // Two ZRLs lead to 33 and a run of 14 to 47. The next position is 48, and the last ZRL
         // brings it to exactly 64, which ends the block with no EOB and nothing stored.
         dc(w, 0), symbol(w, ac_codes, 0xF0), symbol(w, ac_codes, 0xF0), ac(w, 14, 1),
             symbol(w, ac_codes, 0xF0);
       }},
      {{"a run into positions 64 to 71 lands on 63", 0, block_of(0, {{61, 4}, {63, 9}}), 68, kernel_ok},
       [&](bit_writer& w) {
         // Three ZRLs and a run of 12 put the 4 at 61. From 62, a run of 5 leads to 67: the 9 is
         // stored at 63, while the count still becomes 67 + 1 = 68.
         dc(w, 0), symbol(w, ac_codes, 0xF0), symbol(w, ac_codes, 0xF0), symbol(w, ac_codes, 0xF0),
             ac(w, 12, 4), ac(w, 5, 9);
       }},
      {{"a run to position 72 is refused", 0, block_of(0, {{61, 4}}), -1, kernel_bad_index},
       [&](bit_writer& w) {
         // From 62, a run of 10 leads to 72, the first position that is refused.
         dc(w, 0), symbol(w, ac_codes, 0xF0), symbol(w, ac_codes, 0xF0), symbol(w, ac_codes, 0xF0),
             ac(w, 12, 4), ac(w, 10, 1);
       }},
      {{"a run to position 77 is refused", 0, block_of(0, {{61, 4}}), -1, kernel_bad_index},
       [&](bit_writer& w) {
         // The largest run a symbol can hold, 15, leads from 62 to 77, the furthest a value can
         // reach from there.
         dc(w, 0), symbol(w, ac_codes, 0xF0), symbol(w, ac_codes, 0xF0), symbol(w, ac_codes, 0xF0),
             ac(w, 12, 4), ac(w, 15, 1);
       }},
  };
  for (const coded& k : cases) {
    bit_writer w;
    k.bits(w);
    // The second block: difference 3, then a run of 1 that puts -2 at position 2, then EOB, hence
    // 3 positions. It decodes correctly only if the first block consumed exactly its own bits.
    dc(w, 3);
    ac(w, 1, -2);
    symbol(w, ac_codes, 0x00);
    w.flush();
    // Enough data behind the blocks for the fast kernels to take them.
    for (int i = 0; i < 40; ++i) w.raw(0x00);
    for (int v : test::runnable_variants()) {
      SCOPED_TRACE(testing::Message() << k.c.name << ", variant " << v);
      block_stream s{&w.bytes};
      s.dc = static_cast<int16_t>(k.c.previous_dc);
      const block_result first = s.next(v, dc_table, ac_table);
      EXPECT_EQ(first.status, k.c.status);
      EXPECT_EQ(first.positions, k.c.positions);
      // After a refused run only the status and the count are checked, not the coefficients or the
      // block behind it.
      if (k.c.status == kernel_bad_index) continue;
      EXPECT_EQ(std::vector<int16_t>(first.coefficients, first.coefficients + 64), k.c.expected);
      const block_result second = s.next(v, dc_table, ac_table);
      EXPECT_EQ(second.status, kernel_ok);
      // The DC is the first block's plus 3, which shows that the prediction is carried over. In
      // the wrapping case it is -32768 + 3 = -32765.
      EXPECT_EQ(std::vector<int16_t>(second.coefficients, second.coefficients + 64),
                block_of(k.c.expected[0] + 3, {{2, -2}}));
      EXPECT_EQ(second.positions, 3);
    }
  }
}

// A symbol with a nonzero run but size 0, other than ZRL, has no value to store. Both blocks here
// end on such a symbol, and its run must not be counted.
TEST_F(AnnexKTables, AnAcValueOfSizeZeroEndsTheBlockLikeEob) {
  huffman_spec spec = test::luminance_ac_spec();
  spec.values[3] = 0x20;  // the 4-bit code of EOB now means run 2, size 0
  const huff_dec_table table = make_table(spec);
  const huffman_codes codes(spec);
  bit_writer w;
  dc(w, 1);
  // Run 0, size 1 and the value bit 1: a coefficient of 1 at position 1.
  w.put(codes.code[0x01], codes.length[0x01]);
  w.put(1, 1);
  w.put(codes.code[0x20], codes.length[0x20]);
  dc(w, 1);
  w.put(codes.code[0x20], codes.length[0x20]);
  w.flush();
  for (int i = 0; i < 40; ++i) w.raw(0);
  for (int v : test::runnable_variants()) {
    block_stream s{&w.bytes};
    block_result r = s.next(v, dc_table, table);
    EXPECT_EQ(r.status, kernel_ok);
    EXPECT_EQ(std::vector<int16_t>(r.coefficients, r.coefficients + 64), block_of(1, {{1, 1}}));
    // The DC and position 1. Counting the run of 2 in the final symbol would give more.
    EXPECT_EQ(r.positions, 2);
    r = s.next(v, dc_table, table);
    EXPECT_EQ(r.status, kernel_ok);
    // Two differences of 1 add up to 2, so the second block began at the right bit.
    EXPECT_EQ(r.dc, 2);
    EXPECT_EQ(r.positions, 1);
  }
}

TEST_F(AnnexKTables, StuffingFillBytesAndMarkers) {
  // A DC difference whose bits produce a 0xFF data byte, stuffed as FF 00.
  bit_writer w;
  int difference = 0;
  // In the standard luminance table, category 11 has the 9-bit code 111111110, so 1024 already
  // gives a first byte of 0xFF. With 11 value bits and the 4-bit EOB the block takes 24 bits,
  // three whole bytes, and the stuffed zero makes four: FF 00 40 0A.
  for (difference = 1024; difference < 2048; ++difference) {
    w = bit_writer();
    dc(w, difference);
    symbol(w, ac_codes, 0x00);
    if (w.bytes.size() >= 2 && w.bytes[0] == 0xFF && w.bytes[1] == 0) break;
  }
  // The loop leaves 2048 when no difference gave the stuffed pair.
  ASSERT_LT(difference, 2048);
  w.flush();
  const std::vector<uint8_t> block = w.bytes;
  std::vector<uint8_t> with_fill = block;
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xD0}) with_fill.push_back(b);
  std::vector<uint8_t> padded = block;
  padded.insert(padded.end(), 40, 0x00);

  for (int v : test::runnable_variants()) {
    SCOPED_TRACE(v);
    block_stream s{&padded};
    block_result r = s.next(v, dc_table, ac_table);
    EXPECT_EQ(r.status, kernel_ok);
    EXPECT_EQ(r.dc, difference);

    // FF FF FF D0 right after the block: the block decodes, the marker is D0 after two fill bytes,
    // and a further block that needs bits stops at it.
    block_stream m{&with_fill};
    r = m.next(v, dc_table, ac_table);
    EXPECT_EQ(r.status, kernel_ok);
    EXPECT_EQ(r.dc, difference);
    // The block filled whole bytes, so no padding bits remain and the very first code of this call
    // runs into the marker.
    r = m.next(v, dc_table, ac_table);
    EXPECT_EQ(r.status, kernel_no_code);
    EXPECT_EQ(m.marker, 0xD0);
    // The position ends up behind the marker code, with the fill bytes and the marker itself
    // consumed.
    EXPECT_EQ(m.position, static_cast<int32_t>(with_fill.size()));

    // The data ends right after an 0xFF: -62 once bits are needed.
    std::vector<uint8_t> ending = block;
    // A lone 0xFF is undecided: the next byte would make it a stuffed data byte, a fill byte or a
    // marker. The first block still decodes, since it needs nothing from it.
    ending.push_back(0xFF);
    block_stream e{&ending};
    EXPECT_EQ(e.next(v, dc_table, ac_table).status, kernel_ok);
    EXPECT_EQ(e.next(v, dc_table, ac_table).status, kernel_data_ended);

    // Truncated inside a code: -62.
    std::vector<uint8_t> cut(block.begin(), block.begin() + 1);
    block_stream c{&cut};
    EXPECT_EQ(c.next(v, dc_table, ac_table).status, kernel_data_ended);
  }
}

TEST_F(AnnexKTables, APendingMarkerLeavesOnlyTheBufferedBits) {
  // DC category 0 ("00") and EOB ("1010"): six bits held in the state, no data at all.
  const std::vector<uint8_t> empty;
  for (int v : test::runnable_variants()) {
    SCOPED_TRACE(v);
    block_stream s{&empty};
    // With a marker already recorded, the kernel may use only what the state holds and must not
    // ask for more data.
    s.marker = 0xD3;
    // Buffered bits are right-aligned and the oldest is the highest: 00 is read first as the DC
    // category, then 1010 as EOB.
    s.state.bit_buffer = 0b001010;
    s.state.bit_count = 6;
    s.dc = 9;
    block_result r = s.next(v, dc_table, ac_table);
    EXPECT_EQ(r.status, kernel_ok);
    EXPECT_EQ(r.dc, 9);
    EXPECT_EQ(r.positions, 1);
    r = s.next(v, dc_table, ac_table);
    // The buffer is now empty and the marker blocks any refill, so the DC code finds no match. The
    // count drops to 0 and the marker stays for the caller.
    EXPECT_EQ(r.status, kernel_no_code);
    EXPECT_EQ(r.positions, 0);
    EXPECT_EQ(s.marker, 0xD3);
    // Without a marker, the same empty data has simply ended.
    block_stream e{&empty};
    EXPECT_EQ(e.next(v, dc_table, ac_table).status, kernel_data_ended);
  }
}

// The first three calls each contain several bad arguments, and the status tells which one was
// looked at first. The later calls spoil one argument at a time, so they say nothing about the
// order among themselves.
TEST_F(AnnexKTables, ArgumentsAreCheckedInOrderBeforeAnythingIsWritten) {
  const std::vector<uint8_t> data(64, 0x00);
  for (int v : test::runnable_variants()) {
    int32_t position = 0, marker = 0;
    int16_t coefficients[64], dc = 77;
    std::memset(coefficients, 0x5A, sizeof(coefficients));
    // Recognisable values, a bit count of 1 and a block count of 55, that must still be there at
    // the end.
    huff_dec_state state{1, 0, 1, 0, 55, 0};
    const auto call = [&](const uint8_t* d, int32_t n, int32_t* p, int16_t* c, int16_t* pdc, int32_t* m,
                          const huff_dec_table* dt, const huff_dec_table* at, huff_dec_state* st) {
      return huff_decode_block_table[v](d, n, p, c, pdc, m, dt, at, st);
    };
    const uint8_t* d = data.data();
    // The null data pointer wins over the negative length.
    EXPECT_EQ(call(nullptr, -1, nullptr, coefficients, &dc, &marker, &dc_table, &ac_table, &state),
              kernel_null_pointer);
    // The negative length wins over the null position pointer, which is reported only once the
    // length is valid, as in the next call.
    EXPECT_EQ(call(d, -1, nullptr, coefficients, &dc, &marker, &dc_table, &ac_table, &state),
              kernel_bad_value);
    EXPECT_EQ(call(d, 64, nullptr, coefficients, &dc, &marker, &dc_table, &ac_table, &state),
              kernel_null_pointer);
    EXPECT_EQ(call(d, 64, &position, nullptr, &dc, &marker, &dc_table, &ac_table, &state),
              kernel_null_pointer);
    EXPECT_EQ(call(d, 64, &position, coefficients, nullptr, &marker, &dc_table, &ac_table, &state),
              kernel_null_pointer);
    EXPECT_EQ(call(d, 64, &position, coefficients, &dc, nullptr, &dc_table, &ac_table, &state),
              kernel_null_pointer);
    EXPECT_EQ(call(d, 64, &position, coefficients, &dc, &marker, nullptr, &ac_table, &state),
              kernel_null_pointer);
    EXPECT_EQ(call(d, 64, &position, coefficients, &dc, &marker, &dc_table, nullptr, &state),
              kernel_null_pointer);
    EXPECT_EQ(call(d, 64, &position, coefficients, &dc, &marker, &dc_table, &ac_table, nullptr),
              kernel_null_pointer);
    // One past the end position of 64 bytes of data.
    position = 65;  // outside the data
    EXPECT_EQ(call(d, 64, &position, coefficients, &dc, &marker, &dc_table, &ac_table, &state),
              kernel_bad_value);
    position = -1;
    EXPECT_EQ(call(d, 64, &position, coefficients, &dc, &marker, &dc_table, &ac_table, &state),
              kernel_bad_value);
    // The fill pattern, the prediction and the state are all as they were before the refused
    // calls.
    EXPECT_EQ(coefficients[0], 0x5A5A);
    EXPECT_EQ(dc, 77);
    EXPECT_EQ(state.block_positions, 55);
    EXPECT_EQ(state.bit_count, 1);
  }
}

TEST(HuffDecodeBlock, AnEmptyTableMatchesNothing) {
  // No codes of any length, which the table builder accepts. Decoding has to report a missing code
  // and not a damaged table.
  const uint8_t none[16] = {};
  const uint8_t values[1] = {0};
  huff_dec_table empty;
  ASSERT_EQ(huff_dec_table_init_table[0](none, values, &empty), kernel_ok);
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> data(100);
    // The remainder runs from 0 to 254, so 0xFF never occurs. No marker can then be the cause of
    // kernel_no_code.
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng() % 255);
    for (int v : test::runnable_variants()) {
      block_stream s{&data};
      EXPECT_EQ(s.next(v, empty, empty).status, kernel_no_code);
    }
  }
}

// ---- the fast form against the generic one

// Slot 0 holds the generic form (a byte-wise reader); slots 1 to 5 hold the fast form (a 64-bit reader
// that declines near markers and the end of the data), one body compiled for each level into the same
// machine code. Every runnable slot is run, which also checks the table.

// Random blocks, coded with random tables that hold their symbols; then damaged in one of several ways.
struct fuzz_stream {
  // The tables travel with the data because each stream has its own, and the data can be read only
  // with them.
  huffman_spec dc_spec, ac_spec;
  std::vector<uint8_t> data;
  // Empty for the streams of random bytes, which were never coded from blocks.
  std::vector<std::vector<int16_t>> blocks;  // as coded, when the data is undamaged
  bool damaged = false;
};

std::vector<int16_t> random_block(std::mt19937& rng, int max_size) {
  std::vector<int16_t> b(64, 0);
  const int mode = static_cast<int>(rng() % 4);
  // Mode 0 is a DC alone, mode 1 draws up to 5 coefficients, and modes 2 and 3 up to 63. Draws can
  // hit the same position, so this is an upper limit.
  const int nonzero = mode == 0 ? 0 : mode == 1 ? static_cast<int>(rng() % 6) : static_cast<int>(rng() % 64);
  for (int i = 0; i < nonzero; ++i) {
    const int size = 1 + static_cast<int>(rng() % max_size);
    // Every magnitude of exactly this size: for size 3 it is 4 plus 0 to 3, so 4 to 7. Size 15
    // reaches 32767, which still fits 16 bits.
    int v = static_cast<int>((1u << (size - 1)) + rng() % (1u << (size - 1)));
    if (rng() % 2) v = -v;
    b[kNatural[1 + rng() % 63]] = static_cast<int16_t>(v);
  }
  // Position 63 is occupied, so the block is coded without EOB.
  if (mode == 3) b[kNatural[63]] = 1;
  b[0] = static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048);
  return b;
}

// Works in two passes: the first draws the blocks and collects the symbols they need, the second
// codes them with tables built around those symbols. Without the first pass a random table could
// lack a code that the encoder has to write.
fuzz_stream make_fuzz_stream(std::mt19937& rng) {
  fuzz_stream f;
  const int kind = static_cast<int>(rng() % 4);
  if (kind == 0) {
    // Random bytes, with many 0xFF, under random tables.
    f.dc_spec = test::random_spec(rng, {}, static_cast<int>(rng() % 40) + 1, rng() % 2 == 0);
    f.ac_spec = test::random_spec(rng, {}, static_cast<int>(rng() % 256) + 1, rng() % 2 == 0);
    f.data = test::random_entropy_bytes(rng, rng() % 400);
    f.damaged = true;
    return f;
  }
  const int count = 1 + static_cast<int>(rng() % 12);
  const int max_size = kind == 1 ? 15 : 10;
  std::vector<uint8_t> dc_symbols, ac_symbols;
  int16_t dc = 0;
  for (int i = 0; i < count; ++i) {
    f.blocks.push_back(random_block(rng, max_size));
    // The category is that of the difference from the previous block, the same chain of
    // predictions that the coding pass follows.
    dc_symbols.push_back(static_cast<uint8_t>(test::category(static_cast<int16_t>(f.blocks.back()[0] - dc))));
    dc = f.blocks.back()[0];
    for (uint8_t s : test::block_symbols(f.blocks.back().data(), 0, false)) ac_symbols.push_back(s);
  }
  f.dc_spec = test::random_spec(rng, dc_symbols, static_cast<int>(rng() % 4), rng() % 2 == 0);
  f.ac_spec = test::random_spec(rng, ac_symbols, static_cast<int>(rng() % 20), rng() % 2 == 0);
  bit_writer w;
  const huffman_codes dc_codes(f.dc_spec), ac_codes(f.ac_spec);
  // The coding pass must start from the prediction the symbols were collected with, or it would
  // need categories that the table may not contain.
  dc = 0;
  for (const auto& b : f.blocks) test::encode_block(w, b.data(), &dc, dc_codes, ac_codes);
  w.flush();
  f.data = w.bytes;
  // Some streams stay intact, and only those are compared with their blocks later.
  f.damaged = test::damage(rng, f.data);
  return f;
}

TEST(HuffDecodeBlock, FastFormDecodesLikeTheGenericForm) {
  // A fixed seed makes every run draw the same streams, so a round number in a failure message can
  // be reproduced.
  std::mt19937 rng(20240611);
  const std::vector<int> variants = test::runnable_variants();
  int checked_blocks = 0, round_trips = 0;
  for (int round = 0; round < 6000; ++round) {
    const fuzz_stream f = make_fuzz_stream(rng);
    huff_dec_table dc_table, ac_table;
    ASSERT_EQ(huff_dec_table_init_table[0](f.dc_spec.bits, f.dc_spec.values.data(), &dc_table), kernel_ok);
    ASSERT_EQ(huff_dec_table_init_table[0](f.ac_spec.bits, f.ac_spec.values.data(), &ac_table), kernel_ok);
    // Start from a random bit state now and then, as after an earlier block.
    huff_dec_state start{};
    int32_t start_marker = 0;
    int16_t start_dc = 0;
    // Only damaged streams get a foreign start. Leftover bits or another DC would shift an intact
    // stream away from its known blocks.
    if (f.damaged && rng() % 3 == 0) {
      start.bit_count = static_cast<int32_t>(rng() % 33);
      start.bit_buffer = static_cast<uint32_t>(rng());
      start_dc = static_cast<int16_t>(rng());
      if (rng() % 4 == 0) start_marker = 0xD0 + static_cast<int32_t>(rng() % 8);
    }
    std::vector<std::vector<block_result>> runs;
    for (int v : variants) {
      block_stream s{&f.data};
      s.state = start;
      s.marker = start_marker;
      s.dc = start_dc;
      std::vector<block_result> results;
      // Three calls more than there are blocks drive the reader into the padding and the end of
      // the data. The first status other than kernel_ok is kept as the last result and ends the
      // run.
      for (size_t i = 0; i < f.blocks.size() + 3; ++i) {
        results.push_back(s.next(v, dc_table, ac_table));
        if (results.back().status != kernel_ok) break;
      }
      runs.push_back(results);
    }
    for (size_t i = 1; i < runs.size(); ++i) {
      // Equal lengths mean the variants stopped at the same block, and they make the indexing
      // below valid.
      ASSERT_EQ(runs[i].size(), runs[0].size()) << "round " << round << ", variant " << variants[i];
      for (size_t b = 0; b < runs[0].size(); ++b)
        ASSERT_EQ(runs[i][b], runs[0][b])
            << "round " << round << ", variant " << variants[i] << ", block " << b
            << "\n  variant 0: " << describe(runs[0][b]) << "\n  this one:  " << describe(runs[i][b]);
    }
    checked_blocks += static_cast<int>(runs[0].size());
    if (!f.damaged) {
      ++round_trips;
      // The run can be longer than the blocks, as it includes the calls behind them. A failed call
      // is also in the list, hence the status check for each block.
      ASSERT_GE(runs[0].size(), f.blocks.size()) << "round " << round;
      for (size_t b = 0; b < f.blocks.size(); ++b) {
        ASSERT_EQ(runs[0][b].status, kernel_ok) << "round " << round << ", block " << b;
        ASSERT_EQ(std::vector<int16_t>(runs[0][b].coefficients, runs[0][b].coefficients + 64), f.blocks[b])
            << "round " << round << ", block " << b;
      }
    }
  }
  // Lower limits on the work done: a generator that produced mostly undecodable or damaged streams
  // would fail here and not pass unnoticed.
  EXPECT_GT(checked_blocks, 10000);
  EXPECT_GT(round_trips, 1000);
}

// ---- cjpeg-made streams against libjpeg

TEST(HuffDecodeBlock, CoefficientsOfCjpegStreamsEqualLibjpegs) {
  if (!test::tool_available("cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs (cjpeg) is not installed";
  test::temp_dir dir;
  for (const test::cjpeg_case& c : test::cjpeg_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> stream = test::make_cjpeg_stream(c, dir.path());
    ASSERT_FALSE(stream.empty());
    const auto oracle = test::read_libjpeg_coefficients(stream);
    ASSERT_TRUE(oracle.has_value());
    const auto scan = test::read_baseline_scan(stream);
    ASSERT_TRUE(scan.has_value());
    ASSERT_EQ(scan->components.size(), oracle->components.size());
    for (int v : test::runnable_variants()) {
      const test::jpeg_kernel_result ours = test::decode_baseline_scan(*scan, v, false);
      ASSERT_EQ(ours.status, kernel_ok) << "variant " << v;
      for (size_t ci = 0; ci < scan->components.size(); ++ci) {
        const test::libjpeg_component& expected = oracle->components[ci];
        const test::jpeg_scan_component& comp = scan->components[ci];
        // The block index below is computed from the width, so both sides must agree on the size
        // before any coefficient is compared.
        ASSERT_EQ(comp.width_in_blocks, expected.width_in_blocks);
        ASSERT_EQ(comp.height_in_blocks, expected.height_in_blocks);
        for (int row = 0; row < comp.height_in_blocks; ++row)
          for (int column = 0; column < comp.width_in_blocks; ++column) {
            // Blocks lie row by row with 64 coefficients each: with a width of 3, row 1, column 2
            // is block 5 and starts at coefficient 320.
            const int16_t* a =
                ours.blocks[ci].data() + (static_cast<size_t>(row) * comp.width_in_blocks + column) * 64;
            // 128 bytes are the 64 coefficients of 16 bits, so the match is exact, with no
            // tolerance.
            ASSERT_EQ(std::memcmp(a, expected.block(row, column), 128), 0)
                << "variant " << v << ", component " << ci << ", block row " << row << " column " << column;
          }
      }
    }
  }
}

}  // namespace
}  // namespace zot
