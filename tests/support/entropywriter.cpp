// The tests' own entropy coder.
#include "support/entropywriter.h"

#include <algorithm>
#include <cstdlib>

namespace zot::test {
namespace {

// Turns coefficient blocks and lossless differences into JPEG entropy-coded bytes, and makes the
// Huffman tables and damaged inputs that go with them. A huffman_spec is expanded into
// huffman_codes, the encoders look their symbols up there, and a bit_writer gathers the bits; the
// caller must flush it to get the last partial byte. block_symbols and encode_block share one walk
// over the AC coefficients, so a table built from the symbols of the first serves the second.
// kNatural maps a zig-zag position to its row-by-row index: position 2 is index 8, the start of
// the second row.
constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

void put_symbol(bit_writer& out, const huffman_codes& codes, int symbol) {
  // Length 0 marks a value without a code; going on would drop the symbol silently and leave a
  // stream that decodes to something else.
  if (codes.length[symbol] == 0) std::abort();
  out.put(codes.code[symbol], codes.length[symbol]);
}

}  // namespace

// Canonical codes: consecutive within a length, shifted left when the length grows. With
// luminance_dc_spec the one 2-bit code is 00, the five 3-bit codes are 010 to 110 and the 4-bit
// code is 1110. `values` must hold at least as many entries as `bits` adds up to.
huffman_codes::huffman_codes(const huffman_spec& spec) {
  uint32_t next = 0;
  size_t k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < spec.bits[len - 1]; ++i, ++k, ++next) {
      const uint8_t v = spec.values[k];
      // A repeated value keeps its first code but still uses up a code point, since k and next
      // advance either way.
      if (length[v] == 0) {
        code[v] = next;
        length[v] = len;
      }
    }
    next <<= 1;
  }
}

void bit_writer::put(uint32_t bits, int n) {
  for (int i = n - 1; i >= 0; --i) {
    pending_ = (pending_ << 1) | ((bits >> i) & 1);
    if (++count_ == 8) {
      bytes.push_back(static_cast<uint8_t>(pending_));
      if (pending_ == 0xFF) bytes.push_back(0);
      pending_ = 0;
      count_ = 0;
    }
  }
}

void bit_writer::flush() {
  // Takes 1 to 7 of the seven 1 bits. Going through put means that a last byte of 0xFF is stuffed
  // too; on a byte boundary nothing is written.
  if (count_ > 0) put(0x7F, 8 - count_);
}

int category(int value) {
  int v = std::abs(value), size = 0;
  while (v != 0) {
    ++size;
    v >>= 1;
  }
  return size;
}

uint32_t extra_bits(int value, int size) {
  // Subtracting one gives negative values a leading 0 bit: for size 3, 5 gives 101 and -5 gives
  // 010.
  const int v = value < 0 ? value - 1 : value;
  return static_cast<uint32_t>(v) & ((1u << size) - 1);
}

// Runs through a block's AC coefficients in zig-zag order as T.81 codes them: `f(symbol, value)` for
// every run/size symbol (value 0 for ZRL and EOB).
template <class F>
void ac_symbols(const int16_t* natural, F f) {
  // Zeros after the last nonzero coefficient are not coded as runs: one EOB stands for them, and
  // none is sent when position 63 is nonzero.
  int last = 0;
  for (int k = 1; k < 64; ++k)
    if (natural[kNatural[k]] != 0) last = k;
  int run = 0;
  for (int k = 1; k <= last; ++k) {
    const int v = natural[kNatural[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    // A symbol has four bits for the run, so a run of 35 becomes two ZRL and a remaining run of 3.
    for (; run >= 16; run -= 16) f(0xF0, 0);
    f((run << 4) | category(v), v);
    run = 0;
  }
  if (last < 63) f(0x00, 0);
}

std::vector<uint8_t> block_symbols(const int16_t* natural, int dc_difference, bool dc) {
  if (dc) return {static_cast<uint8_t>(category(dc_difference))};
  std::vector<uint8_t> symbols;
  ac_symbols(natural, [&](int symbol, int) { symbols.push_back(static_cast<uint8_t>(symbol)); });
  return symbols;
}

void encode_block(bit_writer& out, const int16_t* natural, int16_t* dc, const huffman_codes& dc_codes,
                  const huffman_codes& ac_codes) {
  // Wrapped to 16 bits: from -30000 to 30000 the step of 60000 is coded as -5536, which a decoder
  // adding in 16 bits turns back into 30000.
  const int diff = static_cast<int16_t>(natural[0] - *dc);
  *dc = natural[0];
  const int size = category(diff);
  put_symbol(out, dc_codes, size);
  if (size != 0) out.put(extra_bits(diff, size), size);
  ac_symbols(natural, [&](int symbol, int value) {
    put_symbol(out, ac_codes, symbol);
    if (value != 0) out.put(extra_bits(value, symbol & 15), symbol & 15);
  });
}

void encode_difference(bit_writer& out, int difference, const huffman_codes& codes) {
  const int size = category(difference);
  put_symbol(out, codes, size);
  // Category 16 needs no extra bits because 32768 and -32768 are the same modulo 65536.
  if (size >= 1 && size <= 15) out.put(extra_bits(difference, size), size);
}

huffman_spec random_spec(std::mt19937& rng, std::vector<uint8_t> needed, int extra_values, bool complete) {
  std::sort(needed.begin(), needed.end());
  needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
  bool used[256] = {};
  for (uint8_t v : needed) used[v] = true;
  for (int i = 0; i < extra_values && needed.size() < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(rng() & 0xFF);
    if (!used[v]) {
      used[v] = true;
      needed.push_back(v);
    }
  }
  std::shuffle(needed.begin(), needed.end(), rng);
  const size_t n = needed.size();
  // Lengths around log2(n), spread up to 16 bits; the code space is counted in units of 2^-16 and kept
  // below the whole so that no 16-bit code is all ones.
  std::vector<int> length(n);
  // For 12 values the base is 4, so the lengths drawn lie between 2 and 12.
  int base = 1;
  while ((size_t{1} << base) < n) ++base;
  std::uniform_int_distribution<int> spread(-2, 8);
  int64_t space = 0;
  for (size_t i = 0; i < n; ++i) {
    length[i] = std::clamp(base + spread(rng), 1, 16);
    space += int64_t{1} << (16 - length[i]);
  }
  std::uniform_int_distribution<size_t> pick(0, n - 1);
  // One more bit halves a code's share, from 8192 to 4096 when going from 3 to 4 bits. The loop
  // ends because at most 256 values at 16 bits each take no more than 256 units.
  while (space > 65535) {
    const size_t i = pick(rng);
    if (length[i] == 16) continue;
    space -= int64_t{1} << (15 - length[i]);
    ++length[i];
  }
  if (complete) {
    // Shortening a code doubles its share. The passes repeat until no code can be shortened, which
    // leaves free just one code of the longest length, the all-ones one.
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t i = 0; i < n; ++i)
        if (length[i] > 1 && space + (int64_t{1} << (16 - length[i])) <= 65535) {
          space += int64_t{1} << (16 - length[i]);
          --length[i];
          grew = true;
        }
    }
  }
  huffman_spec spec;
  // Listed by rising length, the order in which huffman_codes hands out the codes.
  for (int len = 1; len <= 16; ++len)
    for (size_t i = 0; i < n; ++i)
      if (length[i] == len) {
        ++spec.bits[len - 1];
        spec.values.push_back(needed[i]);
      }
  return spec;
}

bool damage(std::mt19937& rng, std::vector<uint8_t>& data) {
  switch (rng() % 8) {
    case 0:
      data.resize(rng() % (data.size() + 1));
      return true;
    case 1:
      // Empty data must be skipped, as the modulo would divide by zero.
      for (int i = 0; i < 3 && !data.empty(); ++i) data[rng() % data.size()] = static_cast<uint8_t>(rng());
      return true;
    case 2: {
      const size_t at = rng() % (data.size() + 1);
      const uint8_t marker[] = {0xFF, static_cast<uint8_t>(0xD0 + rng() % 8)};
      data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), marker, marker + 2);
      // The size already includes the marker, so size minus 2 is the old length: a marker put
      // right at the old end leaves the units intact and gives false.
      return at < data.size() - 2;
    }
    case 3:
      data.insert(data.end(), 1 + rng() % 30, 0xFF);
      return false;
    case 4:
      for (uint8_t b : {0xFF, 0xFF, 0xD9}) data.push_back(b);
      return false;
    case 5:
      for (uint32_t i = 0, n = rng() % 64; i < n; ++i) data.push_back(static_cast<uint8_t>(rng()));
      return false;
    case 6:
      data.insert(data.end(), rng() % 300, 0x00);
      return false;
    default:
      return false;
  }
}

std::vector<uint8_t> random_entropy_bytes(std::mt19937& rng, size_t size) {
  std::vector<uint8_t> data(size);
  // About one byte in eight is forced to 0xFF, against one in 256 for plain random bytes.
  for (uint8_t& b : data) b = rng() % 8 == 0 ? 0xFF : static_cast<uint8_t>(rng());
  return data;
}

huffman_spec luminance_dc_spec() {
  huffman_spec spec;
  const uint8_t bits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  std::copy(bits, bits + 16, spec.bits);
  // Categories 0 to 11, so a difference above 2047 in magnitude has no code here and put_symbol
  // aborts on it.
  for (int v = 0; v < 12; ++v) spec.values.push_back(static_cast<uint8_t>(v));
  return spec;
}

huffman_spec luminance_ac_spec() {
  huffman_spec spec;
  // The counts add up to 162, the number of values below; the two must agree, as huffman_codes
  // indexes `values` without a check.
  const uint8_t bits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
  std::copy(bits, bits + 16, spec.bits);
  spec.values = {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
                 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52,
                 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25,
                 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
                 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64,
                 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
                 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
                 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
                 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
                 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
                 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
  return spec;
}

}  // namespace zot::test
