// Huffman decoding of one 8x8 block of a sequential scan into 64 quantised coefficients in natural
// order, with the component's DC prediction.
#include "lib/qvjpeg/kernels/decode/huffbits.h"
#include "lib/qvjpeg/kernels/decode/vecmemory.h"
#include "lib/qvjpeg/kernels/zigzag.h"

namespace zot {
namespace {

ZOT_KERNEL_BODY kernel_status check(const uint8_t* data, int32_t length, const int32_t* position,
                                    const int16_t* coefficients, const int16_t* dc, const int32_t* marker,
                                    const huff_dec_table* dc_table, const huff_dec_table* ac_table,
                                    const huff_dec_state* state) {
  if (data == nullptr) return kernel_null_pointer;
  if (length < 0) return kernel_bad_value;
  if (position == nullptr || coefficients == nullptr || dc == nullptr || marker == nullptr ||
      dc_table == nullptr || ac_table == nullptr || state == nullptr)
    return kernel_null_pointer;
  // A position outside the data would read outside it.
  if (*position < 0 || *position > length) return kernel_bad_value;
  return kernel_ok;
}

// The reference algorithm; every error status comes from here.
ZOT_KERNEL_BODY kernel_status decode_generic(huff::reader& r, int16_t* coefficients, int16_t* dc,
                                             const huff_dec_table& dc_table, const huff_dec_table& ac_table,
                                             huff_dec_state* state) {
  vec_zero_8u(reinterpret_cast<uint8_t*>(coefficients), 128);
  uint32_t t;
  kernel_status s = r.symbol(dc_table, &t);
  int32_t diff = 0;
  if (s == kernel_ok && t != 0) {
    const int size = static_cast<int>(t & 15);
    uint32_t v = 0;
    if (size != 0) s = r.bits(size, &v);
    if (size != 0 && s == kernel_ok) diff = huff::extend(v, size);
  }
  if (s != kernel_ok) {
    state->block_positions = 0;
    return s;
  }
  *dc = static_cast<int16_t>(*dc + diff);
  coefficients[0] = *dc;

  int k = 1;
  while (k <= 63) {
    s = r.symbol(ac_table, &t);
    if (s != kernel_ok) break;
    const int run = static_cast<int>(t >> 4);
    const int size = static_cast<int>(t & 15);
    if (size == 0) {
      if (run != 15) break;
      k += 16;
      continue;
    }
    k += run;
    uint32_t v;
    s = r.bits(size, &v);
    if (s != kernel_ok) break;
    if (k > 71) return kernel_bad_index;
    coefficients[kernel_zigzag_natural[k]] = static_cast<int16_t>(huff::extend(v, size));
    ++k;
  }
  state->block_positions = k;
  return s;
}

// Decodes the whole block on private copies of the bit state, position and prediction, or declines
// (false) having changed none of them: at a pending marker, near the end of the data, at a marker in
// the data, at a run that would pass position 63, or when no code matches.
ZOT_KERNEL_BODY bool decode_fast(const uint8_t* data, int32_t length, int32_t* position,
                                 int16_t* coefficients, int16_t* dc, int32_t marker,
                                 const huff_dec_table& dc_table, const huff_dec_table& ac_table,
                                 huff_dec_state* state) {
  if (length - *position < 24) return false;
  huff::fast_reader r;
  if (!r.load(data, length, *position, *state, marker)) return false;
  uint32_t t;
  if (!r.symbol(dc_table, &t)) return false;
  int32_t diff = 0;
  const int dc_size = static_cast<int>(t & 15);
  if (t != 0 && dc_size != 0) {
    uint32_t v;
    if (!r.bits(dc_size, &v)) return false;
    diff = huff::extend(v, dc_size);
  }
  // The coefficients go straight to the output: on a decline the generic decoding clears and writes
  // them again.
  int16_t* block = coefficients;
  vec_zero_8u(reinterpret_cast<uint8_t*>(block), 128);
  const int16_t new_dc = static_cast<int16_t>(*dc + diff);
  block[0] = new_dc;
  int k = 1;
  while (k <= 63) {
    if (!r.symbol(ac_table, &t)) return false;
    const int run = static_cast<int>(t >> 4);
    const int size = static_cast<int>(t & 15);
    if (size == 0) {
      if (run != 15) break;
      if (k + 16 > 63) return false;
      k += 16;
      continue;
    }
    k += run;
    if (k > 63) return false;
    uint32_t v;
    if (!r.bits(size, &v)) return false;
    block[kernel_zigzag_natural[k]] = static_cast<int16_t>(huff::extend(v, size));
    ++k;
  }
  r.finish(position, state);
  state->block_positions = k;
  *dc = new_dc;
  return true;
}

template <bool Fast>
ZOT_KERNEL_BODY kernel_status decode_block(const uint8_t* data, int32_t length, int32_t* position,
                                           int16_t* coefficients, int16_t* dc, int32_t* marker,
                                           const huff_dec_table* dc_table, const huff_dec_table* ac_table,
                                           huff_dec_state* state) {
  const kernel_status c = check(data, length, position, coefficients, dc, marker, dc_table, ac_table, state);
  if (c != kernel_ok) return c;
  if (Fast && decode_fast(data, length, position, coefficients, dc, *marker, *dc_table, *ac_table, state))
    return kernel_ok;
  huff::reader r;
  r.load(data, length, position, state, marker);
  const kernel_status s = decode_generic(r, coefficients, dc, *dc_table, *ac_table, state);
  r.store(position, state, marker);
  return s;
}

}  // namespace

constinit const kernel_dispatch_table<huff_decode_block_fn> huff_decode_block_table =
    kernel_level::levels<huff_decode_block_fn, decode_block<false>, decode_block<true>>();

}  // namespace zot
