// Mode 1 of the start operations: quality-scaled quantisation tables with division and reciprocal
// tables, encoding geometry, planes, the row feeder, down-samplers and the MCU builder.
#include "lib/qvjpeg/encoding.h"

#include <cstdint>
#include <cstring>

#include "lib/qvjpeg/encodingrows.h"
#include "lib/qvjpeg/kerneloutput.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "lib/qvjpeg/output.h"
#include "lib/qvjpeg/sequential.h"

namespace zot {

namespace {

// Entry i is the least integer whose single-precision value is not below 2^26 (100 - i) / 100 (at most
// 3 above it): the scaling then rounds every tie of the exact factor up, as the integer scaling of the
// standard tables does, and no other value moves. Entry 99 stays a unit lower (671088), where no
// standard value meets a tie.
constexpr std::array<int32_t, 101> make_quality_factors() {
  std::array<int32_t, 101> t{};
  for (int i = 0; i <= 100; ++i) {
    const int64_t exact100 = (int64_t{1} << 26) * (100 - i);  // 100 times the exact entry
    int64_t e = (exact100 + 99) / 100;
    while (static_cast<int64_t>(static_cast<float>(e)) * 100 < exact100) ++e;
    t[i] = static_cast<int32_t>(e);
  }
  t[99] = 671088;
  return t;
}

constexpr int kDivisionValues = 512;

// One scaled value: trunc(F x q + 0.5) in single precision, kept to 1..255.
int32_t scaled(float factor, int32_t q) {
  const float v = factor * static_cast<float>(q) + 0.5f;
  const auto s = static_cast<int32_t>(v);
  return s <= 0 ? 1 : (s >= 256 ? 255 : s);
}

// New tables with their division tables, made aside from the context's and installed only when the
// whole preparation has succeeded.
struct prepared_tables {
  jdl_quant_table* records = nullptr;
  int count = 0;
};

void free_tables(jdl_context* c, jdl_quant_table* records, int count) {
  if (records == nullptr) return;
  for (int t = 0; t < count; ++t) jdl_free(c, records[t].reciprocal);
  jdl_free(c, records);
}

jdl_result make_tables(jdl_context* c, int quality, prepared_tables* out) {
  const int n = c->encoding.two_tables != 0 ? 2 : 1;
  auto* records =
      static_cast<jdl_quant_table*>(jdl_calloc(c, static_cast<size_t>(n), sizeof(jdl_quant_table)));
  if (records == nullptr) return jdl_error_memory;
  const float factor = static_cast<float>(jdl_quality_factor[quality]) * (1.0f / 33554432.0f);
  for (int t = 0; t < n; ++t) {
    const std::array<int32_t, 64>& base = t == 0 ? jdl_standard_luminance : jdl_standard_chrominance;
    int32_t* division = nullptr;
    // Off the dispatched path quantisation divides by table look-up; the kernels multiply by the
    // reciprocals instead.
    if (!c->dispatched) {
      division = static_cast<int32_t*>(jdl_alloc(c, sizeof(int32_t) * 64 * kDivisionValues));
      if (division == nullptr) {
        free_tables(c, records, n);
        return jdl_error_memory;
      }
      records[t].reciprocal = division;
    }
    for (int k = 0; k < 64; ++k) {
      const int32_t q = scaled(factor, base[k]);
      records[t].values[k] = q;
      if (division == nullptr) continue;
      int32_t* row = division + k * kDivisionValues;
      for (int v = 0; v < kDivisionValues; ++v) row[v] = (v + q / 2) / q;
    }
  }
  out->records = records;
  out->count = n;
  return jdl_ok;
}

// As decoding refuses it: a component whose table came from a 16-bit DQT table.
bool high_precision_seen(const jdl_context* c) {
  for (uint32_t i = 0; i < c->component_count; ++i) {
    const int tq = c->quant_selector[i];
    if (tq < c->quant_count && c->quant[tq].high_precision) return true;
  }
  return false;
}

bool lossless(const jdl_context* c) {
  return c->sof == 0xC3;
}

// The largest of a component field over the frame's components, at least 1.
template <class T>
int largest(const jdl_context* c, T jdl_component::*field) {
  int m = 1;
  for (uint32_t i = 0; i < c->component_count; ++i) {
    if (c->comp[i].*field > m) m = c->comp[i].*field;
  }
  return m;
}

jdl_row_feeder choose_feeder(const jdl_context* c) {
  const int n = static_cast<int>(c->component_count);
  if (lossless(c)) {
    const bool wide = c->precision > 8;
    switch (n) {
      case 1:
        return wide ? jdl_feed_lossless_16_1 : jdl_feed_lossless_8_1;
      case 3:
        return wide ? jdl_feed_lossless_16_3 : jdl_feed_lossless_8_3;
      case 4:
        return wide ? jdl_feed_lossless_16_4 : jdl_feed_lossless_8_4;
      default:
        return nullptr;
    }
  }
  if (n == 1) return jdl_feed_gray;
  if (n != 3) return nullptr;
  if (!jdl_is_411(c)) return jdl_feed_interleaved;
  return c->encoding.color_transform == 1 ? jdl_feed_rgb_to_ycc : jdl_feed_split;
}

// A band buffer of `size` bytes, zero filled; a size a plane's int cannot hold counts as no memory.
uint8_t* band_buffer(jdl_context* c, int64_t size) {
  if (size <= 0 || size > INT32_MAX) return nullptr;
  return static_cast<uint8_t*>(jdl_calloc(c, static_cast<size_t>(size), 1));
}

}  // namespace

const std::array<int32_t, 101> jdl_quality_factor = make_quality_factors();

const std::array<int32_t, 64> jdl_standard_luminance = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};

const std::array<int32_t, 64> jdl_standard_chrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// ---- start

jdl_result jdl_start_encoding(jdl_context* c) {
  jdl_result r = jdl_check_frame(c);
  if (r <= 0) return r;
  if (c->width == 0 || c->height == 0) return jdl_error_malformed;
  if (!lossless(c)) {
    r = jdl_prepare_quant(c, jdl_mode_encode, c->encoding.quality);
    if (r <= 0) return r;
  }
  r = jdl_setup_output(c, jdl_mode_encode);
  if (r <= 0) return r;
  r = jdl_choose_row_writer(c, jdl_mode_encode);
  if (r <= 0) return r;
  jdl_choose_upsamplers(c, jdl_mode_encode);
  c->state = jdl_state_encoding;
  return jdl_ok;
}

// ---- quantisation tables

jdl_result jdl_prepare_quant(jdl_context* c, int mode, int quality) {
  if (mode == jdl_mode_decode) return jdl_prepare_quant(c);
  if (high_precision_seen(c)) return jdl_error_unsupported;
  if (quality < 0 || quality > 100) return jdl_error_argument;
  // Without a record the reciprocal tables have nowhere to go: refused before anything is made.
  if (c->encoding.reciprocal_record == nullptr) return jdl_error_argument;
  prepared_tables made;
  jdl_result r = make_tables(c, quality, &made);
  if (r <= 0) return r;

  jdl_quant_table* const old_records = c->quant;
  const int old_count = c->quant_count;
  int old_selectors[jdl_max_components];
  std::memcpy(old_selectors, c->quant_selector, sizeof old_selectors);
  c->quant = made.records;
  c->quant_count = made.count;
  for (int i = 0; i < jdl_max_components; ++i) c->quant_selector[i] = i > 0 && made.count == 2 ? 1 : 0;
  r = jdl_encode_reciprocal_tables(c);
  if (r <= 0) {
    c->quant = old_records;
    c->quant_count = old_count;
    std::memcpy(c->quant_selector, old_selectors, sizeof old_selectors);
    free_tables(c, made.records, made.count);
    return r;
  }
  free_tables(c, old_records, old_count);
  return jdl_ok;
}

jdl_result jdl_encode_reciprocal_tables(jdl_context* c) {
  jdl_reciprocal_record* record = c->encoding.reciprocal_record;
  if (record == nullptr) return jdl_error_argument;
  const int n = c->quant_count < jdl_encode_max_tables ? c->quant_count : jdl_encode_max_tables;
  auto* block = static_cast<uint16_t*>(jdl_calloc(c, static_cast<size_t>(n) * 64 + 16, sizeof(uint16_t)));
  if (block == nullptr) return jdl_error_memory;
  // The first 16-byte boundary of the block: the 16 spare values leave room for it.
  auto* first = reinterpret_cast<uint16_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15});
  const uint8_t* zigzag = jdl_zigzag();
  for (int t = 0; t < n; ++t) {
    uint8_t steps[64];
    for (int j = 0; j < 64; ++j) steps[j] = static_cast<uint8_t>(c->quant[t].values[zigzag[j]]);
    record->tables[t].start = first + 64 * t;
    // Step sizes of 1 to 255 give no warning; the table is complete whatever the status.
    jdl_quant_table_prepare(steps, record->tables[t].start);
  }
  for (int t = n; t < jdl_encode_max_tables; ++t) record->tables[t].start = nullptr;
  jdl_free(c, c->encoding.reciprocal_block);
  c->encoding.reciprocal_block = block;
  record->block = block;
  return jdl_ok;
}

void jdl_encode_release_quant(jdl_context* c) {
  for (int t = 0; t < c->quant_count; ++t) {
    jdl_free(c, c->quant[t].reciprocal);
    c->quant[t].reciprocal = nullptr;
  }
  uint16_t* block = c->encoding.reciprocal_block;
  if (block == nullptr) return;
  jdl_reciprocal_record* record = c->encoding.reciprocal_record;
  if (record != nullptr && record->block == block) {
    record->block = nullptr;
    for (auto& t : record->tables) t.start = nullptr;
  }
  jdl_free(c, block);
  c->encoding.reciprocal_block = nullptr;
}

// ---- geometry, blocks and planes

jdl_result jdl_setup_output(jdl_context* c, int mode) {
  if (mode == jdl_mode_decode) return jdl_setup_output(c);
  const int unit = lossless(c) ? 1 : 8;
  const int n = static_cast<int>(c->component_count);
  const int h_ratio_max = largest(c, &jdl_component::h_ratio);
  const int v_ratio_max = largest(c, &jdl_component::v_ratio);
  c->entropy.restart_mcus = 0;
  c->blocks_in_mcu = 0;
  c->band_height = unit;
  int h_max = 1;
  for (int i = 0; i < n; ++i) {
    jdl_component& comp = c->comp[i];
    comp.h_blocks = comp.h_ratio > 0 ? h_ratio_max / comp.h_ratio : 1;
    comp.v_blocks = comp.v_ratio > 0 ? v_ratio_max / comp.v_ratio : 1;
    if (comp.h_blocks < 1) comp.h_blocks = 1;
    if (comp.v_blocks < 1) comp.v_blocks = 1;
    comp.mcu_width = comp.h_blocks * unit;
    comp.mcu_height = comp.v_blocks * unit;
    comp.blocks_per_mcu = comp.h_blocks * comp.v_blocks;
    c->blocks_in_mcu += comp.blocks_per_mcu;
    if (comp.mcu_height > c->band_height) c->band_height = comp.mcu_height;
    if (comp.h_blocks > h_max) h_max = comp.h_blocks;
  }
  c->block_store = nullptr;
  c->range_limit = nullptr;
  c->entropy.mcu_row = 0;
  c->mcus_per_row = (c->width + unit * h_max - 1) / (unit * h_max);
  c->mcu_rows = (c->height + c->band_height - 1) / c->band_height;
  c->block_cursor = -1;
  c->encoding.mcu_builder = nullptr;
  // Lossless rows are coded sample by sample: there are no blocks to build.
  if (!lossless(c)) {
    if (n == 1) {
      c->encoding.mcu_builder = jdl_mcu_gray;
    } else if (n == 3) {
      c->encoding.mcu_builder = jdl_is_411(c)                      ? jdl_mcu_planes
                                : c->encoding.color_transform != 0 ? jdl_mcu_rgb_to_ycc
                                                                   : jdl_mcu_level_shift;
    }
  }
  return jdl_alloc_blocks(c, c->blocks_in_mcu + 1, jdl_mode_encode);
}

jdl_result jdl_alloc_blocks(jdl_context* c, int count, int mode) {
  if (mode == jdl_mode_decode) return jdl_alloc_blocks(c, count);
  jdl_release_blocks(c);
  c->blocks = static_cast<jdl_block*>(jdl_calloc(c, static_cast<size_t>(count), sizeof(jdl_block)));
  // 64 16-bit values a block, one after the other from a 16-byte boundary: the MCU conversions take
  // the luminance blocks of an MCU as one area.
  if (c->blocks == nullptr || jdl_kernel_alloc_block_areas(c, count) <= 0) {
    jdl_release_blocks(c);
    return jdl_error_memory;
  }
  c->block_count = count;
  return jdl_ok;
}

jdl_result jdl_setup_planes(jdl_context* c, int mode) {
  if (mode == jdl_mode_decode) return jdl_setup_planes(c);
  jdl_release_planes(c);
  const int n = static_cast<int>(c->component_count);
  const bool ll = lossless(c);
  const int h_max = largest(c, &jdl_component::h_blocks);
  const int v_max = largest(c, &jdl_component::v_blocks);
  const int mcu_width = 8 * h_max;
  const int width = ll ? c->width : (c->width + mcu_width - 1) / mcu_width * mcu_width;
  const int rows = ll ? 1 : 8 * v_max;
  c->planes = static_cast<jdl_plane*>(jdl_calloc(c, static_cast<size_t>(n), sizeof(jdl_plane)));
  if (c->planes == nullptr) return jdl_error_memory;
  const bool separate = !ll && jdl_is_411(c);
  for (int i = 0; i < n; ++i) {
    jdl_plane& p = c->planes[i];
    p.width = width;
    p.rows = rows;
    p.stride = width;
    int64_t bytes = 0;
    if (ll) {
      p.size = 2 * width;
      bytes = int64_t{p.size} * (c->encoding.whole_image != 0 ? int64_t{c->height} + 2 : 3);
    } else if (separate) {
      p.size = width * rows;
      bytes = p.size;
    } else if (i == 0) {
      // One band of interleaved pixels for every component.
      bytes = int64_t{n} * width * rows;
      p.size = static_cast<int>(bytes);
    }
    if (bytes == 0) continue;
    p.buffer = band_buffer(c, bytes);
    if (p.buffer == nullptr) {
      jdl_release_planes(c);
      return jdl_error_memory;
    }
    p.read_row = p.buffer;
    if (ll) {
      p.row1 = p.buffer + p.size;
      p.row2 = p.buffer + 2 * p.size;
    }
  }
  return jdl_ok;
}

jdl_result jdl_choose_row_writer(jdl_context* c, int mode) {
  if (mode == jdl_mode_decode) return jdl_choose_row_writer(c);
  c->encoding.feeder = choose_feeder(c);
  // -3, as the component-count refusal of this choice has always been.
  if (c->encoding.feeder == nullptr) return jdl_error_corrupt;
  return jdl_setup_planes(c, jdl_mode_encode);
}

void jdl_choose_upsamplers(jdl_context* c, int mode) {
  if (mode == jdl_mode_decode) {
    jdl_choose_upsamplers(c);
    return;
  }
  const bool is411 = !lossless(c) && jdl_is_411(c);
  for (uint32_t i = 0; i < c->component_count; ++i) {
    jdl_component& comp = c->comp[i];
    comp.upsample = nullptr;
    jdl_downsampler& d = c->encoding.downsample[i];
    d = nullptr;
    c->encoding.downsample_width[i] = 0;
    c->encoding.downsample_rows[i] = 0;
    if (!is411) continue;
    const int h = comp.h_ratio;
    const int v = comp.v_ratio;
    if (h == 1 && v == 1) continue;
    if (h == v) {
      d = jdl_downsample_hv;
    } else if (h != 1 && v != 1) {
      d = jdl_downsample_hv8;
    } else {
      d = v > 1 ? static_cast<jdl_downsampler>(jdl_decimate_v) : jdl_downsample_h;
    }
    c->encoding.downsample_width[i] = comp.mcu_width * c->mcus_per_row;
    c->encoding.downsample_rows[i] = comp.mcu_height;
  }
}

}  // namespace zot
