// The dispatched-kernel path: path choice, prepared 16-bit tables, scan set-up, the block decoder and
// inverse transform over the kernels, the path's input buffer and its marker readers, and release.
#include "lib/qvjpeg/dispatched.h"

#include <cstring>

#include "lib/qvjpeg/kernels/kernels.h"
#include "lib/qvjpeg/sequential.h"

namespace zot {

namespace {

constexpr int kEOI = 0xD9;
constexpr int kDNL = 0xDC;

bool is_rst(int m) {
  return m >= 0xD0 && m <= 0xD7;
}

// Reads up to n bytes of the stream into `to`, within the length the header was read with. A failed or
// negative read is the end of the input, never a count.
int source_read(jdl_context* c, uint8_t* to, int n) {
  if (n <= 0 || c->unfetched == 0) return 0;
  if (c->unfetched > 0 && c->unfetched < n) n = static_cast<int>(c->unfetched);
  int got = jdl_src_read(c, to, n);
  if (got <= 0) return 0;
  if (got > n) got = n;
  if (c->unfetched > 0) c->unfetched -= got;
  return got;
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
}

// A DNL segment after the marker: its length and line count; the count becomes the height when the
// height is still unknown. The interval has ended without a restart marker all the same: -3.
jdl_result read_dnl(jdl_context* c) {
  uint8_t b[4];
  for (uint8_t& byte : b) {
    if (jdl_kernel_read_byte(c, &byte) <= 0) return jdl_error_read;
  }
  if (c->height == 0) c->height = static_cast<uint16_t>(b[2] << 8 | b[3]);
  return jdl_error_corrupt;
}

// Takes the next byte, returning it, or -11 when the source has none.
int next_byte(jdl_context* c) {
  uint8_t b;
  return jdl_kernel_read_byte(c, &b) > 0 ? int{b} : int{jdl_error_read};
}

const huff_dec_table* table_in(huff_dec_table* const* tables, int slots, int selector) {
  return selector >= 0 && selector < slots ? tables[selector] : nullptr;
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
  if (c->subimage_index >= 0) return 1;
  if (jdl_is_444(c)) return 0x444;
  if (jdl_is_422(c)) return 0x422;
  if (jdl_is_420(c)) return 0x420;
  if (jdl_is_411(c)) return 0x411;
  return 1;
}

}  // namespace

// ---- path choice and tables

jdl_result jdl_kernel_take_path(jdl_context* c) {
  // Lossless frames decode on this path once their generic rows exist; until then only baseline ones.
  if (c->sof != 0xC0 || c->luminance_only != 0 || c->scale != 1 || c->strip_rows != c->height) return jdl_ok;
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
  c->restart_hook = jdl_kernel_start_sequential;
  c->read_marker = jdl_kernel_read_marker;
  c->resync = jdl_kernel_resync;
  c->next_restart = 0;
  s->capacity = jdl_kernel_sequential_capacity;
  s->buffer = static_cast<uint8_t*>(jdl_alloc(c, static_cast<size_t>(s->capacity)));
  if (s->buffer == nullptr) return jdl_error_memory;
  s->read = s->buffer;
  s->consumed = s->remaining = s->filled = 0;
  s->ended = 0;

  s->dc_slots = c->dc_count;
  jdl_result r = build_tables(c, c->dc_tables, c->dc_count, &s->dc_tables);
  if (r != jdl_ok) return r;
  s->ac_slots = c->ac_count;
  r = build_tables(c, c->ac_tables, c->ac_count, &s->ac_tables);
  if (r != jdl_ok) return r;

  int32_t size = 0;
  if (jdl_huff_dec_state_size(&size) != kernel_ok || size <= 0) return 0;
  s->bits = static_cast<huff_dec_state*>(jdl_alloc(c, static_cast<size_t>(size)));
  if (s->bits == nullptr) return jdl_error_memory;
  return jdl_huff_dec_state_init(s->bits) == kernel_ok ? jdl_ok : 0;
}

jdl_result jdl_kernel_start_sequential(jdl_context* c) {
  for (int& prediction : c->dc_prediction) prediction = 0;
  c->block_decoder = jdl_kernel_decode_block;
  return jdl_huff_dec_state_init(jdl_kernel_state_of(c)->bits) == kernel_ok ? jdl_ok : 0;
}

// ---- blocks

jdl_result jdl_kernel_decode_block(jdl_context* c, jdl_block* b, int component) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  const huff_dec_table* dc = table_in(s->dc_tables, s->dc_slots, c->dc_selector[component]);
  const huff_dec_table* ac = table_in(s->ac_tables, s->ac_slots, c->ac_selector[component]);
  refill(c, s, jdl_kernel_block_need);
  int32_t used = 0;
  int16_t prediction = static_cast<int16_t>(c->dc_prediction[component]);
  int32_t marker = c->pending_marker;
  const kernel_status status =
      jdl_huff_decode_block(s->read, s->remaining, &used, b->coef16, &prediction, &marker, dc, ac, s->bits);
  c->dc_prediction[component] = prediction;
  c->pending_marker = marker;
  s->read += used;
  s->consumed += used;
  s->remaining -= used;
  return status == kernel_ok ? jdl_ok : jdl_error_corrupt;
}

void jdl_kernel_inverse_transform(jdl_context* c, jdl_block* b, int component) {
  const jdl_kernel_state* s = jdl_kernel_state_of(c);
  jdl_dequantize_idct(b->coef16, b->coef16, s->quant[c->quant_selector[component]].table);
}

// ---- markers

jdl_result jdl_kernel_read_byte(jdl_context* c, uint8_t* byte) {
  jdl_kernel_state* s = jdl_kernel_state_of(c);
  if (s->remaining <= 0) {
    const int got = source_read(c, s->buffer, s->capacity);
    s->read = s->buffer;
    s->consumed = 0;
    s->remaining = s->filled = got;
    if (got == 0) return jdl_error_read;
  }
  *byte = *s->read++;
  ++s->consumed;
  --s->remaining;
  return jdl_ok;
}

int jdl_kernel_next_marker(jdl_context* c) {
  if (const int m = c->pending_marker) {
    c->pending_marker = 0;
    c->last_marker = static_cast<uint8_t>(m);
    return m;
  }
  for (;;) {
    int b;
    do {
      b = next_byte(c);
    } while (b >= 0 && b != 0xFF);
    // Fill bytes may stand before a marker: a run of 0xFF is one marker prefix.
    while (b == 0xFF) b = next_byte(c);
    if (b < 0) return jdl_error_read;
    if (b != 0) {
      c->last_marker = static_cast<uint8_t>(b);
      return b;
    }
  }
}

jdl_result jdl_kernel_read_marker(jdl_context* c) {
  int m = c->pending_marker;
  if (m != 0) {
    c->pending_marker = 0;
  } else {
    m = next_byte(c);
    if (m < 0) return jdl_error_read;
    if (m != 0xFF) return jdl_error_corrupt;
    while (m == 0xFF) m = next_byte(c);
    if (m < 0) return jdl_error_read;
    if (m == 0) return jdl_error_corrupt;
  }
  c->last_marker = static_cast<uint8_t>(m);
  if (is_rst(m) || m == kEOI) {
    c->last_restart_marker = static_cast<uint8_t>(m);
    return jdl_ok;
  }
  if (m == kDNL) return read_dnl(c);
  return jdl_error_corrupt;
}

jdl_result jdl_kernel_resync(jdl_context* c, int n) {
  while (n > 0) {
    const int m = jdl_kernel_next_marker(c);
    if (m < 0) return jdl_error_read;
    if (m == kDNL) return read_dnl(c);
    if (m == kEOI) return jdl_ok;
    if (is_rst(m)) {
      c->last_restart_marker = static_cast<uint8_t>(m);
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
  if (s->fast) jdl_free(c, s->fast_block);
  s->fast_block = nullptr;
}

}  // namespace zot
