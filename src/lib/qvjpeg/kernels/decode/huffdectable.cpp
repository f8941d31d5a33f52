// Huffman decoding tables and decoder state: their sizes, the table build from BITS and HUFFVAL, and
// the state reset.
#include <cstring>

#include "lib/qvjpeg/kernels/decode/vecmemory.h"
#include "lib/qvjpeg/kernels/dispatch/targetlevel.h"

namespace zot {
namespace {

kernel_status table_size(int32_t* size) {
  if (size == nullptr) return kernel_null_pointer;
  *size = static_cast<int32_t>(sizeof(huff_dec_table));
  return kernel_ok;
}

kernel_status state_size(int32_t* size) {
  if (size == nullptr) return kernel_null_pointer;
  *size = static_cast<int32_t>(sizeof(huff_dec_state));
  return kernel_ok;
}

kernel_status state_init(huff_dec_state* state) {
  if (state == nullptr) return kernel_null_pointer;
  state->bit_buffer = 0;
  state->reserved0 = 0;
  state->bit_count = 0;
  state->reserved1 = 0;
  state->block_positions = 0;
  return kernel_ok;
}

// Whether the counts fit their code space: after the codes of length L the next code must not exceed
// 2^L, and a 16-bit code of all ones (which maxcode's -1 cannot tell from "none") is refused too.
bool counts_fit(const uint8_t* bits) {
  uint32_t next = 0;
  for (int length = 1; length <= 16; ++length) {
    next = (next << 1) + bits[length - 1];
    if (next > (1u << length)) return false;
    if (length == 16 && bits[15] != 0 && next > 0xFFFF) return false;
  }
  return true;
}

// Every level builds the same table; the instances differ only in the instructions they are built with.
template <bool>
ZOT_KERNEL_BODY kernel_status table_init(const uint8_t* bits, const uint8_t* huffval, huff_dec_table* table) {
  if (bits == nullptr || huffval == nullptr || table == nullptr) return kernel_null_pointer;
  vec_zero_8u(reinterpret_cast<uint8_t*>(table), sizeof(huff_dec_table));
  uint8_t sizes[257];
  uint32_t codes[257];
  int total = 0;
  for (int length = 1; length <= 16; ++length) {
    if (total + bits[length - 1] > 256) return kernel_bad_table;
    for (int i = 0; i < bits[length - 1]; ++i) sizes[total++] = static_cast<uint8_t>(length);
  }
  sizes[total] = 0;
  // Codes longer than 8 bits get no index check of their own below, so every overfull table stops here.
  if (!counts_fit(bits)) return kernel_bad_table;

  uint32_t code = 0;
  for (int k = 0, size = sizes[0]; sizes[k] != 0;) {
    while (sizes[k] == size) codes[k++] = code++;
    if (sizes[k] == 0) break;
    while (sizes[k] != size) {
      code <<= 1;
      ++size;
    }
  }

  for (int k = 0, length = 1; length <= 16; ++length) {
    const int count = bits[length - 1];
    if (count == 0) {
      table->maxcode[length] = -1;
      continue;
    }
    table->valptr[length] = static_cast<int16_t>(k);
    table->mincode[length] = static_cast<int16_t>(codes[k]);
    for (int i = 0; i < count; ++i, ++k) table->values[k] = huffval[k];
    table->maxcode[length] = static_cast<int16_t>(codes[k - 1]);
  }
  table->maxcode[17] = -1;

  for (int k = 0; k < total && sizes[k] <= 8; ++k) {
    const int length = sizes[k];
    const uint32_t first = codes[k] << (8 - length);
    const uint32_t span = 1u << (8 - length);
    if (first + span > 256) {
      vec_zero_8u(reinterpret_cast<uint8_t*>(table), sizeof(huff_dec_table));
      return kernel_bad_table;
    }
    for (uint32_t i = 0; i < span; ++i) table->prefix[first + i] = (uint32_t(length) << 16) | huffval[k];
  }
  return kernel_ok;
}

}  // namespace

constinit const kernel_dispatch_table<huff_dec_table_size_fn> huff_dec_table_size_table{
    table_size, table_size, table_size, table_size, table_size, table_size};
constinit const kernel_dispatch_table<huff_dec_state_size_fn> huff_dec_state_size_table{
    state_size, state_size, state_size, state_size, state_size, state_size};
constinit const kernel_dispatch_table<huff_dec_state_init_fn> huff_dec_state_init_table{
    state_init, state_init, state_init, state_init, state_init, state_init};

constinit const kernel_dispatch_table<huff_dec_table_init_fn> huff_dec_table_init_table =
    kernel_level::levels<huff_dec_table_init_fn, table_init<false>, table_init<true>>();

}  // namespace zot
