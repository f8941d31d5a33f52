// An entropy coder written from T.81 for the kernel tests: canonical codes from BITS and HUFFVAL, a
// bit writer with 0xFF stuffing, block and difference encoding, and random tables for fuzzing.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace zot::test {

struct huffman_spec {
  uint8_t bits[16] = {};  // bits[i]: codes of length i + 1
  std::vector<uint8_t> values;
};

// The code of each value (the first one listed, when a value repeats).
struct huffman_codes {
  uint32_t code[256] = {};
  int length[256] = {};  // 0: the value has no code
  explicit huffman_codes(const huffman_spec& spec);
};

class bit_writer {
 public:
  // The low n bits of `bits`, most significant first; every 0xFF data byte is followed by 0x00.
  void put(uint32_t bits, int n);
  // Pads the last byte with 1 bits.
  void flush();
  void raw(uint8_t byte) { bytes.push_back(byte); }
  std::vector<uint8_t> bytes;

 private:
  uint32_t pending_ = 0;
  int count_ = 0;
};

// The category (bit size) of a difference: 0 for 0, else the number of bits of |v|.
int category(int value);
// The extra bits of a value of its category (T.81 F.1.2.1: negative values minus one).
uint32_t extra_bits(int value, int size);

// One block (64 coefficients in natural order) with the DC prediction; the tables must hold every
// symbol the block needs.
void encode_block(bit_writer& out, const int16_t* natural, int16_t* dc, const huffman_codes& dc_codes,
                  const huffman_codes& ac_codes);
// One lossless difference (category 16 for -32768 and 32768, without extra bits).
void encode_difference(bit_writer& out, int difference, const huffman_codes& codes);

// The symbols encode_block needs for a block.
std::vector<uint8_t> block_symbols(const int16_t* natural, int dc_difference, bool dc);

// A random table holding at least `needed` (distinct values), with random code lengths of 1 to 16 bits
// that fit the code space; `complete` fills every code point but the all-ones codes' share.
huffman_spec random_spec(std::mt19937& rng, std::vector<uint8_t> needed, int extra_values, bool complete);

// Damages coded data, or leaves it as it is: cut short, bytes changed, a restart marker inserted, fill
// bytes or EOI appended, random or zero bytes appended. True when the coded units can no longer all
// be decoded as written (anything appended after the units leaves them intact).
bool damage(std::mt19937& rng, std::vector<uint8_t>& data);

// Random bytes with many 0xFF.
std::vector<uint8_t> random_entropy_bytes(std::mt19937& rng, size_t size);

// The typical tables of T.81 Annex K.3.
huffman_spec luminance_dc_spec();
huffman_spec luminance_ac_spec();

}  // namespace zot::test
