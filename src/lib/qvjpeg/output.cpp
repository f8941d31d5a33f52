// The output stage: geometry, band buffers, block stores, up-sampling, row writers and producers.
#include "lib/qvjpeg/output.h"

#include <cstring>

#include "lib/qvjpeg/kerneloutput.h"
#include "lib/qvjpeg/sequential.h"

namespace zot {

namespace {

// The middle of the 0 to 255 sample range. Samples of a band that no block store writes keep this
// value, because jdl_start_band fills the buffers with it.
constexpr int kFill = 128;

// An inverse-DCT result as a sample: through the range-limit table from -511 to 767, else 0.
inline uint8_t limit(const int32_t* range_limit, int32_t v) {
  // The cast folds both bounds into one comparison: -512 gives -1, which wraps to a huge unsigned
  // value, and 768 gives 1279, so both yield 0 without touching the table. Negative indices are
  // valid because range_limit points 640 entries into the table.
  return static_cast<uint32_t>(v + 511) <= 1278u ? static_cast<uint8_t>(range_limit[v]) : 0;
}

// The top-left n x n results of a block at `to`.
inline void store_square(uint8_t* to, int stride, const int32_t* coef, int n, const int32_t* range_limit) {
  for (int y = 0; y < n; ++y) {
    // Coefficient rows are 8 apart even when n is smaller, so at n = 4 the right half and the
    // lower half of the block are skipped.
    const int32_t* in = coef + y * 8;
    uint8_t* out = to + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < n; ++x) out[x] = limit(range_limit, in[x]);
  }
}

// The blocks of component i of an MCU (V rows of H blocks) at its write position.
inline void store_component(const jdl_local_plane& plane, const jdl_component& comp, const jdl_block* blocks,
                            const int32_t* range_limit) {
  const int n = 8 / comp.reduction;
  for (int by = 0; by < comp.v_blocks; ++by) {
    for (int bx = 0; bx < comp.h_blocks; ++bx, ++blocks) {
      // Blocks follow one another row by row. With 2 x 2 blocks and reduction 1, the fourth one
      // (bx = 1, by = 1) lands 8 rows down and 8 samples to the right. The write position itself
      // is not advanced here.
      uint8_t* to = plane.position + static_cast<ptrdiff_t>(by) * n * plane.stride + bx * n;
      store_square(to, plane.stride, blocks->coef, n, range_limit);
    }
  }
}

int horizontal_ratio(const jdl_context* c, int i) {
  return c->scale == 1 ? c->comp[i].h_ratio : c->comp[i].reduced_h_ratio;
}

int vertical_ratio(const jdl_context* c, int i) {
  return c->scale == 1 ? c->comp[i].v_ratio : c->comp[i].reduced_v_ratio;
}

// At reduced sizes a component's rows are stored this many times closer than the buffer's stride: its
// reduced horizontal ratio, but at most the scale, so that a row up-sampled to the reduced width fits.
int reduced_divisor(const jdl_context* c, int i) {
  const int ratio = c->comp[i].reduced_h_ratio;
  const int scale = static_cast<int>(c->scale);
  // Ratio 4 at scale 2 gives 2, ratio 1 at scale 8 gives 1.
  return ratio < scale ? ratio : scale;
}

// The distance between the rows of plane i that the reduced writer reads: they stay where they were
// stored and up-sampled.
int reduced_row_stride(const jdl_context* c, int i) {
  // jdl_band_begin stores rows at this distance and jdl_write_row_3_reduced steps by it; the two
  // must agree, or the writer reads from the middle of rows.
  return c->planes[i].stride / reduced_divisor(c, i);
}

// One output row of three components, from each plane's read row.
inline void interleave_3(const jdl_context* c, uint8_t* row) {
  const uint8_t* a = c->planes[0].read_row;
  const uint8_t* b = c->planes[1].read_row;
  const uint8_t* d = c->planes[2].read_row;
  // The width is the output width, already reduced when scale is above 1, so the padding up to
  // whole MCUs is never delivered.
  for (int x = 0; x < c->width; ++x) {
    row[3 * x] = a[x];
    row[3 * x + 1] = b[x];
    row[3 * x + 2] = d[x];
  }
}

int planes_decoded(const jdl_context* c) {
  return jdl_luma_output(c) ? 1 : static_cast<int>(c->component_count);
}

}  // namespace

// The result is at least 1, also for an empty list or one of zeros, so that it can serve as a
// divisor.
int jdl_max_of(const int* values, int n) {
  int m = 1;
  for (int i = 0; i < n; ++i) {
    if (values[i] > m) m = values[i];
  }
  return m;
}

int jdl_max_byte(const uint8_t* values, int n) {
  int m = 1;
  for (int i = 0; i < n; ++i) {
    if (values[i] > m) m = values[i];
  }
  return m;
}

// The request for luminance only takes effect just for the colour spaces listed here, whose first
// component carries the lightness. With other ones the flag is ignored and all components are
// delivered.
bool jdl_luma_output(const jdl_context* c) {
  return c->luminance_only != 0 &&
         (c->stream_color == jdl_color_ycbcr || c->stream_color == jdl_color_itu_lab ||
          c->stream_color == jdl_color_icc_lab);
}

// ---- geometry

jdl_result jdl_setup_output(jdl_context* c) {
  // SOF 0xC3 is the lossless process, which codes single samples instead of 8 x 8 blocks. The
  // sizes below are those of the full image, so this must run before jdl_choose_row_writer, which
  // needs band_height and then overwrites width and height with the reduced ones.
  const int unit = c->sof == 0xC3 ? 1 : 8;
  const int n = static_cast<int>(c->component_count);
  c->entropy.restart_mcus = 0;
  const int hmax = n == 1 ? 1 : jdl_max_byte(c->h_factor, n);
  const int vmax = n == 1 ? 1 : jdl_max_byte(c->v_factor, n);
  c->blocks_in_mcu = 0;
  c->band_height = unit;
  for (int i = 0; i < n; ++i) {
    jdl_component& comp = c->comp[i];
    if (n == 1) {
      // A scan of a single component is not interleaved: its MCU is one block whatever sampling
      // factors the frame header gives.
      comp.h_blocks = comp.v_blocks = 1;
    } else {
      comp.h_blocks = c->h_factor[i];
      comp.v_blocks = c->v_factor[i];
      // Up-sampling replicates whole samples: the factors must divide the largest ones.
      if (hmax % comp.h_blocks != 0 || vmax % comp.v_blocks != 0) return jdl_error_unsupported;
    }
    comp.mcu_width = comp.h_blocks * unit;
    comp.mcu_height = comp.v_blocks * unit;
    comp.blocks_per_mcu = comp.h_blocks * comp.v_blocks;
    c->blocks_in_mcu += comp.blocks_per_mcu;
    if (comp.mcu_height > c->band_height) c->band_height = comp.mcu_height;
  }
  // The order of the tests matters: luminance output takes its own store even when the context is
  // dispatched, and the gray store is chosen at full size only, because it writes 8 x 8 samples
  // regardless of the reduction.
  if (jdl_luma_output(c)) {
    c->block_store = jdl_store_luma_blocks;
  } else if (c->dispatched) {
    c->block_store = jdl_kernel_block_store(c);
  } else if (n == 1 && c->scale == 1) {
    c->block_store = jdl_store_block_gray;
  } else {
    c->block_store = jdl_store_blocks;
  }
  c->entropy.mcu_row = 0;
  // MCUs follow the largest sampling factors (T.81), whichever component has them.
  const int mcu_width = unit * hmax;
  // Rounded up, so a partial MCU at the right or lower edge counts: width 100 with MCUs of 16
  // gives (100 + 15) / 16 = 7.
  c->mcus_per_row = (c->width + mcu_width - 1) / mcu_width;
  c->mcu_rows = (c->height + c->band_height - 1) / c->band_height;
  c->block_cursor = -1;
  const jdl_result r = jdl_alloc_blocks(c, c->blocks_in_mcu + 1);
  if (r <= 0) return r;
  // Offset so that limit can index with negative values: -511 reads entry 129 of the table and 767
  // reads entry 1407.
  c->range_limit = jdl_range_limit.data() + 640;
  return jdl_ok;
}

// Replaces any earlier blocks. On failure everything is released again, so the context holds
// either all the blocks or none.
jdl_result jdl_alloc_blocks(jdl_context* c, int count) {
  jdl_release_blocks(c);
  c->blocks = static_cast<jdl_block*>(jdl_calloc(c, static_cast<size_t>(count), sizeof(jdl_block)));
  if (c->blocks != nullptr && c->dispatched) {
    if (jdl_kernel_alloc_block_areas(c, count) <= 0) {
      jdl_release_blocks(c);
      return jdl_error_memory;
    }
    c->block_count = count;
    return jdl_ok;
  }
  c->block_memory = jdl_calloc(c, static_cast<size_t>(count), 64 * sizeof(int32_t));
  if (c->blocks == nullptr || c->block_memory == nullptr) {
    jdl_release_blocks(c);
    return jdl_error_memory;
  }
  auto* coef = static_cast<int32_t*>(c->block_memory);
  // All coefficients live in one allocation of 64 values per block; the blocks only point into it,
  // so block 2 starts at value 128. Their pointers must not be freed singly.
  for (int i = 0; i < count; ++i) c->blocks[i].coef = coef + 64 * i;
  c->block_count = count;
  return jdl_ok;
}

// Also runs on a half-finished allocation, where either pointer may be null. Clearing them keeps a
// second call from freeing the same memory twice.
void jdl_release_blocks(jdl_context* c) {
  jdl_free(c, c->blocks);
  jdl_free(c, c->block_memory);
  c->blocks = nullptr;
  c->block_memory = nullptr;
  c->block_count = 0;
}

// Each plane gets the full band size, even for a subsampled component, because up-sampling expands
// the rows inside the same buffer. When an allocation fails the planes made so far stay attached,
// for jdl_release_planes to free.
jdl_result jdl_setup_planes(jdl_context* c) {
  const int n = static_cast<int>(c->component_count);
  const int hmax = n == 1 ? 1 : jdl_max_byte(c->h_factor, n);
  const int mcu_width = 8 * hmax;
  // Whole MCUs, since blocks are stored beyond the image edge: width 100 with hmax 2 gives 112.
  const int width = (c->width + mcu_width - 1) / mcu_width * mcu_width;
  jdl_release_planes(c);
  if (c->sampling_class > 1) return jdl_setup_shared_planes(c);
  c->planes = static_cast<jdl_plane*>(jdl_calloc(c, static_cast<size_t>(n), sizeof(jdl_plane)));
  if (c->planes == nullptr) return jdl_error_memory;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(c->band_height);
  for (int i = 0; i < n; ++i) {
    jdl_plane& p = c->planes[i];
    p.width = width;
    p.rows = c->band_height;
    p.stride = width;
    p.size = static_cast<int>(size);
    p.buffer = static_cast<uint8_t*>(jdl_alloc(c, size));
    if (p.buffer == nullptr) return jdl_error_memory;
    p.read_row = p.buffer;
  }
  return jdl_ok;
}

void jdl_release_planes(jdl_context* c) {
  if (c->planes == nullptr) return;
  // With a raw pointer in plane 0 the planes share that one allocation, which is freed once;
  // otherwise each has its own. The component count must still be the one the planes were made
  // with.
  if (c->planes[0].raw != nullptr) {
    jdl_free(c, c->planes[0].raw);
  } else {
    for (uint32_t i = 0; i < c->component_count; ++i) jdl_free(c, c->planes[i].buffer);
  }
  jdl_free(c, c->planes);
  c->planes = nullptr;
}

// Rewinds the read rows and clears the band. The producers do neither, so a new band needs this
// call before its rows are decoded and written out.
void jdl_start_band(jdl_context* c) {
  const int n = planes_decoded(c);
  for (int i = 0; i < n; ++i) {
    jdl_plane& p = c->planes[i];
    // A component sub-decoder has a band buffer for its own component only.
    if (p.buffer == nullptr) continue;
    p.read_row = p.buffer;
    std::memset(p.buffer, kFill, static_cast<size_t>(p.size));
  }
}

// Picks the writer, allocates the planes and then turns width and height into the output size. It
// must run once per image: a second call would shrink the size again.
jdl_result jdl_choose_row_writer(jdl_context* c) {
  const int n = static_cast<int>(c->component_count);
  const jdl_color s = c->stream_color;
  if (s == jdl_color_gray || s == jdl_color_gray_reversed || s == jdl_color_lstar) {
    c->row_writer = jdl_write_row_gray;
  } else if (jdl_luma_output(c)) {
    c->row_writer = jdl_write_row_luma;
  } else if (n == 4) {
    c->row_writer = jdl_write_row_4;
  } else if (n == 3) {
    c->row_writer = c->sampling_class > 1 ? jdl_write_row_interleaved
                    : c->scale > 1        ? jdl_write_row_3_reduced
                                          : jdl_write_row_3;
  } else {
    return jdl_error_unsupported;
  }
  // The planes have to be sized before the reduction below, as they are computed from the full
  // width.
  const jdl_result r = jdl_setup_planes(c);
  if (r <= 0) return r;
  if (c->scale > 1) {
    const int s = static_cast<int>(c->scale);
    // Division by the scale, rounded to nearest with halves going up: width 100 at scale 8 gives
    // 208 / 16 = 13. Width 3 gives 14 / 16 = 0, which is raised to 1 so that the image never
    // becomes empty.
    const int w = (2 * c->width + s) / (2 * s);
    const int h = (2 * c->height + s) / (2 * s);
    c->width = static_cast<uint16_t>(w > 0 ? w : 1);
    c->height = static_cast<uint16_t>(h > 0 ? h : 1);
  }
  return jdl_ok;
}

void jdl_choose_upsamplers(jdl_context* c) {
  for (uint32_t i = 0; i < c->component_count; ++i) {
    jdl_component& comp = c->comp[i];
    const int h = horizontal_ratio(c, static_cast<int>(i));
    const int v = vertical_ratio(c, static_cast<int>(i));
    comp.upsample = nullptr;
    // Component 0 needs one too when another component has the larger sampling factors; it is the only
    // one delivered with luminance only. The sampling classes' stores replicate chroma themselves.
    if ((jdl_luma_output(c) && i > 0) || c->sampling_class > 1) continue;
    // A null up-sampler makes jdl_band_end leave the plane as stored. For ratios of 2 x 1 the
    // horizontal one is taken, for 2 x 2 the combined one.
    if (h == 1 && v == 1) {
      comp.upsample = nullptr;
    } else if (h == 1) {
      comp.upsample = jdl_upsample_v;
    } else if (v == 1) {
      comp.upsample = jdl_upsample_h;
    } else {
      comp.upsample = jdl_upsample_hv;
    }
  }
}

// ---- bands

void jdl_band_begin(jdl_context* c, jdl_local_plane* planes) {
  for (uint32_t i = 0; i < c->component_count; ++i) {
    const jdl_component& comp = c->comp[i];
    jdl_local_plane& lp = planes[i];
    lp.width = comp.mcu_width;
    lp.rows = comp.mcu_height;
    // Subsampled rows are packed closer than the buffer's stride: with stride 112 and ratio 2 they
    // lie 56 apart, and jdl_band_end later spreads them to 112.
    lp.stride =
        c->scale == 1 ? c->planes[i].stride / comp.h_ratio : reduced_row_stride(c, static_cast<int>(i));
    lp.position = c->planes[i].buffer;
  }
}

// Expands the stored components to output resolution, and must follow the decoding of the whole
// MCU row. It relies on the strides set by jdl_band_begin.
void jdl_band_end(jdl_context* c, jdl_local_plane* planes) {
  const int out_rows = c->band_height / static_cast<int>(c->scale);
  // The reduced writer reads the rows where they were stored; every other writer at the buffer's stride.
  const bool in_place = c->row_writer == jdl_write_row_3_reduced;
  for (uint32_t i = 0; i < c->component_count; ++i) {
    const jdl_component& comp = c->comp[i];
    if (comp.upsample == nullptr) continue;
    // The samples actually stored per row, padding included: 7 MCUs of 8 samples at reduction 1
    // make 56.
    const int width = c->mcus_per_row * comp.mcu_width / comp.reduction;
    const int rows = comp.mcu_height / comp.reduction;
    comp.upsample(c->planes[i].buffer, width, rows, planes[i].stride,
                  horizontal_ratio(c, static_cast<int>(i)), vertical_ratio(c, static_cast<int>(i)),
                  in_place ? planes[i].stride : c->planes[i].stride, out_rows);
  }
}

// ---- block stores

void jdl_store_blocks(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks) {
  for (uint32_t i = 0; i < c->component_count; ++i) {
    store_component(planes[i], c->comp[i], blocks, c->range_limit);
    // The blocks of an MCU lie component after component, so skipping this count reaches the next
    // component's first block.
    blocks += c->comp[i].blocks_per_mcu;
  }
}

void jdl_store_luma_blocks(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks) {
  // Component 0 comes first in the MCU, so its blocks start at the given pointer; those of the
  // other components are not looked at.
  store_component(planes[0], c->comp[0], blocks, c->range_limit);
}

void jdl_store_block_gray(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks) {
  store_square(planes[0].position, planes[0].stride, blocks->coef, 8, c->range_limit);
}

// ---- resampling, in place: rows and samples from the last to the first, so nothing is overwritten
// before it is read.

void jdl_upsample_h(uint8_t* buffer, int width, int rows, int stride, int h, int, int out_stride, int) {
  // An expanded row, width * h samples, must fit in out_stride. Otherwise row r would run over the
  // start of row r + 1, which is already finished.
  for (int r = rows - 1; r >= 0; --r) {
    const uint8_t* from = buffer + static_cast<ptrdiff_t>(r) * stride;
    uint8_t* to = buffer + static_cast<ptrdiff_t>(r) * out_stride;
    if (h == 2) {
      for (int x = width - 1; x >= 0; --x) to[2 * x] = to[2 * x + 1] = from[x];
    } else {
      for (int x = width - 1; x >= 0; --x) {
        for (int k = h - 1; k >= 0; --k) to[x * h + k] = from[x];
      }
    }
  }
}

// Row r becomes rows r * v to r * v + v - 1: with v = 2, row 7 goes to 15 and 14, and row 0 to 1.
// Input and output share one stride, so out_stride is ignored.
void jdl_upsample_v(uint8_t* buffer, int width, int rows, int stride, int, int v, int, int out_rows) {
  for (int r = rows - 1; r >= 0; --r) {
    const uint8_t* from = buffer + static_cast<ptrdiff_t>(r) * stride;
    for (int k = v - 1; k >= 0; --k) {
      const int to_row = r * v + k;
      // Copies past the band are dropped, and row 0 is not copied onto itself, as memcpy does not
      // allow overlapping ranges.
      if (to_row >= out_rows || to_row == r) continue;
      std::memcpy(buffer + static_cast<ptrdiff_t>(to_row) * stride, from, static_cast<size_t>(width));
    }
  }
}

// The horizontal pass comes first and leaves the rows out_stride apart and h times as wide; the
// vertical pass is therefore given that stride and width, for example 112 instead of 56.
void jdl_upsample_hv(uint8_t* buffer, int width, int rows, int stride, int h, int v, int out_stride,
                     int out_rows) {
  jdl_upsample_h(buffer, width, rows, stride, h, v, out_stride, out_rows);
  jdl_upsample_v(buffer, width * h, rows, out_stride, h, v, out_stride, out_rows);
}

// ---- row writers

void jdl_write_row_gray(jdl_context* c, uint8_t* row) {
  // Each call delivers the next row, so it may be called only for as many rows as the band holds
  // before jdl_start_band rewinds the position.
  jdl_plane& p = c->planes[0];
  std::memcpy(row, p.read_row, c->width);
  p.read_row += p.stride;
}

// The gray writer reads plane 0 only, which is exactly the lightness component here.
void jdl_write_row_luma(jdl_context* c, uint8_t* row) {
  jdl_write_row_gray(c, row);
}

void jdl_write_row_3(jdl_context* c, uint8_t* row) {
  interleave_3(c, row);
  for (int i = 0; i < 3; ++i) c->planes[i].read_row += c->planes[i].stride;
}

// Differs from jdl_write_row_3 in the step alone: jdl_band_end left these rows at the distance at
// which they were stored, which can be shorter than the plane's stride and can differ between
// components.
void jdl_write_row_3_reduced(jdl_context* c, uint8_t* row) {
  interleave_3(c, row);
  for (int i = 0; i < 3; ++i) c->planes[i].read_row += reduced_row_stride(c, i);
}

// The row needs room for four bytes per pixel. The components are passed on in frame order without
// any colour conversion.
void jdl_write_row_4(jdl_context* c, uint8_t* row) {
  jdl_plane* p = c->planes;
  for (int x = 0; x < c->width; ++x) {
    for (int i = 0; i < 4; ++i) row[4 * x + i] = p[i].read_row[x];
  }
  for (int i = 0; i < 4; ++i) p[i].read_row += p[i].stride;
}

// ---- producers

jdl_result jdl_produce_sequential(jdl_context* c) {
  // The write positions last for one MCU row only; jdl_band_begin sets them back to the start of
  // the buffers each time.
  jdl_local_plane planes[jdl_max_components];
  jdl_band_begin(c, planes);
  const jdl_result r = jdl_decode_mcu_row_sequential(c, planes, false);
  // Runs even when decoding failed, so whatever was stored is still expanded, and the row counter
  // moves on. The caller learns of the failure from the returned result.
  jdl_band_end(c, planes);
  ++c->entropy.mcu_row;
  return r;
}

// The same sequence as jdl_produce_sequential, with the decoder's last argument set to true.
// Up-sampling then affects at most component 0, as jdl_choose_upsamplers gives the others none.
jdl_result jdl_produce_luma(jdl_context* c) {
  jdl_local_plane planes[jdl_max_components];
  jdl_band_begin(c, planes);
  const jdl_result r = jdl_decode_mcu_row_sequential(c, planes, true);
  jdl_band_end(c, planes);
  ++c->entropy.mcu_row;
  return r;
}

}  // namespace zot
