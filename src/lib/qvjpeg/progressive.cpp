// Progressive DCT decoding: the coefficient store, the four block decoders, the walk over every scan
// and the producers of bands from stored coefficients.
#include "lib/qvjpeg/progressive.h"

#include "framework/utility/checkedsize.h"
#include "lib/qvjpeg/bitreader.h"
#include "lib/qvjpeg/idct.h"
#include "lib/qvjpeg/markers.h"
#include "lib/qvjpeg/output.h"
#include "lib/qvjpeg/sequential.h"
#include "lib/qvjpeg/strips.h"

namespace zot {

namespace {

constexpr int kEOI = 0xD9;
constexpr int kCoefficientBytes = 64 * sizeof(int32_t);
// The block cursor of a context whose scans could not be decoded.
constexpr int kScansFailed = -2;

int point_transform(const jdl_context* c) {
  return c->scan.ahal & 0x0F;
}

// A decoded value scaled by the point transform; the shift of a negative value wraps as unsigned does.
inline int32_t scaled(int value, int al) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) << al);
}

// The decode status once a block decoder has finished: a block that used bits past the end of the data
// (padding) is incomplete, whatever the padding let it decode.
inline jdl_result block_status(jdl_context* c) {
  if (c->entropy.decode_status > 0 && c->entropy.padded_bits > c->entropy.bits_available) {
    c->entropy.decode_status = c->entropy.input_state == jdl_marker_met ? jdl_marker_met : jdl_input_ended;
  }
  return c->entropy.decode_status;
}

// Each change made to a block while it is decoded, so that an interrupted block goes back to what it
// was. The positions of one block are visited in increasing order, so there are at most 64.
class undo_list {
 public:
  void set(int32_t* coef, int position, int32_t value) {
    position_[count_] = static_cast<uint8_t>(position);
    old_[count_] = coef[position];
    ++count_;
    coef[position] = value;
  }
  void undo(int32_t* coef) const {
    for (int i = count_ - 1; i >= 0; --i) coef[position_[i]] = old_[i];
  }

 private:
  uint8_t position_[64];
  int32_t old_[64];
  int count_ = 0;
};

// The end of an AC block decoder: the bits go back to the context, and a block that failed or was
// interrupted goes back to what it was.
jdl_result finish_ac_block(jdl_context* c, jdl_bits& bits, jdl_result status, const undo_list& undo,
                           int32_t* coef) {
  bits.store();
  if (status < c->entropy.decode_status) c->entropy.decode_status = status;
  if (block_status(c) <= 0) {
    undo.undo(coef);
    return c->entropy.decode_status;
  }
  return jdl_ok;
}

// The number of blocks an EOB symbol with run bits r ends, this one included: 2^r plus r more bits.
bool eob_run_length(jdl_bits& bits, int r, int* run) {
  *run = 1 << r;
  if (r == 0) return true;
  if (!bits.need(r)) return false;
  *run += bits.take(r);
  return true;
}

// Where component i's blocks start inside an MCU.
int mcu_offset(const jdl_context* c, int i) {
  int offset = 0;
  for (int j = 0; j < i; ++j) offset += c->comp[j].blocks_per_mcu;
  return offset;
}

jdl_result decode_at(jdl_context* c, int64_t index, int component) {
  jdl_block b{};
  b.coef = jdl_stored_block(c, index);
  return c->block_decoder(c, &b, component);
}

// A scan of several components, MCU by MCU, passing over the blocks of the components it leaves out.
// 1, warning 3 when an interval's marker was missing, or the end of the scan's data: -9999 (a marker),
// -1 (the end of the input), -3.
jdl_result decode_interleaved_scan(jdl_context* c) {
  const int n = static_cast<int>(c->component_count);
  jdl_result result = jdl_ok;
  for (int row = 0; row < c->mcu_rows; ++row) {
    for (int m = 0; m < c->mcus_per_row; ++m) {
      if (c->entropy.skip_carry > 0) {
        --c->entropy.skip_carry;
        continue;
      }
      int64_t index = (int64_t{row} * c->mcus_per_row + m) * c->blocks_in_mcu;
      for (int i = 0; i < n; ++i) {
        const int count = c->comp[i].blocks_per_mcu;
        for (int j = 0; j < count && c->in_scan[i]; ++j) {
          const jdl_result r = decode_at(c, index + j, i);
          if (r <= 0) return r;
        }
        index += count;
      }
      const bool last = row == c->mcu_rows - 1 && m == c->mcus_per_row - 1;
      if (!last && jdl_end_restart_unit(c) != jdl_ok) result = jdl_warning_data_ended;
    }
  }
  return result;
}

// A scan of component k alone covers the component's own block grid row by row; each block is found
// at its place in the MCU that holds it.
jdl_result decode_component_scan(jdl_context* c, int k) {
  const int h = c->comp[k].h_blocks;
  const int v = c->comp[k].v_blocks;
  const int across = jdl_component_blocks_across(c, k);
  const int down = jdl_component_blocks_down(c, k);
  const int offset = mcu_offset(c, k);
  jdl_result result = jdl_ok;
  for (int by = 0; by < down; ++by) {
    const int64_t row_base =
        int64_t{by / v} * c->mcus_per_row * c->blocks_in_mcu + offset + int64_t{by % v} * h;
    for (int bx = 0; bx < across; ++bx) {
      if (c->entropy.skip_carry > 0) {
        --c->entropy.skip_carry;
        continue;
      }
      const jdl_result r = decode_at(c, row_base + int64_t{bx / h} * c->blocks_in_mcu + bx % h, k);
      if (r <= 0) return r;
      const bool last = by == down - 1 && bx == across - 1;
      if (!last && jdl_end_restart_unit(c) != jdl_ok) result = jdl_warning_data_ended;
    }
  }
  return result;
}

jdl_result decode_scan(jdl_context* c) {
  c->entropy.restart_mcus = 0;
  c->entropy.next_restart = 0;
  c->entropy.skip_carry = 0;
  if (c->scan.components != 1) return decode_interleaved_scan(c);
  for (int i = 0; i < static_cast<int>(c->component_count); ++i) {
    if (c->in_scan[i]) return decode_component_scan(c, i);
  }
  return jdl_error_malformed;
}

// Every scan is decoded on the first call; later calls find the store ready, or repeat a failure.
jdl_result decode_scans_once(jdl_context* c) {
  if (c->block_cursor >= 0) return jdl_ok;
  if (c->block_cursor == kScansFailed) return jdl_error_corrupt;
  const jdl_result r = jdl_decode_all_scans(c);
  if (r <= 0) c->block_cursor = kScansFailed;
  return r;
}

// One band from the stored blocks of the next MCU row; `luma` transforms and stores only component 0.
jdl_result produce_band(jdl_context* c, bool luma) {
  const jdl_result result = decode_scans_once(c);
  if (result <= 0) return result;
  // Bands asked for below the image keep the fill value.
  if (c->entropy.mcu_row >= c->mcu_rows) return result;
  const int n = static_cast<int>(c->component_count);
  jdl_local_plane planes[jdl_max_components];
  jdl_band_begin(c, planes);
  for (int m = 0; m < c->mcus_per_row; ++m) {
    jdl_block* block = c->blocks;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < c->comp[i].blocks_per_mcu; ++j, ++block) {
        block->coef = jdl_stored_block(c, c->block_cursor++);
        if (!luma || i == 0) jdl_dequant_idct_8x8(c, block, i);
      }
    }
    c->block_store(planes, c, c->blocks);
    for (int i = 0; i < n; ++i) planes[i].position += c->comp[i].mcu_width;
  }
  jdl_band_end(c, planes);
  ++c->entropy.mcu_row;
  return result;
}

}  // namespace

jdl_result jdl_end_restart_unit(jdl_context* c) {
  if (c->restart_interval == 0 || ++c->entropy.restart_mcus < c->restart_interval) return jdl_ok;
  c->entropy.restart_mcus = 0;
  c->restart_hook(c);
  const int expected = c->entropy.next_restart;
  const jdl_result read = c->read_marker(c);
  const jdl_result found = read > 0 ? read : c->resync(c, 1);
  if (found > 0 && jdl_is_rst(c->entropy.last_restart_marker))
    c->entropy.next_restart = ((c->entropy.last_restart_marker & 7) + 1) & 7;
  if (read > 0) return jdl_ok;
  // An interval that ended at DNL or EOI leaves the last RST as it was: the intervals up to the end of
  // the ring of eight are lost. Once the input has ended the units after fail by themselves.
  if (found != jdl_error_read) {
    const bool rst = found > 0 && jdl_is_rst(c->entropy.last_restart_marker);
    c->entropy.skip_carry +=
        (rst ? ((c->entropy.last_restart_marker & 7) - expected) & 7 : 7) * c->restart_interval;
  }
  return jdl_warning_data_ended;
}

int jdl_component_blocks_across(const jdl_context* c, int i) {
  const int hmax = jdl_max_byte(c->h_factor, static_cast<int>(c->component_count));
  const int64_t samples = (int64_t{c->width} * c->h_factor[i] + hmax - 1) / hmax;
  return static_cast<int>((samples + 7) / 8);
}

int jdl_component_blocks_down(const jdl_context* c, int i) {
  const int vmax = jdl_max_byte(c->v_factor, static_cast<int>(c->component_count));
  const int64_t samples = (int64_t{c->height} * c->v_factor[i] + vmax - 1) / vmax;
  return static_cast<int>((samples + 7) / 8);
}

uint64_t jdl_coefficient_bytes(const jdl_context* c) {
  uint64_t blocks = 0;
  uint64_t bytes = 0;
  if (!checked_product({static_cast<uint64_t>(c->mcus_per_row), static_cast<uint64_t>(c->mcu_rows),
                        static_cast<uint64_t>(c->blocks_in_mcu)},
                       &blocks, jdl_max_coefficient_bytes) ||
      !checked_mul(blocks + 1, kCoefficientBytes, &bytes, jdl_max_coefficient_bytes)) {
    return 0;
  }
  return bytes;
}

int32_t* jdl_stored_block(jdl_context* c, int64_t index) {
  return static_cast<int32_t*>(c->block_memory) + 64 * index;
}

jdl_result jdl_start_progressive(jdl_context* c) {
  // Refinement scans need every coefficient of the image, which only full-size output transforms.
  if (c->scale != 1) return jdl_error_argument;
  jdl_result r = jdl_scan_start(c, 8);
  if (r <= 0) return r;
  c->read_marker = jdl_read_scan_marker;
  for (jdl_hook step : {jdl_select_idct, jdl_prepare_quant, jdl_setup_output}) {
    r = step(c);
    if (r <= 0) return r;
  }
  // The output set-up gave the records of one MCU their own coefficients; the store takes their place,
  // every block of the image in MCU order and a spare one, zero before the first scan. A frame too
  // large for it is refused before any band buffer is made.
  const uint64_t bytes = jdl_coefficient_bytes(c);
  void* store = bytes != 0 ? jdl_calloc(c, bytes / kCoefficientBytes, kCoefficientBytes) : nullptr;
  if (store == nullptr) return jdl_error_memory;
  jdl_free(c, c->block_memory);
  c->block_memory = store;
  for (int i = 0; i < c->block_count; ++i) c->blocks[i].coef = jdl_stored_block(c, i);
  c->block_cursor = -1;
  return jdl_start_rows(c, jdl_luma_output(c) ? jdl_produce_progressive_luma : jdl_produce_progressive);
}

jdl_block_decoder jdl_progressive_block_decoder(const jdl_context* c) {
  const bool first = (c->scan.ahal >> 4) == 0;
  if (c->scan.ss == 0) return first ? jdl_decode_dc_first : jdl_decode_dc_refine;
  return first ? jdl_decode_ac_first : jdl_decode_ac_refine;
}

jdl_result jdl_decode_dc_first(jdl_context* c, jdl_block* b, int component) {
  c->entropy.decode_status = jdl_ok;
  jdl_bits bits(c);
  const int s = bits.decode(&c->dc_tables[c->dc_selector[component]]);
  int diff = 0;
  if (s > 0 && bits.need(s)) diff = bits.value(s);
  bits.store();
  if (block_status(c) <= 0) return c->entropy.decode_status;
  // The prediction wraps at 16 bits as on the sequential paths.
  const int prediction =
      static_cast<int16_t>(static_cast<uint16_t>(c->entropy.dc_prediction[component] + diff));
  c->entropy.dc_prediction[component] = prediction;
  b->coef[0] = scaled(prediction, point_transform(c));
  return jdl_ok;
}

jdl_result jdl_decode_dc_refine(jdl_context* c, jdl_block* b, int component) {
  (void)component;
  c->entropy.decode_status = jdl_ok;
  jdl_bits bits(c);
  const int bit = bits.need(1) ? bits.take(1) : 0;
  bits.store();
  if (block_status(c) <= 0) return c->entropy.decode_status;
  if (bit != 0) b->coef[0] |= scaled(1, point_transform(c));
  return jdl_ok;
}

jdl_result jdl_decode_ac_first(jdl_context* c, jdl_block* b, int component) {
  c->entropy.decode_status = jdl_ok;
  if (c->entropy.eob_run > 0) {
    --c->entropy.eob_run;
    return jdl_ok;
  }
  const jdl_huff_table* table = &c->ac_tables[c->ac_selector[component]];
  const int se = c->scan.se;
  const int al = point_transform(c);
  const uint8_t* zz = c->zigzag;
  int32_t* coef = b->coef;
  undo_list undo;
  jdl_bits bits(c);
  jdl_result status = jdl_ok;
  for (int k = c->scan.ss; k <= se;) {
    const int rs = bits.decode(table);
    if (rs < 0) break;
    const int r = rs >> 4;
    const int s = rs & 15;
    k += r;
    if (s != 0) {
      if (!bits.need(s)) break;
      const int value = bits.value(s);
      if (k > 63) {
        status = jdl_error_corrupt;
        break;
      }
      undo.set(coef, zz[k], scaled(value, al));
      ++k;
    } else if (r == 15) {
      if (k > 63) {
        status = jdl_error_corrupt;
        break;
      }
      ++k;
    } else {
      // This block ends, and the blocks of the run after it have nothing in the band.
      int run = 0;
      if (eob_run_length(bits, r, &run)) c->entropy.eob_run = run - 1;
      break;
    }
  }
  return finish_ac_block(c, bits, status, undo, coef);
}

jdl_result jdl_decode_ac_refine(jdl_context* c, jdl_block* b, int component) {
  c->entropy.decode_status = jdl_ok;
  const jdl_huff_table* table = &c->ac_tables[c->ac_selector[component]];
  const int se = c->scan.se;
  const int32_t p1 = scaled(1, point_transform(c));
  const uint8_t* zz = c->zigzag;
  int32_t* coef = b->coef;
  undo_list undo;
  jdl_bits bits(c);
  jdl_result status = jdl_ok;
  // The correction bit of a coefficient that already has a value: a 1 adds the bit at this position
  // to its magnitude unless it is there already. False when the bits ran out.
  const auto correct = [&](int position) {
    if (!bits.need(1)) return false;
    const int32_t v = coef[position];
    if (bits.take(1) != 0 && (v & p1) == 0) {
      undo.set(coef, position,
               v >= 0 ? v | p1 : static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(p1)));
    }
    return true;
  };

  int k = c->scan.ss;
  bool ok = true;
  if (c->entropy.eob_run == 0) {
    for (; k <= se; ++k) {
      const int rs = bits.decode(table);
      if (rs < 0) {
        ok = false;
        break;
      }
      int r = rs >> 4;
      const int s = rs & 15;
      int32_t value = 0;
      if (s == 1) {
        if (!bits.need(1)) {
          ok = false;
          break;
        }
        value = bits.take(1) != 0 ? p1 : -p1;
      } else if (s != 0) {
        status = jdl_error_corrupt;
        ok = false;
        break;
      } else if (r != 15) {
        ok = eob_run_length(bits, r, &c->entropy.eob_run);
        break;
      }
      // Coefficients with a value get their correction bits on the way; r zero ones are passed over
      // and the new value (or, after ZRL, nothing) goes to the zero one after them.
      for (; k <= se; ++k) {
        const int position = zz[k];
        if (coef[position] != 0) {
          if (!correct(position)) {
            ok = false;
            break;
          }
        } else if (r-- == 0) {
          break;
        }
      }
      if (!ok) break;
      if (value != 0 && k <= se) undo.set(coef, zz[k], value);
    }
  }
  if (ok && c->entropy.eob_run > 0) {
    for (; k <= se && ok; ++k) {
      if (coef[zz[k]] != 0) ok = correct(zz[k]);
    }
    --c->entropy.eob_run;
  }
  return finish_ac_block(c, bits, status, undo, coef);
}

namespace {

// The coefficients of each component that a scan has given their final value (a scan of point transform
// 0 over them): one bit per zig-zag position.
struct final_coefficients {
  uint64_t of[jdl_max_components] = {};

  void add_scan(const jdl_context* c) {
    if (point_transform(c) != 0 || c->scan.se > 63 || c->scan.ss > c->scan.se) return;
    const uint64_t band = (c->scan.se == 63 ? ~uint64_t{0} : (uint64_t{1} << (c->scan.se + 1)) - 1) &
                          ~((uint64_t{1} << c->scan.ss) - 1);
    for (int i = 0; i < static_cast<int>(c->component_count) && i < jdl_max_components; ++i) {
      if (c->in_scan[i]) of[i] |= band;
    }
  }
  bool all(const jdl_context* c) const {
    for (int i = 0; i < static_cast<int>(c->component_count) && i < jdl_max_components; ++i) {
      if (of[i] != ~uint64_t{0}) return false;
    }
    return true;
  }
};

}  // namespace

jdl_result jdl_decode_all_scans(jdl_context* c) {
  jdl_result result = jdl_ok;
  final_coefficients final;
  for (int scans = 1;; ++scans) {
    jdl_result r = decode_scan(c);
    // The end of the input ends every scan. A marker before the scan's last block ends only this scan:
    // the blocks not reached keep what the scans before gave them.
    if (r == jdl_input_ended) {
      jdl_reset_decoder(c);
      result = jdl_warning_data_ended;
      break;
    }
    if (r <= 0 && r != jdl_marker_met) return r;
    if (r != jdl_ok) result = jdl_warning_data_ended;
    if (r == jdl_ok && !jdl_padding_taken(c)) final.add_scan(c);
    r = jdl_next_scan(c);
    if (r <= 0) {
      if (c->entropy.last_marker == kEOI) break;
      // The input ended between two scans: what the scans before gave stands. Where they gave every
      // coefficient its final value, only the end marker is missing.
      if (r == jdl_error_read) {
        if (!final.all(c))
          result = jdl_warning_data_ended;
        else if (result == jdl_ok)
          result = jdl_warning_corrected;
        break;
      }
      return r;
    }
    if (scans == jdl_max_progressive_scans) {
      result = jdl_warning_corrected;
      break;
    }
    r = jdl_reset_decoder(c);
    if (r <= 0) return r;
  }
  c->block_cursor = 0;
  return result;
}

jdl_result jdl_produce_progressive(jdl_context* c) {
  return produce_band(c, false);
}

jdl_result jdl_produce_progressive_luma(jdl_context* c) {
  return produce_band(c, true);
}

}  // namespace zot
