// Lossless decoding on the generic path: start, scan set-up, input buffer, row callbacks, predictors 5
// to 7 and the markers between restart intervals.
#include "lib/qvjpeg/lossless.h"

#include <cstring>

#include "lib/qvjpeg/kernelreconstruct.h"
#include "lib/qvjpeg/losslessoutput.h"
#include "lib/qvjpeg/markers.h"
#include "lib/qvjpeg/output.h"
#include "lib/qvjpeg/sequential.h"

namespace zot {

namespace {

constexpr int kEOI = 0xD9;
constexpr int kDNL = 0xDC;
// Bytes past the largest need that a row may still read: the bit reader holds up to eight data bytes
// (sixteen with stuffing) ahead of the bits it decodes and looks at the eight after them.
constexpr int kMargin = 64;

jdl_lossless_state* state(jdl_context* c) {
  return static_cast<jdl_lossless_state*>(c->private_state);
}

// Up to n bytes of the stream, never past the length given to jdl_read_header. Sources may deliver in
// pieces: only a read that brings nothing (or fails) ends the input, so fewer than n bytes mean the end.
int read_source(jdl_context* c, uint8_t* to, int n) {
  if (c->entropy.unfetched > 0 && c->entropy.unfetched < n) n = static_cast<int>(c->entropy.unfetched);
  int total = 0;
  while (total < n && c->entropy.unfetched != 0) {
    int got = jdl_src_read(c, to + total, n - total);
    if (got <= 0) break;
    if (got > n - total) got = n - total;
    if (c->entropy.unfetched > 0) c->entropy.unfetched -= got;
    total += got;
  }
  return total;
}

// After a short read nothing valid lies behind the filled bytes: they read as zero.
void clear_behind(jdl_lossless_state* s) {
  std::memset(s->buffer + s->filled, 0, static_cast<size_t>(s->size - s->filled));
}

// ---- row callbacks

enum class callback_form { differences, fused8, fused16, selected };

// Decodes one row with the fast decoder for the table kind, form and component count.
template <bool Direct, callback_form Form, int N>
int run_decoder(jdl_context* c, jdl_lossless_state* s, jdl_row_job* job, int component) {
  const int width = c->width;
  lossless_table_block* block = s->block;
  if constexpr (Form == callback_form::selected) {
    auto* row = static_cast<int16_t*>(job->rows[component]);
    const int record = c->dc_selector[component];
    return Direct ? lossless_decode_row_direct_1(width, record, block, row)
                  : lossless_decode_row_1(width, record, block, row);
  } else if constexpr (Form == callback_form::differences) {
    int16_t* rows[4] = {};
    for (int k = 0; k < N; ++k) rows[k] = static_cast<int16_t*>(job->rows[k]);
    if constexpr (N == 1) {
      return Direct ? lossless_decode_row_direct_1(width, c->dc_selector[0], block, rows[0])
                    : lossless_decode_row_1(width, c->dc_selector[0], block, rows[0]);
    } else if constexpr (N == 3) {
      return Direct ? lossless_decode_row_direct_3(width, block, rows)
                    : lossless_decode_row_3(width, block, rows);
    } else {
      return Direct ? lossless_decode_row_direct_4(width, block, rows)
                    : lossless_decode_row_4(width, block, rows);
    }
  } else {
    auto* out = static_cast<uint8_t*>(job->rows[0]);
    int* first = s->first_row;
    if constexpr (Form == callback_form::fused8) {
      static_assert(!Direct, "the direct kind has no fused 8-bit rows");
      if constexpr (N == 1) {
        return lossless_decode_row_fused8_1(width, c->dc_selector[0], block, out, first);
      } else if constexpr (N == 3) {
        return lossless_decode_row_fused8_3(width, block, out, first);
      } else {
        return lossless_decode_row_fused8_4(width, block, out, first);
      }
    } else if constexpr (Direct) {
      if constexpr (N == 1) {
        return lossless_decode_row_direct_fused16_1(width, c->dc_selector[0], block, out, first);
      } else if constexpr (N == 3) {
        return lossless_decode_row_direct_fused16_3(width, block, out, first);
      } else {
        return lossless_decode_row_direct_fused16_4(width, block, out, first);
      }
    } else {
      if constexpr (N == 1) {
        return lossless_decode_row_fused16_1(width, c->dc_selector[0], block, out, first);
      } else if constexpr (N == 3) {
        return lossless_decode_row_fused16_3(width, block, out, first);
      } else {
        return lossless_decode_row_fused16_4(width, block, out, first);
      }
    }
  }
}

// A row callback: refill, decode from the position, and check that the row stayed inside the valid data.
template <bool Direct, callback_form Form, int N>
jdl_result row_callback(jdl_context* c, jdl_row_job* job, int component) {
  jdl_lossless_state* s = state(c);
  const jdl_result r = jdl_lossless_fill_input(c, 9 * c->width * N);
  if (r != jdl_ok) return r;
  *lossless_input_slot(s->block) = s->position;
  const int d = run_decoder<Direct, Form, N>(c, s, job, component);
  if (d != 0) return d;
  s->position = *lossless_input_slot(s->block);
  s->consumed = static_cast<int>(s->position - s->buffer);
  s->remaining = s->filled - s->consumed;
  // A row that ends inside the byte behind the valid data took some of its bits as well.
  if (s->remaining == 0 && s->block->bits_left != 8) s->remaining = -1;
  return s->remaining < 0 ? jdl_error_corrupt : jdl_ok;
}

template <bool Direct>
jdl_row_decoder difference_callback(int n, bool selected) {
  if (selected) return row_callback<Direct, callback_form::selected, 1>;
  if (n == 1) return row_callback<Direct, callback_form::differences, 1>;
  if (n == 3) return row_callback<Direct, callback_form::differences, 3>;
  return row_callback<Direct, callback_form::differences, 4>;
}

template <bool Direct, callback_form Form>
jdl_row_decoder fused_callback(int n) {
  if (n == 1) return row_callback<Direct, Form, 1>;
  if (n == 3) return row_callback<Direct, Form, 3>;
  return row_callback<Direct, Form, 4>;
}

// ---- markers

// Predictors 5 to 7 read the samples as unsigned 16-bit values; the halved terms are formed in 32-bit
// signed arithmetic and round toward minus infinity; the results wrap modulo 2^16.
template <int Predictor>
void predict_row(const int16_t* d, const uint16_t* above, uint16_t* out, int width) {
  int32_t ra = static_cast<uint16_t>(d[0] + above[0]);
  out[0] = static_cast<uint16_t>(ra);
  for (int x = 1; x < width; ++x) {
    const int32_t rb = above[x];
    const int32_t rc = above[x - 1];
    int32_t prediction;
    if constexpr (Predictor == 5) {
      prediction = ra + ((rb - rc) >> 1);
    } else if constexpr (Predictor == 6) {
      prediction = rb + ((ra - rc) >> 1);
    } else {
      prediction = (ra + rb) >> 1;
    }
    ra = static_cast<uint16_t>(d[x] + prediction);
    out[x] = static_cast<uint16_t>(ra);
  }
}

}  // namespace

int jdl_lossless_selected(const jdl_context* c) {
  if (c->subimage_index < 0) return -1;
  for (uint32_t i = 0; i < c->component_count && i < jdl_max_components; ++i) {
    if (c->in_scan[i]) return static_cast<int>(i);
  }
  return -1;
}

jdl_result jdl_start_lossless(jdl_context* c) {
  const int n = static_cast<int>(c->component_count);
  if (c->height == 0) return jdl_error_malformed;
  if (c->scale != 1 || jdl_luma_output(c)) return jdl_error_argument;
  if (c->scan.ss < 1 || c->scan.ss > 7) return jdl_error_malformed;
  if (n != 1 && n != 3 && n != 4) return jdl_error_unsupported;
  const int selected = jdl_lossless_selected(c);
  for (int i = 0; i < n; ++i) {
    // Rows hold one sample per component and pixel: sampled components are not decoded here.
    if (n > 1 && (c->h_factor[i] != 1 || c->v_factor[i] != 1)) return jdl_error_unsupported;
    if (selected >= 0 && i != selected) continue;
    // A scan that leaves a component out.
    if (!c->in_scan[i]) return jdl_error_unsupported;
    const int td = c->dc_selector[i];
    if (td >= c->dc_count || c->dc_tables[td].bits == nullptr || c->dc_tables[td].total == 0) {
      return jdl_error_malformed;
    }
  }
  // A frame on the dispatched path holds that path's state, which its own scan set-up fills.
  if (!c->dispatched && c->private_state == nullptr) {
    c->private_state = jdl_calloc(c, 1, sizeof(jdl_lossless_state));
    if (c->private_state == nullptr) return jdl_error_memory;
  }
  jdl_result r = c->dispatched ? jdl_scan_start(c, 8) : jdl_lossless_scan_setup(c);
  if (r <= 0) return r;
  for (int i = 0; i < n; ++i) c->comp[i].reduction = 1;
  r = jdl_lossless_pick_predictor(c);
  if (r <= 0) return r;
  r = jdl_setup_output(c);
  if (r <= 0) return r;
  r = jdl_choose_lossless_row_writer(c);
  if (r <= 0) return r;
  jdl_choose_lossless_producer(c);
  c->state = jdl_state_started;
  return jdl_ok;
}

jdl_result jdl_lossless_scan_setup(jdl_context* c) {
  jdl_lossless_state* s = state(c);
  c->restart_hook = jdl_lossless_pick_row;
  jdl_lossless_install_markers(c);
  // A second scan starts from a new buffer and new tables.
  jdl_lossless_release(c);
  const int64_t capacity = int64_t{c->width} * c->component_count * 9;
  s->capacity = static_cast<int>(capacity);
  s->size = static_cast<int>(2 * capacity + kMargin);
  s->buffer = static_cast<uint8_t*>(jdl_calloc(c, static_cast<size_t>(s->size), 1));
  if (s->buffer == nullptr) return jdl_error_memory;
  s->position = s->buffer;
  s->consumed = s->remaining = s->filled = 0;
  c->entropy.next_restart = 0;
  c->entropy.skip_carry = 0;
  const jdl_result r = jdl_lossless_build_tables(c);
  if (r != jdl_ok) return r;
  // Components decode with the tables their scan selectors name.
  lossless_select_tables(s->block, c->dc_selector, static_cast<int>(c->component_count));
  const int p = static_cast<int>(c->precision);
  if (c->scan.ss == 1 && jdl_scan_al(c) == 0 && jdl_lossless_selected(c) < 0 && (p == 8 || p == 16)) {
    s->fused = 1;
    s->first_row = &c->entropy.dc_prediction[0];
  }
  return c->restart_hook(c);
}

jdl_lossless_tables jdl_lossless_table_lists(const jdl_context* c) {
  jdl_lossless_tables lists;
  lists.count = c->dc_count < jdl_max_tables ? c->dc_count : jdl_max_tables;
  for (int t = 0; t < lists.count; ++t) {
    const jdl_huff_table& table = c->dc_tables[t];
    if (table.bits == nullptr || table.huffval == nullptr) continue;
    lists.nsym[t] = table.total;
    lists.values[t] = table.huffval;
    lists.bits[t] = table.bits;
  }
  return lists;
}

jdl_result jdl_lossless_build_tables(jdl_context* c) {
  jdl_lossless_state* s = state(c);
  s->direct = 0;
  const jdl_lossless_tables lists = jdl_lossless_table_lists(c);
  const int count = lists.count;
  const int* nsym = lists.nsym;
  const uint8_t* const* values = lists.values;
  const uint8_t* const* bits = lists.bits;
  for (int direct = 0; direct < 2; ++direct) {
    const int size = direct ? lossless_table_size_direct(count, nsym) : lossless_table_size(count, nsym);
    auto* block = static_cast<lossless_table_block*>(jdl_calloc(c, static_cast<size_t>(size), 1));
    if (block == nullptr) return jdl_error_memory;
    const int r = direct ? lossless_table_build_direct(count, nsym, values, bits, block)
                         : lossless_table_build(count, nsym, values, bits, block);
    if (r == 0) {
      s->block = block;
      s->direct = direct;
      return jdl_ok;
    }
    jdl_free(c, block);
    // Only tables whose long codes do not share their first 8 bits go on to the direct kind.
    if (r != -3) return jdl_error_corrupt;
  }
  return jdl_error_corrupt;
}

jdl_result jdl_lossless_fill_input(jdl_context* c, int need) {
  jdl_lossless_state* s = state(c);
  if (s->remaining < 0) return jdl_error_corrupt;
  // A refill that brought less than it asked for was the last.
  if ((s->filled != 0 && s->filled != s->capacity) || s->remaining >= need) return jdl_ok;
  std::memmove(s->buffer, s->position, static_cast<size_t>(s->remaining));
  const int got = read_source(c, s->buffer + s->remaining, s->capacity - s->remaining);
  s->consumed = 0;
  s->remaining += got;
  s->position = s->buffer;
  s->filled = s->remaining;
  if (s->filled < s->capacity) clear_behind(s);
  return jdl_ok;
}

jdl_result jdl_lossless_pick_row(jdl_context* c) {
  jdl_lossless_state* s = state(c);
  const int n = static_cast<int>(c->component_count);
  if (n != 1 && n != 3 && n != 4) return jdl_error_unsupported;
  const int p = static_cast<int>(c->precision);
  jdl_row_decoder decoder;
  if (s->fused && p != 8 && p != 16) return jdl_error_unsupported;
  if (s->fused && !(s->direct && p == 8)) {
    if (s->direct) {
      decoder = fused_callback<true, callback_form::fused16>(n);
    } else if (p == 8) {
      decoder = fused_callback<false, callback_form::fused8>(n);
    } else {
      decoder = fused_callback<false, callback_form::fused16>(n);
    }
    jdl_set_fused_output(c);
  } else {
    const bool selected = jdl_lossless_selected(c) >= 0;
    decoder = s->direct ? difference_callback<true>(n, selected) : difference_callback<false>(n, selected);
  }
  jdl_set_block_decoder(c, decoder);
  lossless_reset_bits(s->block);
  return jdl_ok;
}

jdl_result jdl_lossless_pick_predictor(jdl_context* c) {
  switch (c->scan.ss) {
    case 5:
      jdl_set_predictor_row(c, jdl_lossless_predict_5);
      break;
    case 6:
      jdl_set_predictor_row(c, jdl_lossless_predict_6);
      break;
    case 7:
      jdl_set_predictor_row(c, jdl_lossless_predict_7);
      break;
    default:
      return jdl_kernel_pick_reconstruct(c);
  }
  jdl_set_reconstruct(c, jdl_lossless_reconstruct);
  return jdl_ok;
}

jdl_result jdl_lossless_reconstruct(jdl_context* c, int16_t* const* differences,
                                    const uint16_t* const* previous, uint16_t* const* output, int components,
                                    const int* widths, int* first_row) {
  const int shift = static_cast<int>(c->precision) - jdl_scan_al(c) - 1;
  const uint32_t seed = shift >= 0 ? (1u << shift) & 0xFFFF : 0;
  for (int i = 0; i < components; ++i) {
    if (differences[i] == nullptr) continue;
    const int16_t* d = differences[i];
    uint16_t* out = output[i];
    if (*first_row != 0) {
      uint32_t left = seed;
      for (int x = 0; x < widths[i]; ++x) {
        left = (left + static_cast<uint32_t>(d[x])) & 0xFFFF;
        out[x] = static_cast<uint16_t>(left);
      }
    } else {
      c->predictor_row(d, previous[i], out, widths[i]);
    }
  }
  *first_row = 0;
  return jdl_ok;
}

void jdl_lossless_predict_5(const int16_t* d, const uint16_t* above, uint16_t* out, int width) {
  predict_row<5>(d, above, out, width);
}

void jdl_lossless_predict_6(const int16_t* d, const uint16_t* above, uint16_t* out, int width) {
  predict_row<6>(d, above, out, width);
}

void jdl_lossless_predict_7(const int16_t* d, const uint16_t* above, uint16_t* out, int width) {
  predict_row<7>(d, above, out, width);
}

void jdl_lossless_release(jdl_context* c) {
  if (c->sof != 0xC3 || c->dispatched || c->private_state == nullptr) return;
  jdl_lossless_state* s = state(c);
  jdl_free(c, s->buffer);
  jdl_free(c, s->block);
  s->buffer = nullptr;
  s->position = nullptr;
  s->block = nullptr;
}

// ---- markers

int jdl_lossless_getc(jdl_context* c) {
  jdl_lossless_state* s = state(c);
  if (s->remaining <= 0) {
    const int got = read_source(c, s->buffer, s->capacity);
    s->position = s->buffer;
    s->consumed = 0;
    s->remaining = s->filled = got;
    clear_behind(s);
    if (got == 0) return -1;
  }
  --s->remaining;
  ++s->consumed;
  return *s->position++;
}

void jdl_lossless_install_markers(jdl_context* c) {
  jdl_set_marker_reader(c, jdl_lossless_read_restart_marker);
  jdl_set_resync(c, jdl_lossless_resync_restart);
}

jdl_result jdl_lossless_read_restart_marker(jdl_context* c) {
  return jdl_lossless_read_marker_from(c, jdl_lossless_getc);
}

jdl_result jdl_lossless_read_marker_from(jdl_context* c, jdl_byte_reader next) {
  int m = c->entropy.pending_marker;
  if (m != 0) {
    c->entropy.pending_marker = 0;
  } else {
    // The rest of the row's last byte may come first: one byte other than 0xFF is passed over.
    int b = next(c);
    if (b >= 0 && b != 0xFF) b = next(c);
    if (b < 0) return jdl_error_read;
    if (b != 0xFF) return jdl_error_corrupt;
    m = jdl_marker_code_from(c, next);
    // A last data byte 0xFF is followed by its stuffed 0x00: the marker comes after that.
    if (m == 0) {
      b = next(c);
      if (b < 0) return jdl_error_read;
      if (b != 0xFF) return jdl_error_corrupt;
      m = jdl_marker_code_from(c, next);
      if (m == 0) return jdl_error_corrupt;
    }
    if (m < 0) return jdl_error_read;
  }
  jdl_set_last_marker(c, m);
  if (jdl_is_rst(m) || m == kEOI) {
    jdl_set_restart_marker(c, m);
    return jdl_ok;
  }
  if (m == kDNL) return jdl_read_dnl_from(c, next);
  return jdl_error_corrupt;
}

jdl_result jdl_lossless_resync_restart(jdl_context* c, int n) {
  while (n > 0) {
    int m = c->entropy.pending_marker;
    c->entropy.pending_marker = 0;
    while (m == 0) {
      int b;
      do {
        b = jdl_lossless_getc(c);
      } while (b >= 0 && b != 0xFF);
      if (b < 0) return jdl_error_read;
      m = jdl_marker_code_from(c, jdl_lossless_getc);
      if (m < 0) return jdl_error_read;
    }
    jdl_set_last_marker(c, m);
    if (jdl_is_rst(m)) {
      jdl_set_restart_marker(c, m);
      --n;
    } else if (m == kDNL) {
      return jdl_read_dnl_from(c, jdl_lossless_getc);
    } else if (m == kEOI) {
      return jdl_error_corrupt;
    }
  }
  return jdl_ok;
}

}  // namespace zot
