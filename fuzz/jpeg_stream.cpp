// Fuzz target: a byte buffer read by the JPEG decoding library up to its first scan header, optionally
// borrowing the tables of a tables-only stream taken from the front of the buffer, then, for frames of
// modest size, started at a scale and decoded row by row, with the kernels this processor runs, into a
// row of exactly the output's size.
// Seeds: fuzz/seeds/jpeg_stream (lossless streams of the tests' encoder and dcmtk, option byte 0 first).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/qvjpeg/context.h"
#include "lib/qvjpeg/jdl.h"
#include "lib/qvjpeg/kernels/kernels.h"

namespace {

// The first byte: bits 0-1 the scale (1, 2, 4, 8), bit 2 luminance only, bit 3 a tables-only stream in
// front (up to and including its first EOI), bit 4 strip rows of 8, bits 5-7 the wanted colour; the
// last of those asks for RGB rows after the header, which YCbCr streams give by converting in the DCT
// domain.
struct options {
  int scale;
  bool luminance_only;
  bool tables;
  int strip_rows;
  zot::jdl_color wanted;
  bool rgb_output;
};

options options_of(uint8_t b) {
  static const zot::jdl_color wanted[8] = {
      zot::jdl_color_as_stored, zot::jdl_color_rgb,  zot::jdl_color_ycbcr,   zot::jdl_color_itu_lab,
      zot::jdl_color_gray,      zot::jdl_color_cmyk, zot::jdl_color_icc_lab, zot::jdl_color_as_stored};
  return {1 << (b & 3), (b & 4) != 0, (b & 8) != 0, (b & 16) != 0 ? 8 : 0, wanted[b >> 5], b >> 5 == 7};
}

void decode(const uint8_t* data, size_t size, const options& o, zot::jdl_context* tables) {
  zot::jdl_source source{};
  if (zot::jdl_memory_source(nullptr, data, static_cast<int>(size), &source) <= 0) return;
  int error = 0;
  zot::jdl_context* c = zot::jdl_create(&source, nullptr, nullptr, &error);
  if (c == nullptr) {
    std::free(source.handle);
    return;
  }
  // Starting follows a failed header too: it must refuse rather than decode half-read records.
  zot::jdl_read_header(c, o.wanted, 0, tables);
  {
    zot::jdl_set_scale(c, o.scale);
    zot::jdl_set_luminance_only(c, o.luminance_only ? 1 : 0);
    zot::jdl_set_strip_rows(c, o.strip_rows);
    if (o.rgb_output && c->stream_color == zot::jdl_color_ycbcr) {
      c->output_color = zot::jdl_color_rgb;
      c->output_components = 3;
    }
    // Large frames only take time; the header and the first rows show what a big one would do.
    const uint64_t area = uint64_t{zot::jdl_width(c)} * zot::jdl_height(c);
    if (area <= (1u << 20) && zot::jdl_start(c) > 0) {
      const int channels = zot::jdl_color_channels(zot::jdl_output_color(c));
      // Lossless frames of more than 8 bits give 16-bit samples.
      const int bytes = zot::jdl_precision(c) / 8;
      std::vector<uint8_t> row(static_cast<size_t>(zot::jdl_width(c)) * channels * bytes);
      for (int y = 0; y < zot::jdl_height(c); ++y) {
        if (zot::jdl_read_rows(c, row.data()) <= 0) break;
      }
    }
  }
  zot::jdl_destroy(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zot::jdl_cpu_init();
  if (size < 1 || size > (1u << 22)) return 0;
  const options o = options_of(data[0]);
  ++data;
  --size;
  zot::jdl_context* tables = nullptr;
  if (o.tables) {
    size_t end = 0;
    while (end + 1 < size && !(data[end] == 0xFF && data[end + 1] == 0xD9)) ++end;
    end = end + 2 < size ? end + 2 : size;
    zot::jdl_source source{};
    if (zot::jdl_memory_source(nullptr, data, static_cast<int>(end), &source) <= 0) return 0;
    int error = 0;
    tables = zot::jdl_create(&source, nullptr, nullptr, &error);
    if (tables == nullptr) {
      std::free(source.handle);
      return 0;
    }
    zot::jdl_read_header(tables, zot::jdl_color_ycbcr, 0, nullptr);
    data += end;
    size -= end;
  }
  decode(data, size, o, tables);
  zot::jdl_destroy(tables);
  return 0;
}
