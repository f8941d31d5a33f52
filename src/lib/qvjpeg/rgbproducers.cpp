// The RGB row producers: YCbCr coefficients become RGB coefficients (4:4:4) or RGB contributions of the
// chroma (4:2:2, 4:2:0) before the inverse DCT, which is linear, so the result equals converting samples.
#include "lib/qvjpeg/rgbproducers.h"

#include <algorithm>
#include <cstring>

#include "lib/qvjpeg/markers.h"
#include "lib/qvjpeg/output.h"
#include "lib/qvjpeg/sequential.h"

namespace zot {

namespace {

// The conversion's weights in units of 1/512: R = Y + 718 Cr, G = Y - 176 Cb - 365 Cr, B = Y + 906 Cb.
constexpr int64_t kCrToR = 718;
constexpr int64_t kCbToG = -176;
constexpr int64_t kCrToG = -365;
constexpr int64_t kCbToB = 906;

// Damaged streams can carry any 32-bit coefficient: sums wrap instead of overflowing.
inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline uint8_t saturate(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The zig-zag position after a block's last decoded coefficient: every coefficient from there on is 0.
inline int end_of(const jdl_block* b) {
  return std::clamp(b->end_index, 0, 64);
}

// Decodes the blocks of one MCU in order. 1; 3 when the data ended or a marker came (the MCU's other
// blocks are left: they are not stored); any other failure as the block decoder gave it.
jdl_result decode_mcu(jdl_context* c) {
  jdl_block* block = c->blocks;
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < c->comp[i].blocks_per_mcu; ++b, ++block) {
      const jdl_result r = c->block_decoder(c, block, i);
      if (r > 0) continue;
      // The block decoder's end of data is -1, which is not a memory failure.
      return r == jdl_marker_met || r == jdl_input_ended ? jdl_warning_data_ended : r;
    }
  }
  return jdl_ok;
}

jdl_local_plane local_plane(const jdl_context* c, int i, int x) {
  const jdl_plane& p = c->planes[i];
  return {8, 8, p.stride, p.buffer + x};
}

// Y, Cb and Cr blocks become R, G and B blocks, transformed and stored at column x of the band.
void store_444(jdl_context* c, int x) {
  jdl_block* blocks = c->blocks;
  int32_t* y = blocks[0].coef;
  int32_t* cb = blocks[1].coef;
  int32_t* cr = blocks[2].coef;
  const int chroma_end = std::max(end_of(&blocks[1]), end_of(&blocks[2]));
  const int end = std::max(chroma_end, end_of(&blocks[0]));
  const uint8_t* zz = c->zigzag;
  for (int k = 0; k < chroma_end; ++k) {
    const int p = zz[k];
    const int32_t l = y[p];
    const int64_t b = cb[p];
    const int64_t r = cr[p];
    y[p] = wrap_add(l, jdl_rgb_weigh(kCrToR * r));
    cb[p] = wrap_add(l, jdl_rgb_weigh(kCbToG * b + kCrToG * r));
    cr[p] = wrap_add(l, jdl_rgb_weigh(kCbToB * b));
  }
  // Past the chroma's coefficients G and B are the luminance's, as R already is.
  for (int k = chroma_end; k < end; ++k) cb[zz[k]] = cr[zz[k]] = y[zz[k]];
  jdl_local_plane planes[3];
  for (int i = 0; i < 3; ++i) {
    blocks[i].end_index = end;
    c->comp[i].idct(c, &blocks[i], i);
    planes[i] = local_plane(c, i, x);
  }
  c->block_store(planes, c, blocks);
}

// 4:2:2 (V = 1) and 4:2:0 (V = 2): 2 x V luminance blocks; Cb and Cr become the G and B contributions
// and the spare block past the MCU the R contribution, each covering 2 x V output samples per sample.
template <int V>
void store_subsampled(jdl_context* c, int x) {
  constexpr int kLuma = 2 * V;
  jdl_block* luma = c->blocks;
  jdl_block* chroma[3] = {luma + kLuma + 2, luma + kLuma, luma + kLuma + 1};  // R, G, B
  int32_t* red = chroma[0]->coef;
  int32_t* green = chroma[1]->coef;
  int32_t* blue = chroma[2]->coef;
  const int end = std::max(end_of(chroma[1]), end_of(chroma[2]));
  std::memset(red, 0, 64 * sizeof(int32_t));
  const uint8_t* zz = c->zigzag;
  for (int k = 0; k < end; ++k) {
    const int p = zz[k];
    const int64_t b = green[p];
    const int64_t r = blue[p];
    red[p] = jdl_rgb_weigh(kCrToR * r);
    green[p] = jdl_rgb_weigh(kCbToG * b + kCrToG * r);
    blue[p] = jdl_rgb_weigh(kCbToB * b);
  }
  for (jdl_block* b : chroma) {
    b->end_index = end;
    c->comp[1].idct(c, b, 1);
  }
  for (int i = 0; i < kLuma; ++i) c->comp[0].idct(c, luma + i, 0);

  for (int i = 0; i < 3; ++i) {
    const jdl_plane& plane = c->planes[i];
    const int32_t* contribution = chroma[i]->coef;
    for (int row = 0; row < 8 * V; ++row) {
      uint8_t* to = plane.buffer + static_cast<ptrdiff_t>(row) * plane.stride + x;
      const int32_t* add = contribution + (row / V) * 8;
      for (int half = 0; half < 2; ++half, to += 8, add += 4) {
        const int32_t* l = luma[(row / 8) * 2 + half].coef + (row % 8) * 8;
        for (int s = 0; s < 8; ++s) to[s] = saturate(int64_t{l[s]} + add[s / 2] + 128);
      }
    }
  }
}

// One MCU row: decode, convert and store each MCU; restart intervals end with their marker, and a
// marker that is not there ends the band with the failure (there is no resynchronisation here).
jdl_result produce_band(jdl_context* c, int mcu_width, void (*store)(jdl_context*, int)) {
  jdl_result result = jdl_ok;
  for (int m = 0; m < c->mcus_per_row; ++m) {
    const jdl_result r = decode_mcu(c);
    if (r <= 0) {
      result = r;
      break;
    }
    // A failed MCU keeps the band's fill, grey in R, G and B alike.
    if (r == jdl_ok) {
      store(c, m * mcu_width);
    } else {
      result = r;
    }
    if (c->restart_interval == 0 || ++c->entropy.restart_mcus < c->restart_interval) continue;
    c->entropy.restart_mcus = 0;
    c->restart_hook(c);
    const jdl_result marker = jdl_read_restart_marker(c);
    if (marker <= 0) {
      result = marker;
      break;
    }
  }
  ++c->entropy.mcu_row;
  return result;
}

}  // namespace

bool jdl_converts_to_rgb(const jdl_context* c) {
  return c->stream_color == jdl_color_ycbcr && c->output_color == jdl_color_rgb && !jdl_luma_output(c);
}

jdl_result jdl_check_rgb_output(const jdl_context* c) {
  if (!jdl_converts_to_rgb(c)) return jdl_ok;
  if (c->sof == 0xC2 || c->sof == 0xC3) return jdl_error_argument;
  // Only the full-size interleaved producers convert: anything else would deliver YCbCr as RGB.
  if (c->scale != 1 || c->scan_list != nullptr) return jdl_error_unsupported;
  return jdl_is_444(c) || jdl_is_422(c) || jdl_is_420(c) ? jdl_ok : jdl_error_unsupported;
}

jdl_producer jdl_rgb_producer(const jdl_context* c) {
  if (!jdl_converts_to_rgb(c) || c->sof != 0xC0) return nullptr;
  if (jdl_is_420(c)) return jdl_produce_rgb_420;
  if (jdl_is_422(c)) return jdl_produce_rgb_422;
  if (jdl_is_444(c)) return jdl_produce_rgb_444;
  return nullptr;
}

int32_t jdl_rgb_weigh(int64_t sum) {
  const int64_t magnitude = ((sum < 0 ? -sum : sum) + 256) >> 9;
  return static_cast<int32_t>(sum < 0 ? -magnitude : magnitude);
}

jdl_result jdl_produce_rgb_444(jdl_context* c) {
  return produce_band(c, 8, store_444);
}

jdl_result jdl_produce_rgb_422(jdl_context* c) {
  return produce_band(c, 16, store_subsampled<1>);
}

jdl_result jdl_produce_rgb_420(jdl_context* c) {
  return produce_band(c, 16, store_subsampled<2>);
}

}  // namespace zot
