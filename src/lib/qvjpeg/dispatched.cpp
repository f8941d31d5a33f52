// The dispatched-kernel path: path choice, prepared 16-bit tables, scan set-up, the block decoder and
// inverse transform over the kernels, the lossless row decoders, the path's input buffer and its marker
// readers, and release.
#include "lib/qvjpeg/dispatched.h"

#include <cstring>

#include "lib/qvjpeg/fastlossless.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "lib/qvjpeg/lossless.h"
#include "lib/qvjpeg/markers.h"
#include "lib/qvjpeg/rgbproducers.h"
#include "lib/qvjpeg/sequential.h"

namespace zot {

namespace {

constexpr int kEOI = 0xD9;
constexpr int kDNL = 0xDC;

// Reads up to n bytes of the stream into `to`, within the length the header was read with. A failed or
// negative read is the end of the input, never a count.
int source_read(jdl_context* c, uint8_t* to, int n) {
  if (n <= 0 || c->entropy.unfetched == 0) return 0;
  if (c->entropy.unfetched > 0 && c->entropy.unfetched < n) n = static_cast<int>(c->entropy.unfetched);
  int got = jdl_src_read(c, to, n);
  if (got <= 0) return 0;
  if (got > n) got = n;
  if (c->entropy.unfetched > 0) c->entropy.unfetched -= got;
  return got;
}

// After a refill that brought less than a full buffer nothing valid lies behind the filled bytes: they
// read as zero, as the bytes behind the capacity always do (they are never written), so that a fast row
// starting anywhere in the valid data reads zeros past it and nothing outside the buffer.
void clear_behind(jdl_kernel_state* s) {
  if (s->filled < s->capacity) {
    std::memset(s->buffer + s->filled, 0, static_cast<size_t>(s->capacity - s->filled));
  }
}

// Makes sure `need` bytes lie from the read pointer on, unless the source has ended: what remains moves
// to the buffer start and the source fills the rest. Only a read that brings nothing ends the input, so
// a source that delivers in short pieces is read on until the buffer is full.
void refill(jdl_context* c, jdl_kernel_state* s, int need) {
  if (s->remaining >= need || s->ended || s->remaining < 0) return;
  if (s->remaining > 0 && s->read != s->buffer) {
    std::memmove(s->buffer, s->read, static_cast<size_t>(s->remaining));
  }
  while (s->remaining < s->capacity) {
    const int got = source_read(c, s->buffer + s->remaining, s->capacity - s->remaining);
    if (got == 0) {
      s->ended = 1;
      break;
    }
    s->remaining += got;
  }
  s->read = s->buffer;
  s->consumed = 0;
  s->filled = s->remaining;
  clear_behind(s);
}

// Takes the next byte, returning it, or -11 when the source has none.
int next_byte(jdl_context* c) {
  uint8_t b;
  return jdl_kernel_read_byte(c, &b) > 0 ? int{b} : int{jdl_error_read};
}

// The marker that ends an interval: RSTn or EOI, else -3 (a DNL segment is read first).
jdl_result end_interval(jdl_context* c, int m) {
  c->entropy.last_marker = static_cast<uint8_t>(m);
  if (jdl_is_rst(m) || m == kEOI) {
    c->entropy.last_restart_marker = static_cast<uint8_t>(m);
    return jdl_ok;
  }
  if (m == kDNL) return jdl_read_dnl_from(c, next_byte);
  return jdl_error_corrupt;
}

const huff_dec_table* table_in(huff_dec_table* const* tables, int slots, int selector) {
  return selector >= 0 && selector < slots ? tables[selector] : nullptr;
}

// The kernel rows leave bytes read ahead of the row's last code in their bit state, as many as their
// variant's reader happened to take (at most 32 bits). Before an interval's held bits are dropped, this
// passes over input as the generic kernel's refill reads it, whole bytes until 25 bits would be held, up
// to a marker or the end of the valid data: only one byte count leaves between 25 and 32 bits, so every
// variant stops at the same byte, and the marker after a damaged interval is sought from there alike.
void read_on_as_the_generic_kernel(jdl_context* c, jdl_kernel_state* s) {
  if (c->entropy.pending_marker != 0 || s->bits == nullptr) return;
  int count = s->bits->bit_count;
  int at = s->consumed;
  while (count < 25 && at < s->filled) {
    if (s->buffer[at++] == 0xFF) {
      // Fill bytes, then the stuffed 0x00 of a data 0xFF or a marker's code.
      while (at < s->filled && s->buffer[at] == 0xFF) ++at;
      if (at == s->filled) break;
      const int next = s->buffer[at++];
      if (next != 0) {
        c->entropy.pending_marker = next;
        break;
      }
    }
    count += 8;
  }
  s->consumed = at;
  s->read = s->buffer + at;
  s->remaining = s->filled - at;
}

// The fast rows of a lossless scan: one component always when its tables fit the two-level kind, fused
// with predictor 1 and no point transform at 8 and 16 bits; three components only so fused. Other scans,
// and tables the two-level kind cannot hold, decode with the kernel rows.
jdl_result setup_fast_rows(jdl_context* c, jdl_kernel_state* s) {
  const int n = static_cast<int>(c->component_count);
  const int p = static_cast<int>(c->precision);
  const bool predictor_1 = c->scan.ss == 1 && jdl_scan_al(c) == 0 && (p == 8 || p == 16);
  if (n != 1 && !(n == 3 && predictor_1 && c->subimage_index < 0)) return jdl_ok;
  const jdl_result r = jdl_kernel_build_fast_tables(c);
  if (r == jdl_error_unsupported) return jdl_ok;
  if (r != jdl_ok) return r;
  s->fast = 1;
  s->fused = predictor_1 ? 1 : 0;
  if (s->fused) s->first_row = &c->entropy.dc_prediction[0];
  // Fast rows stop inside the byte that holds their last bits.
  c->read_marker = jdl_kernel_read_marker_lenient;
  return jdl_ok;
}

jdl_result build_tables(jdl_context* c, const jdl_huff_table* records, int count, huff_dec_table*** out) {
  *out = static_cast<huff_dec_table**>(jdl_calloc(c, static_cast<size_t>(count), sizeof(huff_dec_table*)));
  if (*out == nullptr && count > 0) return jdl_error_memory;
  for (int i = 0; i < count; ++i) {
    const jdl_result r = jdl_kernel_build_huff_table(c, records[i].bits, records[i].huffval, &(*out)[i]);
    if (r != jdl_ok) return r;
  }
  return jdl_ok;
}

void release_tables(jdl_context* c, huff_dec_table*** tables, int count) {
  if (*tables == nullptr) return;
  for (int i = 0; i < count; ++i) jdl_free(c, (*tables)[i]);
  jdl_free(c, *tables);
  *tables = nullptr;
}

int sampling_class_of(const jdl_context* c) {
  if (c->sof != 0xC0 || c->subimage_index >= 0) return 1;
  if (jdl_is_444(c)) return 0x444;
  if (jdl_is_422(c)) return 0x422;
  if (jdl_is_420(c)) return 0x420;
  if (jdl_is_411(c)) return 0x411;
  return 1;
}

}  // namespace

// ---- path choice and tables

jdl_result jdl_kernel_take_path(jdl_context* c) {
  const bool full_size = c->luminance_only == 0 && c->scale == 1 && c->strip_rows == c->height &&
                         c->account_bytes == 0;
  // RGB output converts 32-bit coefficients before the inverse DCT, which only the generic path keeps.
  if ((c->sof != 0xC0 && c->sof != 0xC3) || !full_size || jdl_converts_to_rgb(c)) return jdl_ok;
  auto* s = static_cast<jdl_kernel_state*>(jdl_calloc(c, 1, sizeof(jdl_kernel_state)));
  if (s == nullptr) return jdl_error_memory;
  jdl_free(c, c->private_state);
  c->private_state = s;
  c->dispatched = 1;
  c->sampling_class = sampling_class_of(c);
  return jdl_ok;
}

jdl_result jdl_kernel_prepare_quant(jdl_context* c) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  const int n = c->quant_count;
  jdl_kernel_release_quant(c);
  s->quant = static_cast<jdl_kernel_quant*>(jdl_calloc(c, static_cast<size_t>(n), sizeof(jdl_kernel_quant)));
  if (s->quant == nullptr) return jdl_error_memory;
  // 16 spare values: the tables start on the first 16-byte boundary of the block, whatever its alignment.
  auto* block = static_cast<int16_t*>(jdl_calloc(c, static_cast<size_t>(n) * 64 + 16, sizeof(int16_t)));
  if (block == nullptr) return jdl_error_memory;
  s->quant[0].block = block;
  const auto base = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15};
  for (int i = 0; i < n; ++i) {
    int16_t* table = reinterpret_cast<int16_t*>(base) + 64 * i;
    for (int k = 0; k < 64; ++k) table[k] = static_cast<int16_t>(c->quant[i].values[k]);
    s->quant[i].table = table;
  }
  return jdl_ok;
}

jdl_result jdl_kernel_build_huff_table(jdl_context* c, const uint8_t* bits, const uint8_t* huffval,
                                       huff_dec_table** table) {
  *table = nullptr;
  if (bits == nullptr || huffval == nullptr) return jdl_ok;
  int32_t size = 0;
  if (jdl_huff_dec_table_size(&size) != kernel_ok || size <= 0) return 0;
  *table = static_cast<huff_dec_table*>(jdl_alloc(c, static_cast<size_t>(size)));
  if (*table == nullptr) return jdl_error_memory;
  return jdl_huff_dec_table_init(bits, huffval, *table) == kernel_ok ? jdl_ok : 0;
}

// ---- scan set-up and restarts

jdl_result jdl_kernel_setup(jdl_context* c) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  jdl_kernel_release_scan(c);
  const bool lossless = c->sof == 0xC3;
  c->restart_hook = lossless ? jdl_kernel_start_lossless : jdl_kernel_start_sequential;
  c->read_marker = jdl_kernel_read_marker;
  c->resync = jdl_kernel_resync;
  c->entropy.next_restart = 0;
  if (lossless) {
    // Every lossless row needs its capacity (9 bytes per sample and component): the buffer holds that
    // twice, and the margin the fast rows may read past it, all zero until data comes in.
    s->capacity = c->width * static_cast<int>(c->component_count) * 9;
    s->size = 2 * s->capacity + jdl_kernel_lossless_margin;
    s->buffer = static_cast<uint8_t*>(jdl_calloc(c, static_cast<size_t>(s->size), 1));
    c->entropy.skip_carry = 0;
  } else {
    s->capacity = s->size = jdl_kernel_sequential_capacity;
    s->buffer = static_cast<uint8_t*>(jdl_alloc(c, static_cast<size_t>(s->size)));
  }
  if (s->buffer == nullptr) return jdl_error_memory;
  s->read = s->buffer;
  s->consumed = s->remaining = s->filled = 0;
  s->ended = 0;
  s->fast = s->fused = 0;
  s->first_row = nullptr;

  s->dc_slots = c->dc_count;
  jdl_result r = build_tables(c, c->dc_tables, c->dc_count, &s->dc_tables);
  if (r != jdl_ok) return r;
  s->ac_slots = c->ac_count;
  r = build_tables(c, c->ac_tables, c->ac_count, &s->ac_tables);
  if (r != jdl_ok) return r;
  if (lossless) {
    r = setup_fast_rows(c, s);
    if (r != jdl_ok) return r;
  }

  int32_t size = 0;
  if (jdl_huff_dec_state_size(&size) != kernel_ok || size <= 0) return 0;
  s->bits = static_cast<huff_dec_state*>(jdl_alloc(c, static_cast<size_t>(size)));
  if (s->bits == nullptr) return jdl_error_memory;
  return jdl_huff_dec_state_init(s->bits) == kernel_ok ? jdl_ok : 0;
}

jdl_result jdl_kernel_start_sequential(jdl_context* c) {
  for (int& prediction : c->entropy.dc_prediction) prediction = 0;
  c->block_decoder = jdl_kernel_decode_block;
  return jdl_huff_dec_state_init(jdl_kernel_state_of(c)->bits) == kernel_ok ? jdl_ok : 0;
}

jdl_result jdl_kernel_start_lossless(jdl_context* c) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  jdl_row_decoder decoder = jdl_kernel_decode_row;
  if (!s->fast) read_on_as_the_generic_kernel(c, s);
  if (s->fast) {
    if (!s->fused) {
      decoder = jdl_kernel_fast_row;
    } else if (c->component_count == 1) {
      decoder = jdl_kernel_fused_row_1;
      jdl_set_fused_output(c);
    } else if (c->component_count == 3) {
      decoder = jdl_kernel_fused_row_3;
      jdl_set_fused_output(c);
    }
    lossless_reset_bits(s->fast_block);
  }
  jdl_set_block_decoder(c, decoder);
  return jdl_huff_dec_state_init(s->bits) == kernel_ok ? jdl_ok : 0;
}

jdl_result jdl_kernel_build_fast_tables(jdl_context* c) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  const jdl_lossless_tables t = jdl_lossless_table_lists(c);
  const int size = lossless_table_size(t.count, t.nsym);
  auto* block = static_cast<lossless_table_block*>(jdl_calloc(c, static_cast<size_t>(size), 1));
  if (block == nullptr) return jdl_error_memory;
  const int r = lossless_table_build(t.count, t.nsym, t.values, t.bits, block);
  if (r != 0) {
    jdl_free(c, block);
    return r == -3 ? jdl_error_unsupported : jdl_error_corrupt;
  }
  // Components decode with the tables their scan selectors name.
  lossless_select_tables(block, c->dc_selector, static_cast<int>(c->component_count));
  s->fast_block = block;
  return jdl_ok;
}

// ---- blocks

jdl_result jdl_kernel_decode_block(jdl_context* c, jdl_block* b, int component) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  const huff_dec_table* dc = table_in(s->dc_tables, s->dc_slots, c->dc_selector[component]);
  const huff_dec_table* ac = table_in(s->ac_tables, s->ac_slots, c->ac_selector[component]);
  refill(c, s, jdl_kernel_block_need);
  int32_t used = 0;
  int16_t prediction = static_cast<int16_t>(c->entropy.dc_prediction[component]);
  int32_t marker = c->entropy.pending_marker;
  const kernel_status status =
      jdl_huff_decode_block(s->read, s->remaining, &used, b->coef16, &prediction, &marker, dc, ac, s->bits);
  c->entropy.dc_prediction[component] = prediction;
  c->entropy.pending_marker = marker;
  s->read += used;
  s->consumed += used;
  s->remaining -= used;
  return status == kernel_ok ? jdl_ok : jdl_error_corrupt;
}

void jdl_kernel_inverse_transform(jdl_context* c, jdl_block* b, int component) {
  const jdl_kernel_state* s = jdl_kernel_state_of(c);
  jdl_dequantize_idct(b->coef16, b->coef16, s->quant[c->quant_selector[component]].table);
}

// ---- lossless rows

jdl_result jdl_kernel_decode_row(jdl_context* c, jdl_row_job* job, int component) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  const int n = static_cast<int>(c->component_count);
  const huff_dec_table* tables[jdl_max_components] = {};
  int16_t* rows[jdl_max_components] = {};
  int decoded = n;
  if (component == n) {
    for (int k = 0; k < n; ++k) {
      tables[k] = table_in(s->dc_tables, s->dc_slots, c->dc_selector[k]);
      rows[k] = static_cast<int16_t*>(job->rows[k]);
    }
  } else {
    decoded = 1;
    tables[0] = table_in(s->dc_tables, s->dc_slots, c->dc_selector[component]);
    rows[0] = static_cast<int16_t*>(job->rows[component]);
  }
  refill(c, s, s->capacity);
  // Past the valid data the kernel finds nothing to read, whatever a row before it left.
  if (s->remaining <= 0) s->consumed = s->filled;
  int32_t position = s->consumed;
  int32_t marker = c->entropy.pending_marker;
  const kernel_status status = jdl_huff_decode_lossless_row(s->buffer, s->filled, &position, rows, c->width,
                                                            decoded, &marker, tables, s->bits);
  c->entropy.pending_marker = marker;
  s->consumed = position;
  s->read = s->buffer + position;
  s->remaining = s->filled - position;
  return status == kernel_ok ? jdl_ok : jdl_error_corrupt;
}

namespace {

// A fast row: refill, decode from the read pointer without bounds checks, and check that every bit the
// row took lay in the valid data; a row that ends inside the byte behind it took bits from there too.
// N = 0: one component's differences; N = 1 or 3: samples of N components, fused with predictor 1.
template <int N>
jdl_result fast_row(jdl_context* c, jdl_row_job* job) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  if (s->remaining < 0) return jdl_error_corrupt;
  refill(c, s, 9 * (N == 0 ? 1 : N) * c->width);
  lossless_table_block* block = s->fast_block;
  *lossless_input_slot(block) = s->read;
  const int width = c->width;
  const int record = c->dc_selector[0];
  int d;
  if constexpr (N == 0) {
    d = lossless_decode_row_1(width, record, block, static_cast<int16_t*>(job->rows[0]));
  } else {
    auto* out = static_cast<uint8_t*>(job->rows[0]);
    const bool wide = c->precision == 16;
    if constexpr (N == 1) {
      d = wide ? lossless_decode_row_fused16_1(width, record, block, out, s->first_row)
               : lossless_decode_row_fused8_1(width, record, block, out, s->first_row);
    } else {
      d = wide ? lossless_decode_row_fused16_3(width, block, out, s->first_row)
               : lossless_decode_row_fused8_3(width, block, out, s->first_row);
    }
  }
  s->read = *lossless_input_slot(block);
  s->consumed = static_cast<int>(s->read - s->buffer);
  s->remaining = s->filled - s->consumed;
  if (s->remaining == 0 && block->bits_left != 8) s->remaining = -1;
  return s->remaining >= 0 && d == 0 ? jdl_ok : jdl_error_corrupt;
}

}  // namespace

jdl_result jdl_kernel_fast_row(jdl_context* c, jdl_row_job* job, int) {
  return fast_row<0>(c, job);
}

jdl_result jdl_kernel_fused_row_1(jdl_context* c, jdl_row_job* job, int) {
  return fast_row<1>(c, job);
}

jdl_result jdl_kernel_fused_row_3(jdl_context* c, jdl_row_job* job, int) {
  return fast_row<3>(c, job);
}

// ---- markers

jdl_result jdl_kernel_read_byte(jdl_context* c, uint8_t* byte) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  if (s->remaining <= 0) {
    const int got = source_read(c, s->buffer, s->capacity);
    s->read = s->buffer;
    s->consumed = 0;
    s->remaining = s->filled = got;
    clear_behind(s);
    if (got == 0) return jdl_error_read;
  }
  *byte = *s->read++;
  ++s->consumed;
  --s->remaining;
  return jdl_ok;
}

int jdl_kernel_next_marker(jdl_context* c) {
  if (const int m = c->entropy.pending_marker) {
    c->entropy.pending_marker = 0;
    c->entropy.last_marker = static_cast<uint8_t>(m);
    return m;
  }
  for (;;) {
    int b;
    do {
      b = next_byte(c);
    } while (b >= 0 && b != 0xFF);
    if (b < 0) return jdl_error_read;
    b = jdl_marker_code_from(c, next_byte);
    if (b < 0) return jdl_error_read;
    if (b != 0) {
      c->entropy.last_marker = static_cast<uint8_t>(b);
      return b;
    }
  }
}

jdl_result jdl_kernel_read_marker(jdl_context* c) {
  int m = c->entropy.pending_marker;
  if (m != 0) {
    c->entropy.pending_marker = 0;
  } else {
    m = next_byte(c);
    if (m < 0) return jdl_error_read;
    if (m != 0xFF) return jdl_error_corrupt;
    m = jdl_marker_code_from(c, next_byte);
    if (m < 0) return jdl_error_read;
    if (m == 0) return jdl_error_corrupt;
  }
  return end_interval(c, m);
}

jdl_result jdl_kernel_read_marker_lenient(jdl_context* c) {
  return jdl_lossless_read_marker_from(c, next_byte);
}

jdl_result jdl_kernel_resync(jdl_context* c, int n) {
  while (n > 0) {
    const int m = jdl_kernel_next_marker(c);
    if (m < 0) return jdl_error_read;
    if (m == kDNL) return jdl_read_dnl_from(c, next_byte);
    if (m == kEOI) return jdl_ok;
    if (jdl_is_rst(m)) {
      c->entropy.last_restart_marker = static_cast<uint8_t>(m);
      --n;
    }
  }
  return jdl_ok;
}

// ---- release

void jdl_kernel_release_quant(jdl_context* c) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  if (s == nullptr || s->quant == nullptr) return;
  jdl_free(c, s->quant[0].block);
  jdl_free(c, s->quant);
  s->quant = nullptr;
}

void jdl_kernel_release_scan(jdl_context* c) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  if (s == nullptr) return;
  release_tables(c, &s->dc_tables, s->dc_slots);
  release_tables(c, &s->ac_tables, s->ac_slots);
  jdl_free(c, s->bits);
  jdl_free(c, s->buffer);
  s->bits = nullptr;
  s->buffer = nullptr;
  s->read = nullptr;
  jdl_free(c, s->fast_block);
  s->fast_block = nullptr;
}

}  // namespace zot
