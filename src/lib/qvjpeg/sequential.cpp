// Sequential DCT decoding on the generic path: decoder state, look-ahead tables, blocks and MCU rows.
#include "lib/qvjpeg/sequential.h"

#include <cstring>

#include "lib/qvjpeg/bitreader.h"
#include "lib/qvjpeg/dispatched.h"
#include "lib/qvjpeg/encoding.h"
#include "lib/qvjpeg/idct.h"
#include "lib/qvjpeg/lossless.h"
#include "lib/qvjpeg/markers.h"
#include "lib/qvjpeg/progressive.h"
#include "lib/qvjpeg/strips.h"

namespace zot {

namespace {

constexpr int kLookaheadMax = 8;

// The Arai-Agui-Nakajima scale factors in 14-bit fixed point, natural order.
constexpr int32_t kAANScale[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692, 26722, 22725,
    17855, 12299, 6270,  21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  19266, 26722,
    25172, 22654, 19266, 15137, 10426, 5315,  16384, 22725, 21407, 19266, 16384, 12873, 8867,
    4520,  12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,  8867,  12299, 11585, 10426,
    8867,  6967,  4799,  2446,  4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247,
};

// Entries 0-511 are 0, 512 + i is i, 768-1279 are 255, 1280-2047 are 0.
constexpr std::array<int32_t, 2048> make_range_limit() {
  std::array<int32_t, 2048> t{};
  for (int i = 512; i < 1280; ++i) t[i] = i < 768 ? i - 512 : 255;
  return t;
}

// x * y in wrapping 32-bit arithmetic: a damaged stream can carry any prediction and coefficient.
inline int32_t wrap_mul(int32_t x, int32_t y) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y));
}

bool three_components_sampled(const jdl_context* c, uint8_t first) {
  return c->component_count == 3 && c->frame.spec[0][1] == first && c->frame.spec[1][1] == 0x11 &&
         c->frame.spec[2][1] == 0x11;
}

}  // namespace

const std::array<int32_t, 2048> jdl_range_limit = make_range_limit();

// ---- bit reader

jdl_result jdl_pad_bits(jdl_context* c) {
  jdl_entropy_state& e = c->entropy;
  const int added = 16 - e.bits_available;
  if (added > 0) {
    e.bit_buffer <<= added;
    e.bits_available = 16;
    e.padded_bits += added;
  }
  if (e.padded_bits >= 16 && e.decode_status > 0) {
    e.decode_status = e.input_state == jdl_marker_met ? jdl_marker_met : jdl_input_ended;
  }
  return e.decode_status;
}

jdl_result jdl_fill_bit_buffer(jdl_context* c) {
  jdl_entropy_state& e = c->entropy;
  while (e.bits_available <= 56 && e.input_state == jdl_input_open) {
    if (c->buffer_count - c->buffer_pos >= 8) {
      // Eight bytes without 0xFF go in as they are, as many as the buffer takes.
      uint64_t word;
      std::memcpy(&word, c->buffer + c->buffer_pos, 8);
      const uint64_t inverted = ~word;
      if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
        word = __builtin_bswap64(word);
        const int take = (64 - e.bits_available) >> 3;
        e.bit_buffer = take == 8 ? word : e.bit_buffer << (8 * take) | word >> (64 - 8 * take);
        e.bits_available += 8 * take;
        c->buffer_pos += take;
        continue;
      }
    }
    if (c->buffer_pos >= c->buffer_count && !jdl_buffered_refill(c)) {
      e.input_state = jdl_input_ended;
      break;
    }
    const int b = c->buffer[c->buffer_pos++];
    if (b == 0xFF) {
      int next;
      do {
        next = jdl_buffered_getc(c);
      } while (next == 0xFF);
      if (next < 0) {
        e.input_state = jdl_input_ended;
      } else if (next != 0) {
        e.pending_marker = next;
        e.input_state = jdl_marker_met;
      }
    }
    // The 0xFF before a marker enters as data too: bits past the coded data are never read as codes of
    // a complete block.
    e.bit_buffer = e.bit_buffer << 8 | static_cast<uint64_t>(b);
    e.bits_available += 8;
  }
  if (e.bits_available < 16) return jdl_pad_bits(c);
  return e.decode_status;
}

// ---- decoder state and look-ahead tables

jdl_result jdl_scan_start(jdl_context* c, int lookahead_bits) {
  if (c->dispatched) {
    const jdl_result r = jdl_kernel_setup(c);
    return r != jdl_ok ? r : c->restart_hook(c);
  }
  c->lookahead_bits = lookahead_bits;
  c->read_marker = jdl_read_restart_marker;
  c->resync = jdl_resync_restart;
  c->restart_hook = jdl_reset_decoder;
  if (c->buffer == nullptr) {
    c->buffer = static_cast<uint8_t*>(jdl_alloc(c, jdl_input_buffer_size));
    if (c->buffer == nullptr) return jdl_error_memory;
  }
  c->buffer_count = 0;
  c->buffer_pos = 0;
  c->entropy.next_restart = 0;
  return jdl_reset_decoder(c);
}

jdl_result jdl_reset_decoder(jdl_context* c) {
  jdl_entropy_state& e = c->entropy;
  e.bit_buffer = 0;
  e.bits_available = 0;
  e.input_state = jdl_input_open;
  e.padded_bits = 0;
  e.decode_status = jdl_ok;
  e.eob_run = 0;
  for (int i = 0; i < jdl_max_components; ++i) e.dc_prediction[i] = 0;
  c->block_decoder = c->sof == 0xC2 ? jdl_progressive_block_decoder(c) : jdl_decode_block;
  if (c->huff_changed) {
    const jdl_result r = jdl_build_all_lookahead(c, c->lookahead_bits);
    if (r <= 0) return r;
    c->huff_changed = 0;
  }
  return jdl_ok;
}

jdl_result jdl_build_lookahead(jdl_context* c, jdl_huff_table* t, int lookahead_bits) {
  if (lookahead_bits < 1 || lookahead_bits > kLookaheadMax) return jdl_error_argument;
  const int size = 1 << lookahead_bits;
  jdl_free(c, t->lookahead);
  t->lookahead = static_cast<jdl_lookahead_entry*>(
      jdl_calloc(c, static_cast<size_t>(size), sizeof(jdl_lookahead_entry)));
  if (t->lookahead == nullptr) return jdl_error_memory;
  // Codes in canonical order: a code of up to L bits covers every index it begins, a longer one marks
  // its L-bit prefix with its length.
  int code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < t->bits[l - 1]; ++i, ++k, ++code) {
      if (k >= t->total) return jdl_error_corrupt;
      const jdl_lookahead_entry e{l, t->huffval[k]};
      if (l <= lookahead_bits) {
        const int first = code << (lookahead_bits - l);
        const int last = (code + 1) << (lookahead_bits - l);
        if (last > size) return jdl_error_corrupt;
        for (int j = first; j < last; ++j) t->lookahead[j] = e;
      } else {
        const int index = code >> (l - lookahead_bits);
        if (index >= size) return jdl_error_corrupt;
        t->lookahead[index] = e;
      }
    }
    code <<= 1;
  }
  return jdl_ok;
}

jdl_result jdl_build_all_lookahead(jdl_context* c, int lookahead_bits) {
  c->lookahead_bits = lookahead_bits;
  for (int i = 0; i < c->dc_count; ++i) {
    if (c->dc_tables[i].bits == nullptr) continue;
    const jdl_result r = jdl_build_lookahead(c, &c->dc_tables[i], lookahead_bits);
    if (r <= 0) return r;
  }
  for (int i = c->ac_count - 1; i >= 0; --i) {
    if (c->ac_tables[i].bits == nullptr) continue;
    const jdl_result r = jdl_build_lookahead(c, &c->ac_tables[i], lookahead_bits);
    if (r <= 0) return r;
  }
  return jdl_ok;
}

// ---- blocks

jdl_result jdl_decode_block(jdl_context* c, jdl_block* b, int component) {
  int32_t* coef = b->coef;
  std::memset(coef, 0, 64 * sizeof(int32_t));
  c->entropy.decode_status = jdl_ok;
  const jdl_huff_table* dc = &c->dc_tables[c->dc_selector[component]];
  const jdl_huff_table* ac = &c->ac_tables[c->ac_selector[component]];
  const int32_t* q = jdl_component_quant(c, component);
  const uint8_t* zz = c->zigzag;
  // Held to its bytes, a decoding takes a coefficient no sample of the frame's precision can give (twice
  // the transform's range, whatever the encoder's rounding) for bits that were not the block's: another
  // reading's coded data, or bytes of something else.
  const int32_t* raw = c->account_bytes != 0 ? c->quant[c->quant_selector[component]].values : nullptr;
  const int64_t most = int64_t{2048} << (c->precision > 8 ? c->precision - 8 : 0);
  const auto out_of_range = [raw, most](int64_t value, int k) {
    return raw != nullptr && (value * raw[k] > most || value * raw[k] < -most);
  };
  jdl_bits bits(c);
  const auto fail = [&](jdl_result status) {
    if (status < c->entropy.decode_status) c->entropy.decode_status = status;
    bits.store();
    return c->entropy.decode_status;
  };

  const int s = bits.decode(dc);
  if (s < 0) return fail(jdl_ok);
  int diff = 0;
  if (s != 0) {
    if (!bits.need(s)) return fail(jdl_ok);
    diff = bits.value(s);
  }
  // The prediction wraps at 16 bits as the decoding kernels keep it.
  const int prediction =
      static_cast<int16_t>(static_cast<uint16_t>(c->entropy.dc_prediction[component] + diff));
  c->entropy.dc_prediction[component] = prediction;
  if (out_of_range(prediction, 0)) return fail(jdl_error_corrupt);
  coef[0] = wrap_mul(prediction, q[0]);

  int end = 64;
  for (int k = 1; k < 64;) {
    const int rs = bits.decode(ac);
    if (rs < 0) return fail(jdl_ok);
    const int r = rs >> 4;
    const int size = rs & 15;
    if (size == 0) {
      // EOB; runs other than ZRL without a value are undefined and end the block as EOB does.
      if (r != 15) {
        end = k;
        break;
      }
      k += 16;
      if (k > 64) return fail(jdl_error_corrupt);
      continue;
    }
    if (!bits.need(size)) return fail(jdl_ok);
    const int value = bits.value(size);
    k += r;
    if (k > 63 || out_of_range(value, zz[k])) return fail(jdl_error_corrupt);
    coef[zz[k]] = wrap_mul(value, q[zz[k]]);
    ++k;
  }
  b->end_index = end;
  bits.store();
  return c->entropy.decode_status;
}

// ---- inverse DCT choice and quantisation tables

bool jdl_is_444(const jdl_context* c) {
  return three_components_sampled(c, 0x11);
}
bool jdl_is_422(const jdl_context* c) {
  return three_components_sampled(c, 0x21);
}
bool jdl_is_420(const jdl_context* c) {
  return three_components_sampled(c, 0x22);
}
bool jdl_is_411(const jdl_context* c) {
  return three_components_sampled(c, 0x41);
}

jdl_result jdl_select_idct(jdl_context* c) {
  const int scale = static_cast<int>(c->scale);
  if (scale != 1 && scale != 2 && scale != 4 && scale != 8) return jdl_error_argument;
  if (c->dispatched) {
    // Full size only: the kernels dequantise and transform every block in place.
    for (uint32_t i = 0; i < c->component_count; ++i) {
      c->comp[i].reduction = 1;
      c->comp[i].idct = jdl_kernel_inverse_transform;
    }
    return jdl_ok;
  }
  for (uint32_t i = 0; i < c->component_count; ++i) {
    jdl_component& comp = c->comp[i];
    // A component sampled at half the rate both ways is transformed one size up and needs no
    // up-sampling for it (4:2:0 chroma at 1/2 takes the full 8x8 transform), and so on while the scale
    // allows; what is left of its ratios is replicated. Each output sample then comes from one inverse
    // transform of the size it needs, as libjpeg scales: a ratio of one direction alone is not traded
    // for a larger transform and an average of rows.
    int shared = 1;
    while (shared < scale && comp.h_ratio % (2 * shared) == 0 && comp.v_ratio % (2 * shared) == 0)
      shared *= 2;
    const int reduction = scale / shared;
    comp.reduction = reduction;
    comp.idct = reduction == 1   ? jdl_idct_8x8
                : reduction == 2 ? jdl_idct_4x4
                : reduction == 4 ? jdl_idct_2x2
                                 : jdl_idct_1x1;
    comp.reduced_h_ratio = static_cast<uint8_t>(comp.h_ratio / shared);
    comp.reduced_v_ratio = static_cast<uint8_t>(comp.v_ratio / shared);
  }
  return jdl_ok;
}

jdl_result jdl_check_quant(jdl_context* c) {
  for (uint32_t i = 0; i < c->component_count; ++i) {
    const int tq = c->quant_selector[i];
    if (tq >= c->quant_count || c->quant == nullptr) return jdl_error_malformed;
    for (int k = 0; k < 64; ++k) {
      if (c->quant[tq].values[k] == 0) return jdl_error_malformed;
    }
  }
  return jdl_ok;
}

jdl_result jdl_prepare_quant(jdl_context* c) {
  for (uint32_t i = 0; i < c->component_count; ++i) {
    const int tq = c->quant_selector[i];
    if (tq < c->quant_count && c->quant[tq].high_precision) return jdl_error_unsupported;
  }
  for (int t = 0; t < c->quant_count; ++t) c->quant[t].reciprocal = nullptr;
  const jdl_result r = jdl_check_quant(c);
  if (r <= 0) return r;
  // The dispatched path's inverse transform dequantises with its own 16-bit tables.
  if (c->dispatched) return jdl_kernel_prepare_quant(c);
  jdl_free(c, c->prepared);
  c->prepared = static_cast<jdl_quant_table*>(
      jdl_calloc(c, static_cast<size_t>(c->quant_count), sizeof(jdl_quant_table)));
  if (c->prepared == nullptr) return jdl_error_memory;
  for (int t = 0; t < c->quant_count; ++t) {
    for (int k = 0; k < 64; ++k) c->prepared[t].values[k] = (c->quant[t].values[k] * kAANScale[k] + 8) >> 4;
  }
  return jdl_ok;
}

const int32_t* jdl_component_quant(const jdl_context* c, int component) {
  const int tq = c->quant_selector[component];
  return c->comp[component].reduction == 1 ? c->prepared[tq].values : c->quant[tq].values;
}

void jdl_release_quant(jdl_context* c) {
  jdl_encode_release_quant(c);
  if (c->dispatched) jdl_kernel_release_quant(c);
  jdl_release_quant_tables(c);
  jdl_free(c, c->prepared);
  c->prepared = nullptr;
}

void jdl_entropy_end(jdl_context* c) {
  if (c->dispatched) jdl_kernel_release_scan(c);
  jdl_release_huff_tables(c);
  jdl_lossless_release(c);
  jdl_free(c, c->buffer);
  c->buffer = nullptr;
}

// ---- the MCU-row loop

jdl_result jdl_decode_mcu_row_sequential(jdl_context* c, jdl_local_plane* planes, bool luma_only) {
  jdl_result result = jdl_ok;
  const int ncomp = static_cast<int>(c->component_count);
  int step[jdl_max_components];
  for (int i = 0; i < ncomp; ++i) step[i] = c->comp[i].mcu_width / c->comp[i].reduction;
  const auto advance = [&](int mcus) {
    for (int i = 0; i < ncomp; ++i) planes[i].position += static_cast<ptrdiff_t>(mcus) * step[i];
  };

  int m = 0;
  if (c->entropy.skip_carry > 0) {
    m = c->entropy.skip_carry < c->mcus_per_row ? c->entropy.skip_carry : c->mcus_per_row;
    c->entropy.skip_carry -= m;
    advance(m);
  }
  while (m < c->mcus_per_row) {
    bool stored = true;
    jdl_block* block = c->blocks;
    for (int i = 0; i < ncomp && stored; ++i) {
      const jdl_component& comp = c->comp[i];
      for (int b = 0; b < comp.blocks_per_mcu; ++b, ++block) {
        if (c->block_decoder(c, block, i) <= 0) {
          stored = false;
          break;
        }
        if (!luma_only || i == 0) comp.idct(c, block, i);
      }
    }
    if (stored) {
      c->block_store(planes, c, c->blocks);
    } else {
      result = jdl_warning_data_ended;
    }
    advance(1);
    ++m;

    if (c->restart_interval == 0 || ++c->entropy.restart_mcus < c->restart_interval) continue;
    c->entropy.restart_mcus = 0;
    if (jdl_padding_taken(c)) result = jdl_warning_data_ended;
    // An interval whose codes end before its bytes do was read with other bytes than its own.
    if (c->account_bytes != 0 && !jdl_rest_ends_segment(c)) result = jdl_warning_data_ended;
    // No marker closes the frame's last interval, nor one that ends a strip read apart from the next: the
    // strip after it starts afresh.
    if (m == c->mcus_per_row && (c->band_ends_strip != 0 || c->entropy.mcu_row + 1 >= c->mcu_rows)) continue;
    c->restart_hook(c);
    const int expected = c->entropy.next_restart;
    int lost = 0;
    if (c->read_marker(c) <= 0) {
      result = jdl_warning_data_ended;
      const jdl_result r = c->resync(c, 1);
      if (r == jdl_error_read) return result;
      // An interval that ended at DNL or EOI leaves the last RST as it was: the intervals up to the
      // end of the ring of eight are lost.
      lost = r > 0 && jdl_is_rst(c->entropy.last_restart_marker)
                 ? ((c->entropy.last_restart_marker & 7) - expected) & 7
                 : 7;
      if (r > 0) c->entropy.next_restart = ((c->entropy.last_restart_marker & 7) + 1) & 7;
    } else if (jdl_is_rst(c->entropy.last_restart_marker)) {
      // Any RST ends the interval: its number matters only to count the intervals a resynchronisation
      // passed over. Held to its bytes, a decode that meets another number than the one due has lost
      // intervals or read one twice.
      if (c->account_bytes != 0 && (c->entropy.last_restart_marker & 7) != expected)
        result = jdl_warning_data_ended;
      c->entropy.next_restart = ((c->entropy.last_restart_marker & 7) + 1) & 7;
    }
    if (lost == 0) continue;
    const int skip = lost * c->restart_interval;
    const int left = c->mcus_per_row - m;
    if (skip <= left) {
      advance(skip);
      m += skip;
    } else {
      c->entropy.skip_carry += skip - left;
      break;
    }
  }
  return result;
}

}  // namespace zot
