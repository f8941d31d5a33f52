// Encoding rows: caller rows into the component buffers, box down-sampling of a band, and level-shifted
// 8x8 blocks from the buffers (in plain code, or through the MCU conversion kernels).
#include "lib/qvjpeg/encodingrows.h"

#include <cstring>

namespace zot {

namespace {

// Room for one more row of `bytes` at the plane's read row.
inline bool has_room(const jdl_plane& p, int64_t bytes) {
  return p.buffer != nullptr && (p.read_row - p.buffer) + bytes <= p.size;
}

// `used` bytes of a row at `to`, then its last `group` bytes repeated up to `bytes`.
inline void pad(uint8_t* to, int used, int bytes, int group) {
  for (int x = used; x < bytes; ++x) to[x] = to[x - group];
}

// The pixels of a row, one byte per component, into the read rows of planes 0 to 2.
template <class Pixel>
jdl_result feed_three(jdl_context* c, const uint8_t* row, Pixel pixel) {
  jdl_plane* p = c->planes;
  for (int i = 0; i < 3; ++i) {
    if (!has_room(p[i], p[i].width)) return jdl_error_argument;
  }
  uint8_t* a = p[0].read_row;
  uint8_t* b = p[1].read_row;
  uint8_t* d = p[2].read_row;
  const int w = c->width;
  for (int x = 0; x < w; ++x) pixel(row + 3 * x, a + x, b + x, d + x);
  for (int i = 0; i < 3; ++i) {
    pad(p[i].read_row, w, p[i].width, 1);
    p[i].read_row += p[i].stride;
  }
  return jdl_ok;
}

// The JFIF transform in 12-bit fixed point, chroma kept to 255.
void rgb_to_ycc(const uint8_t* rgb, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  const int r = rgb[0];
  const int g = rgb[1];
  const int b = rgb[2];
  const int u = (2048 * b - 1357 * g - 691 * r + 0x80800) >> 12;
  const int v = (2048 * r - 1715 * g - 333 * b + 0x80800) >> 12;
  *y = static_cast<uint8_t>((1225 * r + 2404 * g + 467 * b + 2048) >> 12);
  *cb = static_cast<uint8_t>(u > 255 ? 255 : u);
  *cr = static_cast<uint8_t>(v > 255 ? 255 : v);
}

// One row of N interleaved samples per pixel into the first row of each component's plane: 16-bit
// samples shifted right by the point transform.
template <class Sample, int N>
jdl_result feed_lossless(jdl_context* c, const uint8_t* row) {
  const int pt = jdl_scan_al(c);
  const int w = c->width;
  for (int k = 0; k < N; ++k) {
    auto* out = reinterpret_cast<uint16_t*>(c->planes[k].read_row);
    for (int x = 0; x < w; ++x) {
      Sample s;
      std::memcpy(&s, row + sizeof(Sample) * (static_cast<size_t>(x) * N + k), sizeof s);
      // Samples are unsigned: the point transform drops low bits and never brings in high ones.
      out[x] = static_cast<uint16_t>(s >> pt);
    }
  }
  return jdl_ok;
}

// Box sums of h x v samples, `shift`ed and kept to 255; output rows start `advance` source rows apart.
// Each output sample lies at or before the first sample it is made of, so the output may overwrite
// the source.
void box(const jdl_plane* source, jdl_plane* destination, int h, int v, int shift, int advance, int out_width,
         int out_rows) {
  if (h < 1 || v < 1 || advance < 1) return;
  // Never past the source band.
  const int fit_width = source->width / h;
  const int fit_rows = source->rows >= v ? (source->rows - v) / advance + 1 : 0;
  if (out_width > fit_width) out_width = fit_width;
  if (out_rows > fit_rows) out_rows = fit_rows;
  if (out_width < 0) out_width = 0;
  if (out_rows < 0) out_rows = 0;
  const int stride = source->stride;
  for (int r = 0; r < out_rows; ++r) {
    const uint8_t* from = source->buffer + static_cast<ptrdiff_t>(r) * advance * stride;
    uint8_t* to = destination->buffer + static_cast<ptrdiff_t>(r) * out_width;
    for (int x = 0; x < out_width; ++x) {
      int sum = 0;
      for (int dy = 0; dy < v; ++dy) {
        const uint8_t* s = from + static_cast<ptrdiff_t>(dy) * stride + x * h;
        for (int dx = 0; dx < h; ++dx) sum += s[dx];
      }
      sum >>= shift;
      to[x] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
  }
  destination->width = out_width;
  destination->stride = out_width;
  destination->rows = out_rows;
}

// One 8x8 block of samples at `from` (rows `stride` apart) as samples minus 128.
inline void level_shift_block(const uint8_t* from, int stride, int16_t* to) {
  for (int y = 0; y < 8; ++y) {
    const uint8_t* s = from + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < 8; ++x) to[8 * y + x] = static_cast<int16_t>(s[x] - 128);
  }
}

}  // namespace

// ---- row feeders

jdl_result jdl_feed_gray(jdl_context* c, const uint8_t* row) {
  jdl_plane& p = c->planes[0];
  if (!has_room(p, p.width)) return jdl_error_argument;
  std::memcpy(p.read_row, row, c->width);
  pad(p.read_row, c->width, p.width, 1);
  p.read_row += p.stride;
  return jdl_ok;
}

jdl_result jdl_feed_interleaved(jdl_context* c, const uint8_t* row) {
  jdl_plane& p = c->planes[0];
  const int n = static_cast<int>(c->component_count);
  if (!has_room(p, int64_t{p.width} * n)) return jdl_error_argument;
  std::memcpy(p.read_row, row, static_cast<size_t>(c->width) * n);
  pad(p.read_row, c->width * n, p.width * n, n);
  p.read_row += static_cast<ptrdiff_t>(p.stride) * n;
  return jdl_ok;
}

jdl_result jdl_feed_split(jdl_context* c, const uint8_t* row) {
  return feed_three(c, row, [](const uint8_t* px, uint8_t* a, uint8_t* b, uint8_t* d) {
    *a = px[0];
    *b = px[1];
    *d = px[2];
  });
}

jdl_result jdl_feed_rgb_to_ycc(jdl_context* c, const uint8_t* row) {
  return feed_three(c, row, rgb_to_ycc);
}

jdl_result jdl_feed_lossless_8_1(jdl_context* c, const uint8_t* row) {
  return feed_lossless<uint8_t, 1>(c, row);
}
jdl_result jdl_feed_lossless_8_3(jdl_context* c, const uint8_t* row) {
  return feed_lossless<uint8_t, 3>(c, row);
}
jdl_result jdl_feed_lossless_8_4(jdl_context* c, const uint8_t* row) {
  return feed_lossless<uint8_t, 4>(c, row);
}
jdl_result jdl_feed_lossless_16_1(jdl_context* c, const uint8_t* row) {
  return feed_lossless<uint16_t, 1>(c, row);
}
jdl_result jdl_feed_lossless_16_3(jdl_context* c, const uint8_t* row) {
  return feed_lossless<uint16_t, 3>(c, row);
}
jdl_result jdl_feed_lossless_16_4(jdl_context* c, const uint8_t* row) {
  return feed_lossless<uint16_t, 4>(c, row);
}

// ---- down-samplers

void jdl_downsample_h(const jdl_plane* source, jdl_plane* destination, int h, int, int out_width,
                      int out_rows) {
  box(source, destination, h, 1, h / 2, 1, out_width, out_rows);
}

void jdl_downsample_hv(const jdl_plane* source, jdl_plane* destination, int h, int v, int out_width,
                       int out_rows) {
  box(source, destination, h, v, h, 1 << (h / 2), out_width, out_rows);
}

void jdl_downsample_hv8(const jdl_plane* source, jdl_plane* destination, int h, int v, int out_width,
                        int out_rows) {
  box(source, destination, h, v, 3, 1 << (v / 2), out_width, out_rows);
}

void jdl_decimate_v(const jdl_plane* source, jdl_plane* destination, int, int v, int out_width,
                    int out_rows) {
  box(source, destination, 1, v, v == 4 ? 2 : 1, v, out_width, out_rows);
}

// ---- MCU builders

void jdl_mcu_gray(const jdl_plane* planes, jdl_context*, jdl_block* blocks) {
  level_shift_block(planes[0].buffer, planes[0].stride, blocks[0].coef16);
}

void jdl_mcu_planes(const jdl_plane* planes, jdl_context* c, jdl_block* blocks) {
  for (int i = 0; i < 3; ++i) {
    const jdl_component& comp = c->comp[i];
    const jdl_plane& p = planes[i];
    for (int by = 0; by < comp.v_blocks; ++by) {
      for (int bx = 0; bx < comp.h_blocks; ++bx, ++blocks) {
        level_shift_block(p.buffer + static_cast<ptrdiff_t>(by) * 8 * p.stride + 8 * bx, p.stride,
                          blocks->coef16);
      }
    }
  }
}

void jdl_mcu_level_shift(const jdl_plane* planes, jdl_context* c, jdl_block* blocks) {
  jdl_mcu_by_sampling(planes[0].buffer, c, blocks, jdl_mcu_rgb_level_shift_444, jdl_mcu_rgb_level_shift_422,
                      jdl_mcu_rgb_level_shift_420);
}

void jdl_mcu_rgb_to_ycc(const jdl_plane* planes, jdl_context* c, jdl_block* blocks) {
  jdl_mcu_by_sampling(planes[0].buffer, c, blocks, jdl_mcu_rgb_to_ycc_444, jdl_mcu_rgb_to_ycc_422,
                      jdl_mcu_rgb_to_ycc_420);
}

void jdl_mcu_by_sampling(const uint8_t* first_pixel, jdl_context* c, jdl_block* blocks,
                         const jdl_mcu_kernel& k444, const jdl_mcu_kernel& k422, const jdl_mcu_kernel& k420) {
  const int32_t step = c->planes[0].width * static_cast<int32_t>(c->component_count);
  const jdl_mcu_kernel* kernel = nullptr;
  int chroma = 0;
  switch (jdl_sampling_code_of(c)) {
    case 0x111111:
      kernel = &k444;
      chroma = 1;
      break;
    case 0x211111:
      kernel = &k422;
      chroma = 2;
      break;
    case 0x221111:
      kernel = &k420;
      chroma = 4;
      break;
    default:
      return;
  }
  int16_t* const targets[3] = {blocks[0].coef16, blocks[chroma].coef16, blocks[chroma + 1].coef16};
  // The kernels refuse only null pointers and steps below 1, which a started context never passes.
  (*kernel)(first_pixel, step, targets);
}

}  // namespace zot
