// Component sub-images: the scan walk and stream copy at start, the sub-decoders over the copy, their
// block-row producer, and the interleaving of their rows.
#include "lib/qvjpeg/subimage.h"

#include <algorithm>
#include <cstring>

#include "lib/qvjpeg/kerneloutput.h"
#include "lib/qvjpeg/markers.h"
#include "lib/qvjpeg/output.h"
#include "lib/qvjpeg/progressive.h"
#include "lib/qvjpeg/sequential.h"

namespace zot {

namespace {

constexpr int kLossless = 0xC3;

// The frame component a sub-decoder decodes: the one its scan names.
int own_component(const jdl_context* c) {
  for (int i = 0; i < static_cast<int>(c->component_count) && i < jdl_max_components; ++i) {
    if (c->in_scan[i]) return i;
  }
  return -1;
}

// For each frame component the first recorded scan that codes it, or -1.
void scans_of_components(const jdl_context* c, int* scan_of) {
  for (int k = 0; k < jdl_max_components; ++k) scan_of[k] = -1;
  const jdl_scan_list* list = c->scan_list;
  for (uint32_t i = 0; i < list->count; ++i) {
    const int k = jdl_find_component(c, list->scan_components[i]);
    if (k >= 0 && scan_of[k] < 0) scan_of[k] = static_cast<int>(i);
  }
}

// The stream from where the header began up to where the scan walk ended, read again into memory.
jdl_result copy_stream(jdl_context* c) {
  jdl_scan_list* list = c->scan_list;
  const int size = jdl_src_tell(c) - c->start_position;
  if (size <= 0 || jdl_src_seek(c, c->start_position) < 0) return jdl_error_read;
  list->data = static_cast<uint8_t*>(jdl_alloc(c, static_cast<size_t>(size)));
  if (list->data == nullptr) return jdl_error_memory;
  int got = 0;
  while (got < size) {
    const int n = jdl_src_read(c, list->data + got, size - got);
    if (n <= 0) break;
    got += n;
  }
  // A source that cannot deliver the same bytes again would leave the sub-decoders half a stream.
  if (got != size) return jdl_error_read;
  list->size = size;
  return jdl_ok;
}

// One row per component with a scan, which its sub-decoder fills: a byte per sample, or the 16-bit
// samples of a lossless frame.
jdl_result setup_rows(jdl_context* c, const int* scan_of) {
  const int n = static_cast<int>(c->component_count);
  const int bytes = c->width * (c->sof == kLossless ? 2 : 1);
  c->planes = static_cast<jdl_plane*>(jdl_calloc(c, static_cast<size_t>(n), sizeof(jdl_plane)));
  if (c->planes == nullptr) return jdl_error_memory;
  for (int k = 0; k < n; ++k) {
    if (scan_of[k] < 0) continue;
    jdl_plane& p = c->planes[k];
    p.width = c->width;
    p.rows = 1;
    p.stride = bytes;
    p.size = bytes;
    p.buffer = static_cast<uint8_t*>(jdl_alloc(c, static_cast<size_t>(bytes)));
    if (p.buffer == nullptr) return jdl_error_memory;
    p.read_row = p.buffer;
  }
  return jdl_ok;
}

// The samples of component k in every n-th place of the row, from its row or the mid value.
void interleave(const jdl_context* c, const uint8_t* from, int k, uint8_t* row) {
  const int n = static_cast<int>(c->component_count);
  const int width = c->width;
  if (c->sof == kLossless && c->container_bits == 16) {
    for (int x = 0; x < width; ++x) {
      uint16_t v = 32768;
      if (from != nullptr) std::memcpy(&v, from + 2 * x, 2);
      std::memcpy(row + 2 * (static_cast<size_t>(x) * n + k), &v, 2);
    }
    return;
  }
  uint8_t* out = row + k;
  if (from == nullptr) {
    for (int x = 0; x < width; ++x) out[x * n] = 128;
  } else if (c->sof == kLossless) {
    // The low byte of each 16-bit sample.
    for (int x = 0; x < width; ++x) {
      uint16_t v;
      std::memcpy(&v, from + 2 * x, 2);
      out[x * n] = static_cast<uint8_t>(v);
    }
  } else {
    for (int x = 0; x < width; ++x) out[x * n] = from[x];
  }
}

// The plane of a sub-decoder's own component: the component's blocks of one band compact at the start,
// up-sampled in place to the width and band height of the frame.
jdl_result setup_own_plane(jdl_context* c, int k) {
  const int n = static_cast<int>(c->component_count);
  c->planes = static_cast<jdl_plane*>(jdl_calloc(c, static_cast<size_t>(n), sizeof(jdl_plane)));
  if (c->planes == nullptr) return jdl_error_memory;
  jdl_plane& p = c->planes[k];
  p.width = jdl_component_blocks_across(c, k) * 8 * c->comp[k].h_ratio;
  p.rows = c->band_height;
  p.stride = p.width;
  p.size = p.width * p.rows;
  p.buffer = static_cast<uint8_t*>(jdl_alloc(c, static_cast<size_t>(p.size)));
  if (p.buffer == nullptr) return jdl_error_memory;
  p.read_row = p.buffer;
  return jdl_ok;
}

}  // namespace

jdl_context* jdl_create_subdecoder(jdl_context* main, int index, jdl_result* result) {
  const jdl_scan_list* list = main->scan_list;
  jdl_source source{};
  const jdl_result r = jdl_memory_source(main, list->data, list->size, &source);
  if (r <= 0) {
    *result = r;
    return nullptr;
  }
  int error = jdl_error_memory;
  jdl_context* sub = jdl_create(&source, &main->allocator, main->user, &error);
  if (sub == nullptr) {
    jdl_free(main, source.handle);
    *result = error;
    return nullptr;
  }
  sub->subimage_index = index;
  return sub;
}

jdl_result jdl_start_subimages(jdl_context* c) {
  if (c->scale != 1 || jdl_luma_output(c)) return jdl_error_unsupported;
  jdl_scan_list* list = c->scan_list;
  // A start that failed half-way keeps what it made until the context ends; it does not run again.
  if (list->data != nullptr) return jdl_error_state;

  // Every scan is recorded on the way to the end of the image.
  jdl_result walk = jdl_ok;
  while (c->scan.components == 1) {
    walk = jdl_next_scan(c);
    if (walk <= 0) break;
  }
  if (walk > 0) return jdl_error_unsupported;
  if (walk == jdl_error_memory) return walk;
  jdl_result r = copy_stream(c);
  if (r <= 0) return r;

  int scan_of[jdl_max_components];
  scans_of_components(c, scan_of);
  r = setup_rows(c, scan_of);
  if (r <= 0) return r;
  jdl_result result = jdl_ok;
  for (int k = 0; k < static_cast<int>(c->component_count); ++k) {
    const int i = scan_of[k];
    if (i < 0) continue;
    jdl_context* sub = jdl_create_subdecoder(c, i, &r);
    if (sub == nullptr) return r;
    list->subdecoders[i] = sub;
    r = jdl_read_header(sub, c->wanted_color, list->size, c);
    if (r > 0) {
      if (r != jdl_ok) result = r;
      // Strip rows past the image restart nothing; a main context given them keeps its sub-decoders off
      // the dispatched path as well.
      if (c->strip_rows > c->height) jdl_set_strip_rows(sub, c->strip_rows);
      r = jdl_start(sub);
    }
    if (r <= 0) return r;
    if (r != jdl_ok) result = r;
  }
  // Components without a scan show the mid value; a scan walk that did not reach the end of the image
  // after every component's scan found the stream incomplete.
  bool complete = walk == jdl_end_of_scans;
  for (int k = 0; k < static_cast<int>(c->component_count); ++k) complete = complete && scan_of[k] >= 0;
  if (!complete) result = jdl_warning_corrected;
  c->band_rows_left = 0;
  c->state = jdl_state_started;
  return result;
}

jdl_result jdl_read_subimage_rows(jdl_context* c, uint8_t* row) {
  const jdl_scan_list* list = c->scan_list;
  int scan_of[jdl_max_components];
  scans_of_components(c, scan_of);
  jdl_result result = jdl_ok;
  for (int k = 0; k < static_cast<int>(c->component_count); ++k) {
    if (scan_of[k] < 0) continue;
    const jdl_result r = jdl_read_rows(list->subdecoders[scan_of[k]], c->planes[k].buffer);
    if (r <= 0) return r;
    if (r != jdl_ok) result = r;
  }
  for (int k = 0; k < static_cast<int>(c->component_count); ++k) {
    interleave(c, scan_of[k] >= 0 ? c->planes[k].buffer : nullptr, k, row);
  }
  return result;
}

jdl_result jdl_start_subdecoder(jdl_context* c) {
  const int k = own_component(c);
  if (k < 0) return jdl_error_malformed;
  jdl_result r = jdl_scan_start(c, 8);
  if (r <= 0) return r;
  for (jdl_hook step : {jdl_select_idct, jdl_prepare_quant, jdl_setup_output}) {
    r = step(c);
    if (r <= 0) return r;
  }
  r = setup_own_plane(c, k);
  if (r <= 0) return r;
  jdl_choose_upsamplers(c);
  c->row_writer = jdl_write_row_sub;
  c->producer = jdl_produce_sub;
  c->band_rows_left = 0;
  c->state = jdl_state_started;
  return jdl_ok;
}

jdl_result jdl_produce_sub(jdl_context* c) {
  const int k = own_component(c);
  const jdl_component& comp = c->comp[k];
  const jdl_plane& plane = c->planes[k];
  const int across = jdl_component_blocks_across(c, k);
  const int first = c->entropy.mcu_row * comp.v_blocks;
  const int blocks_down = jdl_component_blocks_down(c, k);
  const int last = std::min(first + comp.v_blocks, blocks_down);
  const int stride = plane.stride / comp.h_ratio;
  jdl_block* block = c->blocks;
  // The dispatched path's blocks hold 16-bit results.
  const jdl_block_store store = c->dispatched ? jdl_store_kernel_block_gray : jdl_store_block_gray;
  jdl_result result = jdl_ok;
  for (int by = first; by < last; ++by) {
    for (int bx = 0; bx < across; ++bx) {
      if (c->entropy.skip_carry > 0) {
        --c->entropy.skip_carry;
        continue;
      }
      if (c->block_decoder(c, block, k) > 0) {
        comp.idct(c, block, k);
        jdl_local_plane at{8, 8, stride,
                           plane.buffer + static_cast<ptrdiff_t>(by - first) * 8 * stride + bx * 8};
        store(&at, c, block);
      } else {
        result = jdl_warning_data_ended;
      }
      // No marker follows the scan's last block but the segments of the next scan.
      const bool last = by == blocks_down - 1 && bx == across - 1;
      if (!last && jdl_end_restart_unit(c) != jdl_ok) result = jdl_warning_data_ended;
    }
  }
  if (comp.upsample != nullptr) {
    comp.upsample(plane.buffer, across * 8, comp.v_blocks * 8, stride, comp.h_ratio, comp.v_ratio,
                  plane.stride, c->band_height);
  }
  ++c->entropy.mcu_row;
  return result;
}

void jdl_write_row_sub(jdl_context* c, uint8_t* row) {
  jdl_plane& p = c->planes[own_component(c)];
  std::memcpy(row, p.read_row, c->width);
  p.read_row += p.stride;
}

}  // namespace zot
