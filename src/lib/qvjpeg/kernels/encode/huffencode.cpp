// Huffman encoding of a scan's entropy-coded segment: one 8x8 block of a sequential scan, one
// difference value, one row of lossless differences for up to four interleaved components, and the
// state of the bit writer they share.
#include <bit>
#include <utility>

#include "lib/qvjpeg/kernels/encode/huffbitwriter.h"
#include "lib/qvjpeg/kernels/zigzag.h"

#if ZOT_JPEG_X86
#include <emmintrin.h>
#endif

namespace zot {
namespace {

using huff_enc::byte_writer;
using huff_enc::extra_bits;
using huff_enc::fast_writer;

kernel_status state_size(int32_t* size) {
  if (size == nullptr) return kernel_null_pointer;
  *size = static_cast<int32_t>(sizeof(huff_enc_state));
  return kernel_ok;
}

ZOT_KERNEL_BODY kernel_status state_init(huff_enc_state* state) {
  if (state == nullptr) return kernel_null_pointer;
  state->accumulator = 0;
  state->last_emit = 0;
  state->count = 0;
  state->reserved[0] = state->reserved[1] = state->reserved[2] = 0;
  vec_zero_checked_8u(state->reserved_area, sizeof(state->reserved_area));
  return kernel_ok;
}

kernel_status state_init_generic(huff_enc_state* state) {
  return state_init(state);
}

// A value with its code and, for categories 1 to `max_extra`, its extra bits.
ZOT_KERNEL_BODY kernel_status put_value(byte_writer& w, const huff_enc_table& table, int32_t v,
                                        int max_extra) {
  const int category = magnitude_category(v);
  kernel_status s = w.put_entry(table, category);
  if (s == kernel_ok && category > 0 && category <= max_extra) s = w.put(extra_bits(v, category), category);
  return s;
}

// ---- blocks

// The reference coding of a block; every failure status comes from here.
ZOT_KERNEL_BODY kernel_status block_bytewise(byte_writer& w, const int16_t* block, int16_t* last_dc,
                                             const huff_enc_table& dc_table, const huff_enc_table& ac_table) {
  const int32_t difference = int32_t{block[0]} - *last_dc;
  *last_dc = block[0];
  kernel_status s = put_value(w, dc_table, difference, 16);
  int run = 0;
  for (int k = 1; k < 64 && s == kernel_ok; ++k) {
    const int32_t v = block[kernel_zigzag_natural[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    for (; run > 15 && s == kernel_ok; run -= 16) s = w.put_entry(ac_table, 0xF0);
    if (s != kernel_ok) break;
    const int category = magnitude_category(v);
    // -32768 has no AC symbol: its run and category would spill into the next symbol, or past the table.
    if (category > 15) return kernel_no_code;
    s = w.put_entry(ac_table, run * 16 + category);
    if (s == kernel_ok) s = w.put(extra_bits(v, category), category);
    run = 0;
  }
  if (s == kernel_ok && run > 0) s = w.put_entry(ac_table, 0x00);
  return s;
}

#if ZOT_JPEG_X86
// The block in zig-zag order, one constant-offset load and store per coefficient.
template <size_t... K>
ZOT_KERNEL_BODY void gather_zigzag(const int16_t* block, int16_t* zigzag, std::index_sequence<K...>) {
  ((zigzag[K] = block[kernel_zigzag_natural[K]]), ...);
}

// Eight coefficients: their magnitudes and extra bits (the value, or the value minus one when negative,
// cut to the magnitude's bit count) stored; the lanes holding zero returned as all-ones lanes.
ZOT_KERNEL_BODY __m128i magnitudes_and_extra_bits(const int16_t* values, uint16_t* magnitude,
                                                  uint16_t* extra) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(values));
  const __m128i m = _mm_max_epi16(v, _mm_sub_epi16(zero, v));  // -32768 stays 0x8000, 16 bits
  __m128i mask = _mm_or_si128(m, _mm_srli_epi16(m, 1));
  mask = _mm_or_si128(mask, _mm_srli_epi16(mask, 2));
  mask = _mm_or_si128(mask, _mm_srli_epi16(mask, 4));
  mask = _mm_or_si128(mask, _mm_srli_epi16(mask, 8));
  _mm_store_si128(reinterpret_cast<__m128i*>(magnitude), m);
  _mm_store_si128(reinterpret_cast<__m128i*>(extra),
                  _mm_and_si128(_mm_add_epi16(v, _mm_srai_epi16(v, 15)), mask));
  return _mm_cmpeq_epi16(v, zero);
}

// The magnitudes and extra bits of a block in zig-zag order, and its nonzero positions (bit k for
// zig-zag position k).
ZOT_KERNEL_BODY uint64_t prepare_values(const int16_t* zigzag, uint16_t* magnitude, uint16_t* extra) {
  uint64_t zeros = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = magnitudes_and_extra_bits(zigzag + i, magnitude + i, extra + i);
    const __m128i b = magnitudes_and_extra_bits(zigzag + i + 8, magnitude + i + 8, extra + i + 8);
    zeros |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)))} << i;
  }
  return ~zeros;
}

// The whole block on the fast writer, or false having stored nothing the caller keeps (no room, a
// symbol without a code, an AC value of -32768): the byte-wise coding then does the block again.
ZOT_KERNEL_BODY bool block_fast(fast_writer& f, const int16_t* block, int16_t last_dc,
                                const huff_enc_table& dc_table, const huff_enc_table& ac_table) {
  const int32_t difference = int32_t{block[0]} - last_dc;
  const int dc_category = magnitude_category(difference);
  if (!f.put_entry(dc_table, dc_category, extra_bits(difference, dc_category), dc_category)) return false;
  alignas(16) int16_t zigzag[64];
  alignas(16) uint16_t magnitude[64], extra[64];
  gather_zigzag(block, zigzag, std::make_index_sequence<64>());
  uint64_t nonzero = prepare_values(zigzag, magnitude, extra) & ~uint64_t{1};
  int last = 0;
  while (nonzero != 0) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    for (; run > 15; run -= 16)
      if (!f.put_entry(ac_table, 0xF0, 0, 0)) return false;
    const int category = std::bit_width(magnitude[k]);
    if (category > 15 || !f.put_entry(ac_table, run * 16 + category, extra[k], category)) return false;
    last = k;
  }
  return last == 63 || f.put_entry(ac_table, 0x00, 0, 0);
}
#endif

template <bool Fast>
ZOT_KERNEL_BODY kernel_status encode_block(const int16_t* block, uint8_t* output, int32_t length,
                                           int32_t* position, int16_t* last_dc,
                                           const huff_enc_table* dc_table, const huff_enc_table* ac_table,
                                           huff_enc_state* state, int32_t flush) {
  const kernel_status c = huff_enc::check_output(output, length, position, state);
  if (c != kernel_ok) return c;
  if (flush != 0) return huff_enc::flush(output, length, position, state);
  if (block == nullptr || last_dc == nullptr || dc_table == nullptr || ac_table == nullptr)
    return kernel_null_pointer;
#if ZOT_JPEG_X86
  if (Fast && length - *position >= 24) {
    fast_writer f;
    f.load(output, length, *position, *state);
    if (block_fast(f, block, *last_dc, *dc_table, *ac_table) && f.finish(position, state)) {
      *last_dc = block[0];
      return kernel_ok;
    }
  }
#endif
  byte_writer w;
  w.load(output, length, position, *state);
  const kernel_status s = block_bytewise(w, block, last_dc, *dc_table, *ac_table);
  w.store(position, state);
  return s;
}

kernel_status encode_block_generic(const int16_t* block, uint8_t* output, int32_t length, int32_t* position,
                                   int16_t* last_dc, const huff_enc_table* dc_table,
                                   const huff_enc_table* ac_table, huff_enc_state* state, int32_t flush) {
  return encode_block<false>(block, output, length, position, last_dc, dc_table, ac_table, state, flush);
}

// ---- single values

// Category 16 (-32768, the lossless difference 32768) has its code and no extra bits.
inline int value_extra_size(int category) {
  return category <= 15 ? category : 0;
}

template <bool Fast>
ZOT_KERNEL_BODY kernel_status encode_value(const int16_t* value, uint8_t* output, int32_t length,
                                           int32_t* position, const huff_enc_table* table,
                                           huff_enc_state* state, int32_t flush) {
  const kernel_status c = huff_enc::check_output(output, length, position, state);
  if (c != kernel_ok) return c;
  if (flush != 0) return huff_enc::flush(output, length, position, state);
  if (value == nullptr || table == nullptr) return kernel_null_pointer;
  const int32_t v = *value;
  // A code and its extra bits with the pending bits make at most four bytes, eight with stuffing.
  if (Fast && length - *position >= 9) {
    const int category = magnitude_category(v);
    const int size = value_extra_size(category);
    fast_writer f;
    f.load(output, length, *position, *state);
    if (f.put_entry(*table, category, extra_bits(v, size), size) && f.finish(position, state))
      return kernel_ok;
  }
  byte_writer w;
  w.load(output, length, position, *state);
  const kernel_status s = put_value(w, *table, v, 15);
  w.store(position, state);
  return s;
}

kernel_status encode_value_generic(const int16_t* value, uint8_t* output, int32_t length, int32_t* position,
                                   const huff_enc_table* table, huff_enc_state* state, int32_t flush) {
  return encode_value<false>(value, output, length, position, table, state, flush);
}

// ---- lossless rows

// The row on the fast writer. Every result equals the byte-wise coding's, except that a failure keeps
// nothing of the call: the caller's position and state stay as they were.
ZOT_KERNEL_BODY kernel_status lossless_row_fast(const int16_t* const* rows, int32_t count, int32_t components,
                                                uint8_t* output, int32_t length, int32_t* position,
                                                const huff_enc_table* const* tables, huff_enc_state* state) {
  fast_writer f;
  f.load(output, length, *position, *state);
  for (int32_t x = 0; x < count; ++x) {
    for (int32_t i = 0; i < components; ++i) {
      const int32_t v = rows[i][x];
      const int category = magnitude_category(v);
      const int size = value_extra_size(category);
      if (huff_enc::entry_length(tables[i]->entries[category]) == 0)
        // The bytes before this symbol come first, so that a full buffer is reported as such.
        return f.drain() ? kernel_bad_table : kernel_data_ended;
      if (!f.put_entry(*tables[i], category, extra_bits(v, size), size)) return kernel_data_ended;
    }
  }
  return f.finish(position, state) ? kernel_ok : kernel_data_ended;
}

template <bool Fast>
ZOT_KERNEL_BODY kernel_status encode_lossless_row(const int16_t* const* rows, int32_t count,
                                                  int32_t components, uint8_t* output, int32_t length,
                                                  int32_t* position, const huff_enc_table* const* tables,
                                                  huff_enc_state* state, int32_t flush) {
  const kernel_status c = huff_enc::check_output(output, length, position, state);
  if (c != kernel_ok) return c;
  if (flush != 0) return huff_enc::flush(output, length, position, state);
  if (rows == nullptr) return kernel_null_pointer;
  if (count <= 0 || components <= 0) return kernel_bad_count;
  if (tables == nullptr) return kernel_null_pointer;
  const int32_t n = components < 4 ? components : 4;
  for (int32_t i = 0; i < n; ++i)
    if (rows[i] == nullptr || tables[i] == nullptr) return kernel_null_pointer;
  if (Fast && components <= 4)
    return lossless_row_fast(rows, count, n, output, length, position, tables, state);
  byte_writer w;
  w.load(output, length, position, *state);
  kernel_status s = kernel_ok;
  for (int32_t x = 0; x < count && s == kernel_ok; ++x)
    for (int32_t i = 0; i < n && s == kernel_ok; ++i) s = put_value(w, *tables[i], rows[i][x], 15);
  w.store(position, state);
  return s;
}

kernel_status encode_lossless_row_generic(const int16_t* const* rows, int32_t count, int32_t components,
                                          uint8_t* output, int32_t length, int32_t* position,
                                          const huff_enc_table* const* tables, huff_enc_state* state,
                                          int32_t flush) {
  return encode_lossless_row<false>(rows, count, components, output, length, position, tables, state, flush);
}

}  // namespace

constinit const kernel_dispatch_table<huff_enc_state_size_fn> huff_enc_state_size_table{
    state_size, state_size, state_size, state_size, state_size, state_size};
constinit const kernel_dispatch_table<huff_enc_state_init_fn> huff_enc_state_init_table =
    kernel_level::levels<huff_enc_state_init_fn, state_init_generic, state_init>();
constinit const kernel_dispatch_table<huff_encode_block_fn> huff_encode_block_table =
    kernel_level::levels<huff_encode_block_fn, encode_block_generic, encode_block<true>>();

#if ZOT_JPEG_X86
constinit const kernel_dispatch_table<huff_encode_value_fn> huff_encode_value_table{
    encode_value_generic,
    kernel_level::sse<encode_value<false>>::run,
    kernel_level::sse2<encode_value<true>>::run,
    kernel_level::sse3<encode_value<true>>::run,
    kernel_level::ssse3<encode_value<true>>::run,
    kernel_level::sse41<encode_value<true>>::run};
constinit const kernel_dispatch_table<huff_encode_lossless_row_fn> huff_encode_lossless_row_table{
    encode_lossless_row_generic,
    kernel_level::sse<encode_lossless_row<false>>::run,
    kernel_level::sse2<encode_lossless_row<false>>::run,
    kernel_level::sse3<encode_lossless_row<false>>::run,
    kernel_level::ssse3<encode_lossless_row<true>>::run,
    kernel_level::sse41<encode_lossless_row<true>>::run};
#else
constinit const kernel_dispatch_table<huff_encode_value_fn> huff_encode_value_table =
    kernel_level::levels<huff_encode_value_fn, encode_value_generic, encode_value_generic>();
constinit const kernel_dispatch_table<huff_encode_lossless_row_fn> huff_encode_lossless_row_table =
    kernel_level::levels<huff_encode_lossless_row_fn, encode_lossless_row_generic,
                         encode_lossless_row_generic>();
#endif

}  // namespace zot
