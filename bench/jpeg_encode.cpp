// JPEG encoding kernel throughput on a 2500 x 2500 colour page (4:2:0, quality 85, made by cjpeg): the
// forward DCT with quantisation, Huffman coding of the page's blocks, both in one pass, and the RGB to
// YCbCr MCU conversion, for every kernel variant this processor runs; beside libjpeg-turbo on the same
// samples and coefficients in the same run: jpeg_write_coefficients (Huffman coding and markers) and
// jpeg_write_raw_data (islow forward DCT, quantisation and Huffman coding, no colour conversion).
// Run the whole program with JSIMD_FORCENONE=1 to set variant 0 against libjpeg-turbo's scalar code.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "lib/qvjpeg/kernels/encode/huffenc.h"
#include "lib/qvjpeg/kernels/kernels.h"
#include "lib/qvjpeg/kernels/zigzag.h"
#include "support/cjpeg_fixture.h"
#include "support/jpeg_kernel_scan.h"
#include "support/libjpeg_errors.h"
#include "support/libjpeg_oracle.h"
#include "support/temp_dir.h"
#include "support/tool.h"

namespace {

constexpr int kSide = 2500;

using zot::bench::libjpeg_errors;
using zot::bench::on_libjpeg_error;

struct fixture {
  std::vector<uint8_t> stream;
  zot::test::jpeg_baseline_scan scan;
  zot::test::libjpeg_coefficients coefficients;
  // The page's blocks in scan order (four Y blocks, Cb, Cr per MCU): quantised coefficients, and the
  // decoded samples level-shifted, with the component of each.
  std::vector<const int16_t*> coefficient_blocks;
  std::vector<int16_t> sample_blocks;
  std::vector<int> block_component;
  uint16_t reciprocals[2][64];
  zot::huff_enc_table dc_tables[2], ac_tables[2];
  // The decoded Y, Cb and Cr planes, padded to whole MCUs, for libjpeg's raw-data encoder.
  std::vector<std::vector<JSAMPLE>> planes;
  std::vector<int> plane_width, plane_rows;
  std::vector<uint8_t> rgb;  // the page as interleaved RGB, padded to whole MCUs
  int mcu_columns = 0, mcu_rows = 0;
  bool ready = false;

  fixture() {
    if (!zot::test::tool_available("cjpeg")) return;
    zot::test::temp_dir dir;
    stream =
        zot::test::make_cjpeg_stream({"noisy_420_q85", kSide, kSide, 3, 40, {"-quality", "85"}}, dir.path());
    const auto s = zot::test::read_baseline_scan(stream);
    const auto c = zot::test::read_libjpeg_coefficients(stream);
    if (!s || !c) return;
    scan = *s;
    coefficients = *c;
    if (!decode_planes()) return;
    mcu_columns = scan.mcu_columns, mcu_rows = scan.mcu_rows;
    for (int mr = 0; mr < mcu_rows; ++mr)
      for (int mc = 0; mc < mcu_columns; ++mc)
        for (int k = 0; k < 3; ++k) {
          const zot::test::libjpeg_component& comp = coefficients.components[k];
          for (int by = 0; by < comp.v; ++by)
            for (int bx = 0; bx < comp.h; ++bx) {
              const int row = mr * comp.v + by, column = mc * comp.h + bx;
              coefficient_blocks.push_back(comp.block(row, column));
              block_component.push_back(k);
              for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                  sample_blocks.push_back(static_cast<int16_t>(
                      planes[k][static_cast<size_t>(8 * row + y) * plane_width[k] + 8 * column + x] - 128));
            }
        }
    for (int t = 0; t < 2; ++t) {
      uint8_t zigzag[64];
      for (int k = 0; k < 64; ++k)
        zigzag[k] = static_cast<uint8_t>(coefficients.quant[t][zot::kernel_zigzag_natural[k]]);
      zot::quant_table_prepare_table[0](zigzag, reciprocals[t]);
      zot::huff_enc_table_init_table[0](scan.bits[0][t], scan.values[0][t], &dc_tables[t]);
      zot::huff_enc_table_init_table[0](scan.bits[1][t], scan.values[1][t], &ac_tables[t]);
    }
    // RGB from the Y, Cb, Cr planes (chroma replicated), only as input for the MCU conversion.
    const int width = 16 * mcu_columns, rows = 16 * mcu_rows;
    rgb.resize(static_cast<size_t>(width) * rows * 3);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < width; ++x) {
        const double l = planes[0][static_cast<size_t>(y) * plane_width[0] + x];
        const double cb = planes[1][static_cast<size_t>(y / 2) * plane_width[1] + x / 2] - 128.0;
        const double cr = planes[2][static_cast<size_t>(y / 2) * plane_width[2] + x / 2] - 128.0;
        const double rgb_values[3] = {l + 1.402 * cr, l - 0.344136 * cb - 0.714136 * cr, l + 1.772 * cb};
        for (int k = 0; k < 3; ++k)
          rgb[(static_cast<size_t>(y) * width + x) * 3 + k] =
              static_cast<uint8_t>(rgb_values[k] < 0     ? 0
                                   : rgb_values[k] > 255 ? 255
                                                         : rgb_values[k] + 0.5);
      }
    ready = true;
  }

  // The stream's samples before up-sampling, decoded by the decoding kernels (variant 0), as whole
  // Y, Cb and Cr planes.
  bool decode_planes() {
    const zot::test::jpeg_kernel_result decoded = zot::test::decode_baseline_scan(scan, 0, true);
    if (decoded.status != zot::kernel_ok) return false;
    for (size_t c = 0; c < 3; ++c) {
      const zot::test::jpeg_scan_component& comp = scan.components[c];
      plane_width.push_back(8 * comp.width_in_blocks);
      plane_rows.push_back(8 * comp.height_in_blocks);
      planes.emplace_back(static_cast<size_t>(plane_width[c]) * plane_rows[c]);
      for (int row = 0; row < comp.height_in_blocks; ++row)
        for (int column = 0; column < comp.width_in_blocks; ++column) {
          const int16_t* b =
              decoded.blocks[c].data() + (static_cast<size_t>(row) * comp.width_in_blocks + column) * 64;
          for (int i = 0; i < 64; ++i)
            planes[c][static_cast<size_t>(8 * row + i / 8) * plane_width[c] + 8 * column + i % 8] =
                static_cast<JSAMPLE>(std::clamp(b[i] + 128, 0, 255));
        }
    }
    return true;
  }
};

const fixture* inputs(benchmark::State& state) {
  static fixture f;
  if (!f.ready) state.SkipWithError("cjpeg (libjpeg-turbo-progs) not available");
  return f.ready ? &f : nullptr;
}

bool variant_runs(benchmark::State& state, int variant) {
  if (zot::kernel_variant_runs(variant)) return true;
  state.SkipWithError("variant not available on this processor");
  return false;
}

void count_pixels(benchmark::State& state) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(double{kSide} * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// range(0): variant.
void BM_fdct_quantize(benchmark::State& state) {
  const fixture* f = inputs(state);
  const int variant = static_cast<int>(state.range(0));
  if (!f || !variant_runs(state, variant)) return;
  std::vector<int16_t> work(f->sample_blocks.size());
  for (auto _ : state) {
    std::memcpy(work.data(), f->sample_blocks.data(), work.size() * sizeof(int16_t));
    for (size_t b = 0; b < f->block_component.size(); ++b)
      zot::fdct_quantize_table[variant](work.data() + 64 * b, f->reciprocals[f->block_component[b] > 0]);
    benchmark::DoNotOptimize(work.data());
  }
  count_pixels(state);
}

// The page's coefficients into one entropy-coded segment with the stream's own tables. range(0): variant.
void BM_huffman(benchmark::State& state) {
  const fixture* f = inputs(state);
  const int variant = static_cast<int>(state.range(0));
  if (!f || !variant_runs(state, variant)) return;
  std::vector<uint8_t> out(f->stream.size() * 2);
  for (auto _ : state) {
    int32_t position = 0;
    int16_t last_dc[3] = {};
    zot::huff_enc_state enc;
    zot::huff_enc_state_init_table[variant](&enc);
    for (size_t b = 0; b < f->coefficient_blocks.size(); ++b) {
      const int c = f->block_component[b];
      if (zot::huff_encode_block_table[variant](
              f->coefficient_blocks[b], out.data(), static_cast<int32_t>(out.size()), &position, &last_dc[c],
              &f->dc_tables[c > 0], &f->ac_tables[c > 0], &enc, 0) != zot::kernel_ok) {
        state.SkipWithError("coding failed");
        return;
      }
    }
    state.counters["bytes"] = position;
  }
  count_pixels(state);
}

// Forward DCT, quantisation and Huffman coding block by block, the work of libjpeg's raw-data encoder.
// range(0): variant.
void BM_encode(benchmark::State& state) {
  const fixture* f = inputs(state);
  const int variant = static_cast<int>(state.range(0));
  if (!f || !variant_runs(state, variant)) return;
  std::vector<uint8_t> out(f->stream.size() * 2);
  alignas(16) int16_t block[64];
  for (auto _ : state) {
    int32_t position = 0;
    int16_t last_dc[3] = {};
    zot::huff_enc_state enc;
    zot::huff_enc_state_init_table[variant](&enc);
    for (size_t b = 0; b < f->block_component.size(); ++b) {
      const int c = f->block_component[b];
      std::memcpy(block, f->sample_blocks.data() + 64 * b, sizeof(block));
      zot::fdct_quantize_table[variant](block, f->reciprocals[c > 0]);
      if (zot::huff_encode_block_table[variant](block, out.data(), static_cast<int32_t>(out.size()),
                                                &position, &last_dc[c], &f->dc_tables[c > 0],
                                                &f->ac_tables[c > 0], &enc, 0) != zot::kernel_ok) {
        state.SkipWithError("coding failed");
        return;
      }
    }
  }
  count_pixels(state);
}

// RGB to level-shifted Y, Cb, Cr blocks, 4:2:0, MCU by MCU. range(0): variant.
void BM_mcu_rgb_to_ycc_420(benchmark::State& state) {
  const fixture* f = inputs(state);
  const int variant = static_cast<int>(state.range(0));
  if (!f || !variant_runs(state, variant)) return;
  alignas(16) int16_t blocks[6][64];
  int16_t* pointers[3] = {blocks[0], blocks[4], blocks[5]};
  const int width = 16 * f->mcu_columns;
  for (auto _ : state) {
    for (int mr = 0; mr < f->mcu_rows; ++mr)
      for (int mc = 0; mc < f->mcu_columns; ++mc) {
        zot::mcu_rgb_to_ycc_420_table[variant](
            f->rgb.data() + (static_cast<size_t>(16 * mr) * width + 16 * mc) * 3, 3 * width, pointers);
        benchmark::DoNotOptimize(blocks);
      }
  }
  count_pixels(state);
}

// libjpeg-turbo: the same coefficients through jpeg_write_coefficients with the same (standard) tables.
void BM_libjpeg_write_coefficients(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (!f) return;
  jpeg_decompress_struct in;
  libjpeg_errors errors;
  in.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_libjpeg_error;
  jpeg_compress_struct out;
  out.err = in.err;
  if (setjmp(errors.jump) != 0) {
    state.SkipWithError("libjpeg failed");
    return;
  }
  jpeg_create_decompress(&in);
  jpeg_mem_src(&in, f->stream.data(), static_cast<unsigned long>(f->stream.size()));
  jpeg_read_header(&in, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
  for (auto _ : state) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&out);
    jpeg_mem_dest(&out, &buffer, &size);
    jpeg_copy_critical_parameters(&in, &out);
    out.optimize_coding = FALSE;
    jpeg_write_coefficients(&out, arrays);
    jpeg_finish_compress(&out);
    jpeg_destroy_compress(&out);
    state.counters["bytes"] = static_cast<double>(size);
    std::free(buffer);
  }
  jpeg_finish_decompress(&in);
  jpeg_destroy_decompress(&in);
  count_pixels(state);
}

// libjpeg-turbo: the same Y, Cb, Cr planes through jpeg_write_raw_data (islow DCT, quality 85 tables).
void BM_libjpeg_write_raw_data(benchmark::State& state) {
  const fixture* f = inputs(state);
  if (!f) return;
  std::vector<std::vector<JSAMPROW>> rows(3);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < f->plane_rows[c]; ++r)
      rows[c].push_back(const_cast<JSAMPLE*>(f->planes[c].data()) +
                        static_cast<size_t>(r) * f->plane_width[c]);
  for (auto _ : state) {
    jpeg_compress_struct out;
    libjpeg_errors errors;
    out.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_libjpeg_error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump) != 0) {
      jpeg_destroy_compress(&out);
      state.SkipWithError("libjpeg failed");
      return;
    }
    jpeg_create_compress(&out);
    jpeg_mem_dest(&out, &buffer, &size);
    out.image_width = kSide;
    out.image_height = kSide;
    out.input_components = 3;
    out.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&out);
    jpeg_set_quality(&out, 85, TRUE);
    out.raw_data_in = TRUE;
    out.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&out, TRUE);
    for (int band = 0; band < f->mcu_rows; ++band) {
      JSAMPARRAY arrays[3] = {rows[0].data() + 16 * band, rows[1].data() + 8 * band,
                              rows[2].data() + 8 * band};
      jpeg_write_raw_data(&out, arrays, 16);
    }
    jpeg_finish_compress(&out);
    jpeg_destroy_compress(&out);
    state.counters["bytes"] = static_cast<double>(size);
    std::free(buffer);
  }
  count_pixels(state);
}

BENCHMARK(BM_fdct_quantize)->DenseRange(0, 5)->ArgName("variant")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_huffman)->DenseRange(0, 5)->ArgName("variant")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode)->DenseRange(0, 5)->ArgName("variant")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mcu_rgb_to_ycc_420)->DenseRange(0, 5)->ArgName("variant")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libjpeg_write_coefficients)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libjpeg_write_raw_data)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
