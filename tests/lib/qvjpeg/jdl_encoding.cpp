// Encoding contexts, their header streams and a whole encoder over the library's encoding side.
#include "jdl_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/kernels/kernels.h"

namespace zot::test {

// Drives the library's encoding side by hand and turns its output into coefficient grids and
// streams that tests can compare. A header stream describes the frame, and encoding_context reads
// it and sets the encoding options. Once the context is started, encode_blocks sends the picture
// band by band through feeder, down-sampler, MCU builder and forward DCT. encoded_stream then puts
// the blocks behind a header carrying the context's quantisation tables.
byte_vector dct_header(int width, int height, int components, const sampling_factors& sampling) {
  libjpeg_encoding e;
  e.sampling = sampling;
  return libjpeg_encode(test_picture(width, height, components, 3), e);
}

byte_vector lossless_header(int precision, int width, int height, int components, int predictor,
                            int point_transform) {
  byte_vector out{0xFF, 0xD8};
  // Sizes are written high byte first in two bytes: a width of 300 becomes 1 and 44.
  byte_vector sof{static_cast<uint8_t>(precision), static_cast<uint8_t>(height >> 8),
                  static_cast<uint8_t>(height),    static_cast<uint8_t>(width >> 8),
                  static_cast<uint8_t>(width),     static_cast<uint8_t>(components)};
  byte_vector sos{static_cast<uint8_t>(components)};
  for (int i = 0; i < components; ++i) {
    sof.insert(sof.end(), {static_cast<uint8_t>(i + 1), 0x11, 0});
    sos.insert(sos.end(), {static_cast<uint8_t>(i + 1), 0x00});
  }
  // The scan's spectral start byte carries the predictor in lossless JPEG, and the low half of its
  // last byte the point transform.
  sos.insert(sos.end(), {static_cast<uint8_t>(predictor), 0, static_cast<uint8_t>(point_transform)});
  // Seventeen differences with codes of 5 bits (16 of them) and 6 bits (one).
  byte_vector dht{0x00, 0, 0, 0, 0, 16, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int v = 0; v <= 16; ++v) dht.push_back(static_cast<uint8_t>(v));
  for (const byte_vector& s : {segment(0xC3, sof), segment(0xC4, dht), segment(0xDA, sos)})
    out.insert(out.end(), s.begin(), s.end());
  // No entropy-coded data precedes the end marker: the stream serves for its header only.
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

encoding_context::encoding_context(const byte_vector& stream, const encode_options& options, int64_t fail_at)
    : stream_(stream) {
  allocator.fail_at = fail_at;
  // Reads the member copy, not the argument, so the bytes live as long as the context.
  jdl_source source = memory_source(stream_);
  // The context frees the memory source's state through its own allocator: count it as the allocator's.
  ++allocator.outstanding;
  int error = 0;
  c = jdl_create(&source, &allocator.allocator, &allocator, &error);
  if (c == nullptr) {
    std::free(source.handle);
    --allocator.outstanding;
    header = error;
    return;
  }
  header = jdl_read_header(c, jdl_color_as_stored, 0, nullptr);
  // The context stays alive for the destructor, but its encoding options are left unset.
  if (header <= 0) return;
  if (options.generic_path) take_generic_path(c);
  c->encoding.mode = jdl_mode_encode;
  c->encoding.quality = options.quality;
  c->encoding.two_tables = options.two_tables ? 1 : 0;
  c->encoding.color_transform = options.color_transform;
  c->encoding.whole_image = options.whole_image ? 1 : 0;
  // Points into this object, which is one reason it must not be copied.
  c->encoding.reciprocal_record = options.record ? &record : nullptr;
}

encoding_context::~encoding_context() {
  destroy();
}

void encoding_context::destroy() {
  jdl_destroy(c);
  // Keeps the destructor from destroying the same context again after an explicit call.
  c = nullptr;
}

libjpeg_coefficients encode_blocks(jdl_context* c, const jdl_reciprocal_record& record,
                                   const jpeg_samples& picture) {
  const int n = static_cast<int>(c->component_count);
  const bool separate = n == 3 && c->encoding.downsample[1] != nullptr;
  libjpeg_coefficients out;
  out.width = picture.width;
  out.height = picture.height;
  for (int t = 0; t < c->quant_count; ++t)
    for (int k = 0; k < 64; ++k) out.quant[t][k] = static_cast<uint16_t>(c->quant[t].values[k]);
  for (int i = 0; i < n; ++i) {
    libjpeg_component comp;
    comp.h = c->comp[i].h_blocks;
    comp.v = c->comp[i].v_blocks;
    comp.quant_table = c->quant_selector[i];
    // Grids cover whole MCUs: 93 pixels at 4:2:0 need 6 MCUs, hence 12 luma blocks and 6 chroma
    // blocks a row.
    comp.width_in_blocks = c->mcus_per_row * comp.h;
    comp.height_in_blocks = c->mcu_rows * comp.v;
    comp.coefficients.assign(static_cast<size_t>(comp.width_in_blocks) * comp.height_in_blocks * 64, 0);
    out.components.push_back(std::move(comp));
  }
  const size_t row_bytes = static_cast<size_t>(picture.width) * picture.components;
  const int variant = cpu_variant.load();
  for (int band = 0; band < c->mcu_rows; ++band) {
    for (int i = 0; i < n; ++i) c->planes[i].read_row = c->planes[i].buffer;
    for (int y = 0; y < c->band_height; ++y) {
      // With 61 rows and bands of 16, the last band asks for rows 48 to 63, and 61 to 63 repeat
      // row 60.
      const int source_row = std::min(band * c->band_height + y, picture.height - 1);
      EXPECT_EQ(c->encoding.feeder(c, picture.samples.data() + row_bytes * source_row), jdl_ok);
    }
    jdl_plane bands[jdl_max_components];
    for (int i = 0; i < n; ++i) {
      // Starts as a copy of the plane, so a component without a down-sampler is read where it was
      // fed.
      bands[i] = c->planes[i];
      if (c->encoding.downsample[i] != nullptr)
        c->encoding.downsample[i](&c->planes[i], &bands[i], c->comp[i].h_ratio, c->comp[i].v_ratio,
                                  c->encoding.downsample_width[i], c->encoding.downsample_rows[i]);
    }
    for (int m = 0; m < c->mcus_per_row; ++m) {
      jdl_plane at[jdl_max_components];
      for (int i = 0; i < n; ++i) at[i] = bands[i];
      if (separate) {
        for (int i = 0; i < n; ++i) at[i].buffer += static_cast<ptrdiff_t>(m) * c->comp[i].mcu_width;
      } else {
        // One plane holds the samples interleaved: with 3 components and MCUs 16 wide, MCU 2
        // starts 96 bytes in.
        at[0].buffer += static_cast<ptrdiff_t>(m) * c->comp[0].mcu_width * n;
      }
      c->encoding.mcu_builder(at, c, c->blocks);
      // Runs on across components, as the builder lays the blocks out: for 4:2:0, luma is 0 to 3
      // and chroma 4 and 5.
      int b = 0;
      for (int i = 0; i < n; ++i) {
        libjpeg_component& comp = out.components[static_cast<size_t>(i)];
        for (int by = 0; by < comp.v; ++by) {
          for (int bx = 0; bx < comp.h; ++bx, ++b) {
            int16_t* block = c->blocks[b].coef16;
            EXPECT_EQ(fdct_quantize_table[variant](block, record.tables[comp.quant_table].start), kernel_ok);
            // For 4:2:0 luma 12 blocks wide, band 1, by 1, MCU 2 and bx 1 give (2 + 1) * 12 + 4 +
            // 1 = 41.
            const size_t at =
                static_cast<size_t>(band * comp.v + by) * comp.width_in_blocks + m * comp.h + bx;
            std::memcpy(comp.coefficients.data() + 64 * at, block, 128);
          }
        }
      }
    }
  }
  return out;
}

byte_vector encoded_stream(const jdl_context* c, const byte_vector& model,
                           const libjpeg_coefficients& blocks) {
  byte_vector header = model;
  // Searches from the start after each removal, because erasing a segment shifts everything behind
  // it.
  for (size_t at = find_marker(header, 0xDB); at != std::string::npos; at = find_marker(header, 0xDB))
    header = erased(header, at, segment_size(header, at));
  byte_vector dqt;
  const uint8_t* zigzag = zigzag_order();
  for (int t = 0; t < c->quant_count; ++t) {
    // The high half of this byte is 0 for 8-bit entries, so the values below have to fit in one
    // byte.
    dqt.push_back(static_cast<uint8_t>(t));
    for (int k = 0; k < 64; ++k) dqt.push_back(static_cast<uint8_t>(c->quant[t].values[zigzag[k]]));
  }
  // The tables go in front of the SOF0 marker, so the model must be a baseline stream.
  header = inserted(header, find_marker(header, 0xC0), segment(0xDB, dqt));
  return interleaved_stream(header, blocks);
}

double psnr(const jpeg_samples& a, const jpeg_samples& b) {
  double sum = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const double d = static_cast<double>(a.samples[i]) - static_cast<double>(b.samples[i]);
    sum += d * d;
  }
  // The floor keeps identical pictures finite, at about 138 dB, instead of dividing by zero.
  const double mse = std::max(sum / static_cast<double>(a.samples.size()), 1e-9);
  return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace zot::test
