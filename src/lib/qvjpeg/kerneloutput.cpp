// The dispatched path's output stage: saturating block stores, chroma replication into the shared band
// buffer and the interleaving row writer. SSE2 (part of every x86-64 processor) does eight or sixteen
// samples at a time; other processors, and builds that keep to generic code, run the plain loops.
#include "lib/qvjpeg/kerneloutput.h"

#include <cstring>

#if defined(__SSE2__) && !defined(ZOT_JPEG_GENERIC_ONLY)
#define ZOT_JPEG_OUTPUT_SSE2 1
#include <emmintrin.h>
#else
#define ZOT_JPEG_OUTPUT_SSE2 0
#endif

namespace zot {

namespace {

// A sample from an inverse-DCT result: v + 128 saturated to 0..255.
[[maybe_unused]] inline uint8_t saturate(int v) {
  v += 128;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The eight samples of one block row, repeated `h` times each (1, 2 or 4), at `to`.
inline void store_row(uint8_t* to, const int16_t* row, int h) {
#if ZOT_JPEG_OUTPUT_SSE2
  const __m128i v =
      _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), _mm_set1_epi16(128));
  const __m128i b = _mm_packus_epi16(v, v);
  if (h == 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), b);
    return;
  }
  const __m128i d = _mm_unpacklo_epi8(b, b);
  if (h == 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), d);
    return;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(d, d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpackhi_epi16(d, d));
#else
  for (int x = 0; x < 8; ++x) {
    const uint8_t s = saturate(row[x]);
    for (int k = 0; k < h; ++k) to[x * h + k] = s;
  }
#endif
}

// One 8x8 block at `to`, each sample repeated h times across and v times down.
inline void store_block(uint8_t* to, ptrdiff_t stride, const int16_t* coef, int h, int v) {
  for (int y = 0; y < 8; ++y) {
    uint8_t* out = to + y * v * stride;
    store_row(out, coef + 8 * y, h);
    if (v == 2) std::memcpy(out + stride, out, static_cast<size_t>(8 * h));
  }
}

// The MCU of a sampling class: component 0's blocks (`across` x `down`) as they are, then the two chroma
// blocks repeated h x v into the rows of components 1 and 2.
inline void store_shared(const jdl_local_plane& plane, const jdl_block* blocks, int across, int down, int h,
                         int v) {
  const ptrdiff_t stride = plane.stride;
  const ptrdiff_t component = stride / 3;
  for (int by = 0; by < down; ++by) {
    for (int bx = 0; bx < across; ++bx, ++blocks) {
      store_block(plane.position + by * 8 * stride + bx * 8, stride, blocks->coef16, 1, 1);
    }
  }
  store_block(plane.position + component, stride, blocks[0].coef16, h, v);
  store_block(plane.position + 2 * component, stride, blocks[1].coef16, h, v);
}

#if ZOT_JPEG_OUTPUT_SSE2
// Four pixels of three components, spread over the 32-bit lanes with a zero byte after each, packed into
// the low 12 bytes.
inline __m128i pack_pixels(__m128i spread) {
  const __m128i low3 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i high3 =
      _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF, static_cast<int>(0xFF000000u));
  // Each 64-bit lane: pixel 0 in bytes 0-2, pixel 1 moved down to bytes 3-5.
  const __m128i lanes =
      _mm_or_si128(_mm_and_si128(spread, low3), _mm_and_si128(_mm_srli_epi64(spread, 8), high3));
  // The high lane's six bytes follow the low lane's.
  const __m128i low = _mm_and_si128(lanes, _mm_set_epi32(0, 0, 0x0000FFFF, -1));
  const __m128i high = _mm_srli_si128(_mm_and_si128(lanes, _mm_set_epi32(0x0000FFFF, -1, 0, 0)), 2);
  return _mm_or_si128(low, high);
}
#endif

}  // namespace

jdl_block_store jdl_kernel_block_store(const jdl_context* c) {
  switch (c->sampling_class) {
    case 0x444:
      return jdl_store_kernel_444;
    case 0x422:
      return jdl_store_kernel_422;
    case 0x420:
      return jdl_store_kernel_420;
    case 0x411:
      return jdl_store_kernel_411;
    default:
      return c->component_count == 1 && c->scale == 1 ? jdl_store_kernel_block_gray : jdl_store_kernel_blocks;
  }
}

jdl_result jdl_kernel_alloc_block_areas(jdl_context* c, int count) {
  c->block_memory = jdl_calloc(c, static_cast<size_t>(count) * 64 + 8, sizeof(int16_t));
  if (c->block_memory == nullptr) return jdl_error_memory;
  auto* areas =
      reinterpret_cast<int16_t*>((reinterpret_cast<uintptr_t>(c->block_memory) + 15) & ~uintptr_t{15});
  for (int i = 0; i < count; ++i) c->blocks[i].coef16 = areas + 64 * i;
  return jdl_ok;
}

jdl_result jdl_setup_shared_planes(jdl_context* c) {
  const int hmax = c->h_factor[0];
  const int mcu_width = 8 * hmax;
  const int width = (c->width + mcu_width - 1) / mcu_width * mcu_width;
  const int component_stride = width + width % 16;
  const size_t size = size_t{3} * static_cast<size_t>(component_stride) * static_cast<size_t>(c->band_height);
  c->planes = static_cast<jdl_plane*>(jdl_calloc(c, 3, sizeof(jdl_plane)));
  if (c->planes == nullptr) return jdl_error_memory;
  auto* raw = static_cast<uint8_t*>(jdl_alloc(c, size + 16));
  if (raw == nullptr) return jdl_error_memory;
  c->planes[0].raw = raw;
  auto* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
  for (int i = 0; i < 3; ++i) {
    jdl_plane& p = c->planes[i];
    p.width = width;
    p.rows = c->band_height;
    p.stride = 3 * component_stride;
    p.buffer = start + static_cast<ptrdiff_t>(i) * component_stride;
    p.read_row = p.buffer;
    // The band start fills the whole buffer through the first plane.
    p.size = i == 0 ? static_cast<int>(size) : 0;
  }
  return jdl_ok;
}

// ---- block stores

void jdl_store_kernel_block_gray(jdl_local_plane* planes, jdl_context*, jdl_block* blocks) {
  store_block(planes[0].position, planes[0].stride, blocks->coef16, 1, 1);
}

void jdl_store_kernel_blocks(jdl_local_plane* planes, jdl_context* c, jdl_block* blocks) {
  for (uint32_t i = 0; i < c->component_count; ++i) {
    const jdl_component& comp = c->comp[i];
    const jdl_local_plane& plane = planes[i];
    // A component sub-decoder stores only its own component.
    if (!c->in_scan[i]) {
      blocks += comp.blocks_per_mcu;
      continue;
    }
    for (int by = 0; by < comp.v_blocks; ++by) {
      for (int bx = 0; bx < comp.h_blocks; ++bx, ++blocks) {
        store_block(plane.position + static_cast<ptrdiff_t>(by) * 8 * plane.stride + bx * 8, plane.stride,
                    blocks->coef16, 1, 1);
      }
    }
  }
}

void jdl_store_kernel_444(jdl_local_plane* planes, jdl_context*, jdl_block* blocks) {
  store_shared(planes[0], blocks, 1, 1, 1, 1);
}

void jdl_store_kernel_422(jdl_local_plane* planes, jdl_context*, jdl_block* blocks) {
  store_shared(planes[0], blocks, 2, 1, 2, 1);
}

void jdl_store_kernel_420(jdl_local_plane* planes, jdl_context*, jdl_block* blocks) {
  store_shared(planes[0], blocks, 2, 2, 2, 2);
}

void jdl_store_kernel_411(jdl_local_plane* planes, jdl_context*, jdl_block* blocks) {
  store_shared(planes[0], blocks, 4, 1, 4, 1);
}

// ---- row writer

void jdl_write_row_interleaved(jdl_context* c, uint8_t* row) {
  jdl_plane* p = c->planes;
  const uint8_t* a = p[0].read_row;
  const uint8_t* b = p[1].read_row;
  const uint8_t* d = p[2].read_row;
  const int width = c->width;
  int x = 0;
#if ZOT_JPEG_OUTPUT_SSE2
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= width; x += 16) {
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
    const __m128i yu_low = _mm_unpacklo_epi8(y, u), yu_high = _mm_unpackhi_epi8(y, u);
    const __m128i v_low = _mm_unpacklo_epi8(v, zero), v_high = _mm_unpackhi_epi8(v, zero);
    const __m128i p0 = pack_pixels(_mm_unpacklo_epi16(yu_low, v_low));
    const __m128i p1 = pack_pixels(_mm_unpackhi_epi16(yu_low, v_low));
    const __m128i p2 = pack_pixels(_mm_unpacklo_epi16(yu_high, v_high));
    const __m128i p3 = pack_pixels(_mm_unpackhi_epi16(yu_high, v_high));
    auto* out = reinterpret_cast<__m128i*>(row + 3 * x);
    _mm_storeu_si128(out, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
  }
#endif
  for (; x < width; ++x) {
    row[3 * x] = a[x];
    row[3 * x + 1] = b[x];
    row[3 * x + 2] = d[x];
  }
  for (int i = 0; i < 3; ++i) p[i].read_row += p[i].stride;
}

}  // namespace zot
