// Huffman tables for an encoder: optimal code lengths from symbol counts (T.81 K.2, limited to 16 bits)
// as a DHT segment's counts and values, and the encoder lookup table built from such a segment.
#include "lib/qvjpeg/kernels/decode/vecmemory.h"
#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"
#include "lib/qvjpeg/kernels/encode/huffenc.h"

namespace zot {
namespace {

// Counts above this are never chosen: such a symbol gets no code.
constexpr int32_t kCountLimit = 1000000000;
constexpr int kSymbols = 257;  // the 256 values and the reserved code point

// The symbol with the smallest weight among those that take part, the largest index on ties; -1 when
// none is left. `skip` is left out.
ZOT_KERNEL_BODY int lightest(const int64_t* weight, int skip) {
  int found = -1;
  int64_t best = INT64_MAX;
  for (int i = 0; i < kSymbols; ++i) {
    const int64_t w = weight[i];
    const bool better = w > 0 && w <= best && i != skip;
    found = better ? i : found;
    best = better ? w : best;
  }
  return found;
}

ZOT_KERNEL_BODY kernel_status code_lengths(const int32_t* counts, uint8_t* bits, uint8_t* values) {
  if (counts == nullptr || bits == nullptr || values == nullptr) return kernel_null_pointer;

  // Merged weights are kept in 64 bits and merged on past the count limit, so that the symbols that
  // take part always end in one tree and the lengths always fit the code space; only a count that is
  // itself above the limit (or negative) keeps its symbol out.
  int32_t count[kSymbols];
  vec_copy_8u(reinterpret_cast<const uint8_t*>(counts), reinterpret_cast<uint8_t*>(count), sizeof(count));
  count[256] = 1;
  int64_t weight[kSymbols];
  int32_t size[kSymbols];
  int32_t next[kSymbols];
  int32_t length_count[33];
  for (int i = 0; i < kSymbols; ++i) weight[i] = count[i] > 0 && count[i] <= kCountLimit ? count[i] : 0;
  vec_zero_8u(reinterpret_cast<uint8_t*>(size), sizeof(size));
  vec_fill_32s(-1, next, kSymbols);
  vec_zero_8u(reinterpret_cast<uint8_t*>(length_count), sizeof(length_count));

  for (;;) {
    int c1 = lightest(weight, -1);
    int c2 = lightest(weight, c1);
    if (c1 < 0 || c2 < 0) break;
    weight[c1] += weight[c2];
    weight[c2] = 0;
    ++size[c1];
    while (next[c1] >= 0) {
      c1 = next[c1];
      ++size[c1];
    }
    next[c1] = c2;
    ++size[c2];
    while (next[c2] >= 0) {
      c2 = next[c2];
      ++size[c2];
    }
  }

  for (int i = 0; i < kSymbols; ++i) {
    if (size[i] > 32) return kernel_bad_table;
    if (size[i] > 0) ++length_count[size[i]];
  }
  // Lengths above 16: a pair of the longest codes gives way to one code a level up and two codes one
  // level below the nearest shorter code, which the pair's prefix replaces (T.81 Figure K.3).
  for (int i = 32; i > 16; --i) {
    while (length_count[i] > 0) {
      int j = i - 2;
      while (j > 0 && length_count[j] == 0) --j;
      if (j == 0) return kernel_bad_table;
      length_count[i] -= 2;
      ++length_count[i - 1];
      length_count[j + 1] += 2;
      --length_count[j];
    }
  }
  // The reserved code point has the longest code; without any symbol there is none to remove and the
  // table is empty.
  for (int i = 16; i > 0; --i) {
    if (length_count[i] > 0) {
      --length_count[i];
      break;
    }
  }
  uint8_t limited[16];
  for (int i = 1; i <= 16; ++i) {
    if (length_count[i] > 255) return kernel_bad_table;
    limited[i - 1] = static_cast<uint8_t>(length_count[i]);
  }
  vec_copy_checked_8u(limited, bits, 16);

  // Values in the order of their unlimited lengths; the limiting keeps that order.
  int listed = 0;
  for (int length = 1; length <= 32; ++length)
    for (int v = 0; v < 256; ++v)
      if (size[v] == length) values[listed++] = static_cast<uint8_t>(v);
  return kernel_ok;
}

kernel_status code_lengths_generic(const int32_t* counts, uint8_t* bits, uint8_t* values) {
  return code_lengths(counts, bits, values);
}

kernel_status table_size(int32_t* size) {
  if (size == nullptr) return kernel_null_pointer;
  *size = static_cast<int32_t>(sizeof(huff_enc_table));
  return kernel_ok;
}

ZOT_KERNEL_BODY kernel_status table_init(const uint8_t* bits, const uint8_t* values, huff_enc_table* table) {
  if (bits == nullptr || values == nullptr || table == nullptr) return kernel_null_pointer;
  vec_zero_8u(reinterpret_cast<uint8_t*>(table), sizeof(huff_enc_table));
  uint8_t sizes[kSymbols];
  uint32_t codes[kSymbols];
  int total = 0;
  for (int length = 1; length <= 16; ++length) {
    if (total + bits[length - 1] > 256) return kernel_bad_table;
    for (int i = 0; i < bits[length - 1]; ++i) sizes[total++] = static_cast<uint8_t>(length);
  }
  // Canonical codes (T.81 Figure C.2); a length whose codes reach 2^length overflows it, or its last
  // code would be all 1-bits.
  uint32_t code = 0;
  for (int k = 0, size = total > 0 ? sizes[0] : 0; k < total;) {
    while (k < total && sizes[k] == size) codes[k++] = code++;
    if (code >= (1u << size)) return kernel_bad_table;
    code <<= 1;
    ++size;
  }
  for (int k = 0; k < total; ++k) table->entries[values[k]] = (uint32_t{sizes[k]} << 16) | codes[k];
  return kernel_ok;
}

kernel_status table_init_generic(const uint8_t* bits, const uint8_t* values, huff_enc_table* table) {
  return table_init(bits, values, table);
}

}  // namespace

constinit const kernel_dispatch_table<huff_code_lengths_fn> huff_code_lengths_table =
    kernel_level::levels<huff_code_lengths_fn, code_lengths_generic, code_lengths>();
constinit const kernel_dispatch_table<huff_enc_table_size_fn> huff_enc_table_size_table{
    table_size, table_size, table_size, table_size, table_size, table_size};
constinit const kernel_dispatch_table<huff_enc_table_init_fn> huff_enc_table_init_table =
    kernel_level::levels<huff_enc_table_init_fn, table_init_generic, table_init>();

}  // namespace zot
