// Huffman decoding of lossless-JPEG differences: a row for up to four interleaved components, and one
// single value.
#include "lib/qvjpeg/kernels/decode/huffbits.h"

namespace zot {
namespace {

// Category 16 is the difference 32768 without extra bits (values above 16 count as 16).
constexpr int16_t kCategory16 = INT16_MIN;

// Maps one decoded category to a difference: 0 means no change, 1 to 15 is the number of extra
// bits that follow, and 16 or more takes no extra bits. With category 3 and extra bits 010, JPEG's
// sign extension turns 2 into 2 - 7 = -5. `*out` is written only on success, so a failing symbol
// or bit read leaves the caller's element as it was.
ZOT_KERNEL_BODY kernel_status difference(huff::reader& r, const huff_dec_table& table, int16_t* out) {
  uint32_t t;
  kernel_status s = r.symbol(table, &t);
  if (s != kernel_ok) return s;
  if (t == 0) {
    *out = 0;
  } else if (t >= 16) {
    *out = kCategory16;
  } else {
    uint32_t v;
    s = r.bits(static_cast<int>(t), &v);
    if (s != kernel_ok) return s;
    *out = static_cast<int16_t>(huff::extend(v, static_cast<int>(t)));
  }
  return kernel_ok;
}

// Same mapping as difference(), but a failure is a plain false without a reason. The caller must
// then drop this reader and decode again through huff::reader, which supplies the status. The two
// mappings have to stay identical, because a row may be started here and redone there.
ZOT_KERNEL_BODY bool difference_fast(huff::fast_reader& r, const huff_dec_table& table, int16_t* out) {
  uint32_t t;
  if (!r.symbol(table, &t)) return false;
  if (t == 0) {
    *out = 0;
  } else if (t >= 16) {
    *out = kCategory16;
  } else {
    uint32_t v;
    if (!r.bits(static_cast<int>(t), &v)) return false;
    *out = static_cast<int16_t>(huff::extend(v, static_cast<int>(t)));
  }
  return true;
}

// The order of the tests decides which status a call with several bad arguments gets, so moving
// one changes visible results.
ZOT_KERNEL_BODY kernel_status check_row(const uint8_t* data, int32_t length, const int32_t* position,
                                        int16_t* const* rows, int32_t width, int32_t components,
                                        const int32_t* marker, const huff_dec_table* const* tables,
                                        const huff_dec_state* state) {
  if (data == nullptr) return kernel_null_pointer;
  if (length < 1) return kernel_bad_count;
  if (position == nullptr || rows == nullptr) return kernel_null_pointer;
  if (width < 1 || components < 1) return kernel_bad_count;
  if (marker == nullptr || tables == nullptr || state == nullptr) return kernel_null_pointer;
  // Stops at four entries because decode_row decodes at most four components; a larger count is
  // accepted, and the entries beyond the fourth are not looked at.
  for (int32_t c = 0; c < components && c < 4; ++c)
    if (rows[c] == nullptr || tables[c] == nullptr) return kernel_null_pointer;
  // A position equal to length is accepted: it means no unread bytes, though the bit state may
  // still hold bits.
  if (*position < 0 || *position > length) return kernel_bad_value;
  return kernel_ok;
}

// The whole row on a private bit state, or false having changed nothing but row elements that the
// generic decoding then writes again with the same values.
ZOT_KERNEL_BODY bool row_fast(const uint8_t* data, int32_t length, int32_t* position, int16_t* const* rows,
                              int32_t width, int32_t components, int32_t marker,
                              const huff_dec_table* const* tables, huff_dec_state* state) {
  // More than four components are left to the generic path, which cuts the count to four; the loop
  // below would otherwise use pointers check_row has not tested. The fast path also wants two
  // unread bytes per column, so a width of 1000 needs 2000. The product is 64-bit since doubling a
  // large width would overflow int32_t.
  if (components > 4 || length - *position < 2 * int64_t{width}) return false;
  huff::fast_reader r;
  if (!r.load(data, length, *position, *state, marker)) return false;
  for (int32_t x = 0; x < width; ++x)
    for (int32_t c = 0; c < components; ++c)
      if (!difference_fast(r, *tables[c], rows[c] + x)) return false;
  // The commit point: position and state are handed back only after the last element has decoded,
  // so every earlier return lets the generic path restart from the same bit.
  r.finish(position, state);
  return true;
}

// Tries the fast row first when Fast is set and falls back to the checked reader from the
// unchanged start. Errors are therefore reported by the generic loop alone.
template <bool Fast>
ZOT_KERNEL_BODY kernel_status decode_row(const uint8_t* data, int32_t length, int32_t* position,
                                         int16_t* const* rows, int32_t width, int32_t components,
                                         int32_t* marker, const huff_dec_table* const* tables,
                                         huff_dec_state* state) {
  const kernel_status c = check_row(data, length, position, rows, width, components, marker, tables, state);
  if (c != kernel_ok) return c;
  if (Fast && row_fast(data, length, position, rows, width, components, *marker, tables, state))
    return kernel_ok;
  const int32_t n = components < 4 ? components : 4;
  huff::reader r;
  r.load(data, length, position, state, marker);
  kernel_status s = kernel_ok;
  // Samples are interleaved in the stream, so the component loop must be the inner one: with three
  // components the order is row 0, 1, 2 at x = 0, then the same at x = 1. A bad status ends both
  // loops.
  for (int32_t x = 0; x < width && s == kernel_ok; ++x)
    for (int32_t k = 0; k < n && s == kernel_ok; ++k) s = difference(r, *tables[k], rows[k] + x);
  // Runs after an error too, so the reader's position, bit state and marker go back to the caller
  // whatever the status.
  r.store(position, state, marker);
  return s;
}

// One difference, with the same fast-then-generic scheme as decode_row.
template <bool Fast>
ZOT_KERNEL_BODY kernel_status decode_value(const uint8_t* data, int32_t length, int32_t* position,
                                           int16_t* value, int32_t* marker, const huff_dec_table* table,
                                           huff_dec_state* state) {
  if (data == nullptr) return kernel_null_pointer;
  if (length < 1) return kernel_bad_count;
  if (position == nullptr || value == nullptr || marker == nullptr || table == nullptr || state == nullptr)
    return kernel_null_pointer;
  if (*position < 0 || *position > length) return kernel_bad_value;
  // Decoding goes into a local so that `*value` keeps its old content when the status is not ok.
  int16_t v;
  // The fast reader is tried only with no pending marker and at least 8 unread bytes; otherwise
  // the generic reader does the work.
  if (Fast && *marker == 0 && length - *position >= 8) {
    huff::fast_reader f;
    if (f.load(data, length, *position, *state, *marker) && difference_fast(f, *table, &v)) {
      // Reached only when both the load and the decode succeeded. On any other outcome f is
      // discarded and the generic reader below starts from the caller's untouched position and
      // state.
      f.finish(position, state);
      *value = v;
      return kernel_ok;
    }
  }
  huff::reader r;
  r.load(data, length, position, state, marker);
  const kernel_status s = difference(r, *table, &v);
  r.store(position, state, marker);
  if (s == kernel_ok) *value = v;
  return s;
}

// Passing false for Fast removes the row_fast attempt, so this entry runs the checked reader for
// the whole row.
kernel_status row_generic(const uint8_t* data, int32_t length, int32_t* position, int16_t* const* rows,
                          int32_t width, int32_t components, int32_t* marker,
                          const huff_dec_table* const* tables, huff_dec_state* state) {
  return decode_row<false>(data, length, position, rows, width, components, marker, tables, state);
}

kernel_status value_generic(const uint8_t* data, int32_t length, int32_t* position, int16_t* value,
                            int32_t* marker, const huff_dec_table* table, huff_dec_state* state) {
  return decode_value<false>(data, length, position, value, marker, table, state);
}

}  // namespace

#if ZOT_JPEG_X86
// Rows use the fast path only in the last two slots, while the two SSE2 slots run the generic loop
// built for that level. Slot order is the level order, so entries must not be swapped.
constinit const kernel_dispatch_table<huff_decode_lossless_row_fn> huff_decode_lossless_row_table{
    row_generic,
    row_generic,
    kernel_level::sse2<decode_row<false>>::run,
    kernel_level::sse2<decode_row<false>>::run,
    kernel_level::ssse3<decode_row<true>>::run,
    kernel_level::sse41<decode_row<true>>::run};
// Unlike the row table, single values already use the fast path from the first SSE2 slot on.
constinit const kernel_dispatch_table<huff_decode_value_fn> huff_decode_value_table{
    value_generic,
    value_generic,
    kernel_level::sse2<decode_value<true>>::run,
    kernel_level::sse3<decode_value<true>>::run,
    kernel_level::ssse3<decode_value<true>>::run,
    kernel_level::sse41<decode_value<true>>::run};
#else
constinit const kernel_dispatch_table<huff_decode_lossless_row_fn> huff_decode_lossless_row_table{
    row_generic, row_generic, row_generic, row_generic, row_generic, row_generic};
constinit const kernel_dispatch_table<huff_decode_value_fn> huff_decode_value_table{
    value_generic, value_generic, value_generic, value_generic, value_generic, value_generic};
#endif

}  // namespace zot
